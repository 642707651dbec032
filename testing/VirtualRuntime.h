#pragma once
// Virtual time for tests and benchmarks. Nothing moves until Advance() is
// called; Advance(ms) fires every timer that falls due within the span, in
// due-time order (ties in the order the timers were started), setting the
// clock to each due time before its tick. The pump runs whatever is due at the
// current virtual time and never moves time. Time is kept in microseconds:
// a timer set in microseconds falls due exactly, and the millisecond tick
// count is the whole milliseconds passed.
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/Runtime.h"

namespace kv27 {

class VirtualTimer;

class VirtualRuntime : public Runtime, private Clock, private EventPump {
 public:
  // `startTick` is the clock's reading at virtual time 0, so tests can place
  // the 32-bit wrap wherever they need it.
  explicit VirtualRuntime(uint32_t startTick = 0);
  ~VirtualRuntime() override;

  const Clock& clock() const override { return *this; }
  EventPump& pump() override { return *this; }
  std::unique_ptr<Timer> CreateTimer(QObject* parent = nullptr) override;

  // Milliseconds of virtual time since construction (does not wrap), whole
  // ones passed.
  uint64_t now() const { return nowUs_ / 1000; }
  // The same in microseconds.
  uint64_t nowUs() const { return nowUs_; }
  // Moves virtual time forward by `ms`, firing due timers on the way.
  void Advance(uint64_t ms) { AdvanceUs(ms * 1000); }
  // The same by `us` microseconds.
  void AdvanceUs(uint64_t us);
  // Advances in steps of `stepMs` until `done()` holds or `maxMs` have passed;
  // returns whether `done()` held.
  bool AdvanceUntil(const std::function<bool()>& done, uint64_t maxMs, uint64_t stepMs = 1);

 private:
  friend class VirtualTimer;
  uint32_t GetTickCount() const override { return uint32_t(startTick_ + now()); }
  uint64_t GetMicroseconds() const override { return uint64_t(startTick_) * 1000 + nowUs_; }
  void DoEvents() override;
  void FireDue(uint64_t limit);
  void Remove(VirtualTimer* timer);
  uint64_t NextSequence() { return ++sequence_; }

  uint32_t startTick_;
  uint64_t nowUs_ = 0;
  uint64_t sequence_ = 0;
  std::vector<VirtualTimer*> timers_;
};

}  // namespace kv27
