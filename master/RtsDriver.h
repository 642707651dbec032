#pragma once
// RTS driven by the master around each frame, for RS-485 converters that
// do not switch their direction themselves (serial/Rs485.h: rts-on-send,
// rts-after-send). Before a frame RTS goes to its sending level, and the
// first byte waits for the delay before; after the write it stays there
// until the frame's last byte has left the port and the delay after has
// passed, then goes back to its idle level.
//
// The last byte has left when the frame's line time since the write has
// passed and the port's driver has sent what it still held
// (SerialLibrary::DrainOutput, tcdrain, which then waits at most for the
// last characters in the UART and never for the whole frame). The waits run
// on a runtime timer, on whole milliseconds of its clock: a delay of n ms
// waits n + 1 ticks, so that it is never shorter than n ms.
#include <QObject>
#include <cstdint>
#include <memory>

#include "runtime/Runtime.h"
#include "serial/Rs485.h"
#include "serial/SerialLibrary.h"

namespace kv27 {

class RtsDriver : public QObject {
  Q_OBJECT
 public:
  RtsDriver(SerialLibrary& library, Runtime& runtime, int port, QObject* parent = nullptr);
  // RTS back at its idle level, unless the line is gone.
  ~RtsDriver() override;

  // From now on; RTS goes to the idle level of a mode the master drives at
  // once. Any other mode leaves RTS alone.
  void Set(const Rs485Settings& settings);
  const Rs485Settings& settings() const { return settings_; }
  bool Active() const { return settings_.MasterDrives() && !gone_; }

  // Before a frame: RTS at its sending level. The ticks the first byte
  // must still wait for the delay before; 0 when it may go now.
  int Raise();
  // The frame went to the port at `writeTick` and takes `lineMs` on the
  // line: RTS drops once it has left and the delay after has passed.
  void Written(uint32_t writeTick, double lineMs);
  // The frame was not written: RTS drops now.
  void Drop();
  // The line is gone: the port is not touched again.
  void Forget();

 private:
  enum class State { kIdle, kRaised, kSending, kAfter };
  void OnTimer();
  void Lower();
  uint32_t Now() const;

  SerialLibrary& library_;
  Runtime& runtime_;
  int port_;
  Rs485Settings settings_;
  std::unique_ptr<Timer> timer_;
  State state_ = State::kIdle;
  uint32_t raisedTick_ = 0;
  bool gone_ = false;
};

}  // namespace kv27
