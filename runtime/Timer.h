#pragma once
// A window-thread timer: an enabled flag and an interval in milliseconds. While
// enabled it raises Tick every interval. Handlers of Tick run in the order in
// which they were connected (direct connections), so an owner that connects
// first is served first. Stopping and starting restarts the interval; setting
// the interval of a running timer restarts it too. A tick is never delivered
// again while a handler of the same timer's previous tick is still running
// (a handler that lets pending events run does not re-enter itself).
// An interval may also be set in microseconds (SetIntervalUs): in virtual
// time it is kept exactly; on the real loop a tick comes within a small
// fraction of a millisecond of it where the platform has such timers, and
// otherwise at the next whole millisecond.
#include <QObject>
#include <algorithm>
#include <cstdint>

namespace kv27 {

class Timer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~Timer() override = default;

  virtual bool Enabled() const = 0;
  // Enabling a stopped timer starts a fresh interval; enabling a running one
  // restarts its interval as well.
  virtual void SetEnabled(bool enabled) = 0;
  virtual int Interval() const = 0;
  // Intervals below 1 ms are taken as 1 ms.
  virtual void SetInterval(int ms) = 0;
  // The interval in microseconds; SetInterval(ms) sets ms * 1000, and
  // Interval() reads a finer interval rounded up to whole ms. Intervals
  // below 1 us are taken as 1 us. A timer that keeps only milliseconds
  // rounds up.
  virtual int64_t IntervalUs() const { return int64_t(Interval()) * 1000; }
  virtual void SetIntervalUs(int64_t us) {
    SetInterval(int(std::min<int64_t>((std::max<int64_t>(us, 1) + 999) / 1000, INT32_MAX)));
  }

  void Start() { SetEnabled(true); }
  void Stop() { SetEnabled(false); }

 signals:
  void Tick();
};

}  // namespace kv27
