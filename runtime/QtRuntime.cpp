#include "runtime/QtRuntime.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <chrono>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#endif

namespace kv27 {

namespace {

class SteadyClock : public Clock {
 public:
  uint32_t GetTickCount() const override {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  uint64_t GetMicroseconds() const override {
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
  }
};

class QtEventPump : public EventPump {
 public:
  void DoEvents() override { QCoreApplication::processEvents(); }
};

int CeilMs(int64_t us) { return int(std::min<int64_t>((us + 999) / 1000, INT32_MAX)); }

// The event loop's own timer, to the whole millisecond: a finer interval is
// rounded up, so that a tick never comes before its time.
class MillisecondTimer {
 public:
  explicit MillisecondTimer(Timer* owner) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, owner, &Timer::Tick);
  }
  void Arm(bool enabled, int64_t intervalUs) {
    timer_.setInterval(CeilMs(intervalUs));
    if (enabled) {
      timer_.start();  // start() on a running QTimer restarts the interval
    } else {
      timer_.stop();
    }
  }

 private:
  QTimer timer_;
};

class QtTimer : public Timer {
 public:
  explicit QtTimer(QObject* parent) : Timer(parent), fallback_(this) {}
#ifdef Q_OS_LINUX
  ~QtTimer() override {
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
  }
#endif
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override {
    enabled_ = enabled;
    Arm();
  }
  int Interval() const override { return CeilMs(intervalUs_); }
  void SetInterval(int ms) override { SetIntervalUs(int64_t(ms < 1 ? 1 : ms) * 1000); }
  int64_t IntervalUs() const override { return intervalUs_; }
  void SetIntervalUs(int64_t us) override {
    intervalUs_ = us < 1 ? 1 : us;
    if (enabled_) Arm();
  }

 private:
#ifdef Q_OS_LINUX
  // A kernel timer on the steady clock (timerfd), read through a socket
  // notifier, falls due to the microsecond. It is made at the first start,
  // on the thread's running event loop, as a QTimer registers itself; where
  // no descriptor is left, the event loop's timer serves instead.
  void Arm() {
    if (enabled_ && fd_ < 0 && !noDescriptor_) {
      fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
      noDescriptor_ = fd_ < 0;
      if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, this, &QtTimer::Fire);
      }
    }
    if (fd_ < 0) return fallback_.Arm(enabled_, intervalUs_);
    itimerspec when{};
    if (enabled_) {
      when.it_value.tv_sec = time_t(intervalUs_ / 1000000);
      when.it_value.tv_nsec = long(intervalUs_ % 1000000) * 1000;
      when.it_interval = when.it_value;
    }
    // Setting the time again drops the expirations not yet read: a restart
    // never ticks for the interval it replaced.
    ::timerfd_settime(fd_, 0, &when, nullptr);
  }
  void Fire() {
    uint64_t expirations = 0;
    // A notice of a time that a restart has since replaced reads nothing.
    if (::read(fd_, &expirations, sizeof expirations) != ssize_t(sizeof expirations)) return;
    if (!enabled_ || firing_) return;
    firing_ = true;
    QPointer<QtTimer> alive(this);
    emit Tick();
    if (alive) firing_ = false;
  }

  int fd_ = -1;
  bool noDescriptor_ = false;
  QSocketNotifier* notifier_ = nullptr;
  bool firing_ = false;
#else
  void Arm() { fallback_.Arm(enabled_, intervalUs_); }
#endif

  MillisecondTimer fallback_;
  bool enabled_ = false;
  int64_t intervalUs_ = 1000000;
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
std::unique_ptr<Timer> QtRuntime::CreateTimer(QObject* parent) {
  return std::make_unique<QtTimer>(parent);
}

}  // namespace kv27
