#pragma once
// A window-thread timer: an enabled flag and an interval in milliseconds. While
// enabled it raises Tick every interval. Handlers of Tick run in the order in
// which they were connected (direct connections), so an owner that connects
// first is served first. Stopping and starting restarts the interval; setting
// the interval of a running timer restarts it too. A tick is never delivered
// again while a handler of the same timer's previous tick is still running
// (a handler that lets pending events run does not re-enter itself).
#include <QObject>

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

  void Start() { SetEnabled(true); }
  void Stop() { SetEnabled(false); }

 signals:
  void Tick();
};

}  // namespace kv27
