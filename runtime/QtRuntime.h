#pragma once
// The real runtime: the monotonic steady clock (in milliseconds and in
// microseconds), timers that fall due to the microsecond (kernel timers on
// Linux, the event loop's whole-millisecond timers elsewhere) and the Qt
// event loop.
#include "runtime/Runtime.h"

namespace kv27 {

class QtRuntime : public Runtime {
 public:
  QtRuntime();
  ~QtRuntime() override;
  const Clock& clock() const override;
  EventPump& pump() override;
  std::unique_ptr<Timer> CreateTimer(QObject* parent = nullptr) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kv27
