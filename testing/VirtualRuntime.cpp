/*
 * Provides timers on a clock that moves only when a test advances it. Each timer registers with
 * the runtime on construction and leaves on destruction, so the runtime must outlive its timers.
 * FireDue runs the due ones in time order, setting the clock to each due time before its handler
 * runs.
 */
#include "testing/VirtualRuntime.h"

#include <QPointer>
#include <algorithm>

namespace kv27 {

class VirtualTimer : public Timer {
 public:
  VirtualTimer(VirtualRuntime& runtime, QObject* parent) : Timer(parent), runtime_(runtime) {
    runtime_.timers_.push_back(this);
  }
  ~VirtualTimer() override { runtime_.Remove(this); }

  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override {
    enabled_ = enabled;
    if (enabled) arm();
  }
  // Rounds up to whole milliseconds: 1500 us reads as 2.
  int Interval() const override { return int((intervalUs_ + 999) / 1000); }
  void SetInterval(int ms) override { SetIntervalUs(int64_t(ms < 1 ? 1 : ms) * 1000); }
  int64_t IntervalUs() const override { return intervalUs_; }
  void SetIntervalUs(int64_t us) override {
    // At least 1 us, since a timer due again at the same instant would keep FireDue looping
    // forever.
    intervalUs_ = us < 1 ? 1 : us;
    if (enabled_) arm();
  }

  // A timer whose handler is running is passed over, so a handler that advances time does not
  // re-enter itself.
  bool eligible(uint64_t limit) const { return enabled_ && !firing_ && due_ <= limit; }
  uint64_t due() const { return due_; }
  uint64_t sequence() const { return sequence_; }

  void fire() {
    // The next tick is due one interval after this one, unless the handler
    // restarts or stops the timer.
    due_ = runtime_.nowUs_ + uint64_t(intervalUs_);
    firing_ = true;
    // The handler may delete this timer; firing_ is then no longer there to be reset.
    QPointer<VirtualTimer> alive(this);
    emit Tick();
    if (alive) firing_ = false;
  }

 private:
  void arm() {
    due_ = runtime_.nowUs_ + uint64_t(intervalUs_);
    sequence_ = runtime_.NextSequence();
  }

  VirtualRuntime& runtime_;
  bool enabled_ = false;
  bool firing_ = false;
  int64_t intervalUs_ = 1000000;
  uint64_t due_ = 0;  // in microseconds of virtual time
  uint64_t sequence_ = 0;
};

VirtualRuntime::VirtualRuntime(uint32_t startTick) : startTick_(startTick) {}

VirtualRuntime::~VirtualRuntime() = default;

std::unique_ptr<Timer> VirtualRuntime::CreateTimer(QObject* parent) {
  return std::make_unique<VirtualTimer>(*this, parent);
}

void VirtualRuntime::Remove(VirtualTimer* timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

void VirtualRuntime::FireDue(uint64_t limit) {
  while (true) {
    VirtualTimer* next = nullptr;
    for (VirtualTimer* t : timers_) {
      if (!t->eligible(limit)) continue;
      // Timers due at the same time fire in the order they were armed.
      if (!next || t->due() < next->due() ||
          (t->due() == next->due() && t->sequence() < next->sequence())) {
        next = t;
      }
    }
    if (!next) return;
    // A handler may itself have advanced the clock past this due time, and time must not run back.
    nowUs_ = std::max(nowUs_, next->due());
    next->fire();
  }
}

void VirtualRuntime::AdvanceUs(uint64_t us) {
  const uint64_t target = nowUs_ + us;
  FireDue(target);
  nowUs_ = std::max(nowUs_, target);
}

bool VirtualRuntime::AdvanceUntil(const std::function<bool()>& done, uint64_t maxMs,
                                  uint64_t stepMs) {
  const uint64_t end = nowUs_ + maxMs * 1000;
  while (!done()) {
    if (nowUs_ >= end) return false;
    // The last step is cut to the limit: 10 ms in steps of 4 goes 4, 4, 2, and done() is asked
    // once more at the end.
    AdvanceUs(std::min(stepMs * 1000, end - nowUs_));
  }
  return true;
}

void VirtualRuntime::DoEvents() { FireDue(nowUs_); }

}  // namespace kv27
