#pragma once
// Hands out the clock, the timers and the event pump, so that every timing
// rule runs either on the real Qt event loop or in virtual time.
#include <memory>

#include "runtime/Clock.h"
#include "runtime/EventPump.h"
#include "runtime/Timer.h"

namespace kv27 {

class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual const Clock& clock() const = 0;
  virtual EventPump& pump() = 0;
  // A new timer, stopped, with an interval of 1000 ms.
  virtual std::unique_ptr<Timer> CreateTimer(QObject* parent = nullptr) = 0;
};

}  // namespace kv27
