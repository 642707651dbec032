#include "runtime/QtRuntime.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>

namespace kv27 {

namespace {

class SteadyClock : public Clock {
 public:
  uint32_t GetTickCount() const override {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
};

class QtEventPump : public EventPump {
 public:
  void DoEvents() override { QCoreApplication::processEvents(); }
};

class QtTimer : public Timer {
 public:
  explicit QtTimer(QObject* parent) : Timer(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, this, &Timer::Tick);
  }
  bool Enabled() const override { return timer_.isActive(); }
  void SetEnabled(bool enabled) override {
    if (enabled) {
      timer_.start();  // start() on a running QTimer restarts the interval
    } else {
      timer_.stop();
    }
  }
  int Interval() const override { return timer_.interval(); }
  void SetInterval(int ms) override { timer_.setInterval(ms < 1 ? 1 : ms); }

 private:
  QTimer timer_;
};

}  // namespace

struct QtRuntime::Impl {
  SteadyClock clock;
  QtEventPump pump;
};

QtRuntime::QtRuntime() : impl_(std::make_unique<Impl>()) {}
QtRuntime::~QtRuntime() = default;
const Clock& QtRuntime::clock() const { return impl_->clock; }
EventPump& QtRuntime::pump() { return impl_->pump; }
std::unique_ptr<Timer> QtRuntime::createTimer(QObject* parent) {
  return std::make_unique<QtTimer>(parent);
}

}  // namespace kv27
