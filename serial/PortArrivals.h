#pragma once
// The system's word that serial ports came or went: a USB adapter plugged
// in or pulled, a COM port installed or removed. On Linux it comes from
// udev, on Windows from the device broadcasts to the program's windows
// (serial/system/SystemPortArrivals.h); tests use testing/FakePortArrivals.
// Everything is told on the window thread, from its event loop.
//
// A system without that word (a container without udev) has arrivals that
// do not watch: Watching() is false and nothing is ever told, and whoever
// lists the ports does so only when asked, as without arrivals at all.
#include <QObject>
#include <string>

namespace kv27 {

struct PortChange {
  enum class Kind { kArrived, kRemoved };
  Kind kind = Kind::kArrived;
  // The device as the system names it: "/dev/ttyUSB0", "COM3".
  std::string device;
};

class PortArrivals : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~PortArrivals() override = default;

  // True when the system tells this program of its ports' changes.
  virtual bool Watching() const = 0;

 signals:
  // A serial port came or went.
  void Changed(const kv27::PortChange& change);
};

}  // namespace kv27

// For a connection across the event loop, and a spy's record.
Q_DECLARE_METATYPE(kv27::PortChange)
