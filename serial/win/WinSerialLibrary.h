#pragma once
// The serial library over Win32 COM ports. COM n is \\.\COMn, opened for
// overlapped I/O with share mode 0, so Windows gives it to one program
// only; a second is told kSioInUse. While a port is open here the library
// also holds a named object for it (serial/win/WinPortName.h), which keeps the
// tool's programs apart where the system would open a device twice. The
// open puts the line in raw mode (serial/win/WinCommState.h) and the close
// restores the driver's settings and time-outs as they were.
//
// Receiving: one overlapped read of one byte is always under way, with no
// time-outs, so it ends when the next byte arrives. When it has ended, the
// bytes the driver holds (ClearCommError's count) are read after it, which
// does not wait since they are there, and the next one-byte read starts.
// The received bytes wait in the library until sio_read takes them, which
// never waits. The read's event tells readiness (WatchReadable, through a
// QWinEventNotifier), without WaitCommEvent, which some drivers (wine's on
// a pseudo-terminal) fail at once.
//
// Sending: an overlapped write, waited for at most the write time-out and
// cancelled then; what had left by then is the count returned.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "serial/SerialLibrary.h"
#include "serial/win/WinCommState.h"

namespace kv27 {

class WinSerialLibrary : public SerialLibrary {
 public:
  WinSerialLibrary();
  ~WinSerialLibrary() override;
  WinSerialLibrary(const WinSerialLibrary&) = delete;
  WinSerialLibrary& operator=(const WinSerialLibrary&) = delete;

  int sio_open(int port) override;
  int sio_close(int port) override;
  int sio_ioctl(int port, int baud, int mode) override;
  int sio_flowctrl(int port, int mode) override;
  int sio_DTR(int port, int level) override;
  int sio_RTS(int port, int level) override;
  int32_t sio_getbaud(int port) override;
  int sio_read(int port, uint8_t* buffer, int length) override;
  int sio_write(int port, const uint8_t* buffer, int length) override;
  int sio_GetWriteTimeouts(int port, uint32_t* ms) override;
  int sio_SetWriteTimeouts(int port, uint32_t ms) override;
  // Waits until the driver's output queue is empty (ClearCommError), at
  // most the write time-out.
  int DrainOutput(int port) override;
  // The driver's own RTS toggling (RTS_CONTROL_TOGGLE) for the kernel's
  // mode and rts-on-send without delays, where the driver takes it and
  // reads it back; kSioBadParam otherwise, so that the master toggles RTS
  // itself (EscapeCommFunction).
  int SetDriverRs485(int port, const Rs485Settings& settings) override;
  // The friendly name of the device (or its device name), "" when the
  // system names none for the port.
  std::string DevicePath(int port) const override;
  // The system's words (FormatMessageW, in UTF-8) for the Win32 error
  // behind the last failure of an open, configure, read or write on `port`
  // that the system decided. "" for one this library decided: a port held
  // by another of the tool's programs, settings the driver refused or did
  // not keep, a device that is no serial port.
  std::string SystemReason(int port) const override;
  // The line settings the driver reads back now (GetCommState) of an open
  // port; none for a port that is not open or a driver that says nothing.
  std::optional<CommState> DriverState(int port) const;
  // A QWinEventNotifier on the receiving read's event (needs a Qt event
  // loop on the calling thread).
  int WatchReadable(int port, std::function<void()> onReadable) override;

 private:
  struct OpenPort;
  OpenPort* Find(int port);
  // Sets `state` and checks that the driver keeps it; the old settings are
  // put back when it does not.
  int Apply(int port, OpenPort& p, const CommState& state);
  // The result of a SetCommState or SetCommTimeouts that failed with
  // `error`, its reason kept when the system decided it.
  int SettingFailure(int port, unsigned long error);
  int ModemLine(int port, bool dtr, int level);
  // Takes what the receiving read brought, and the bytes behind it, and
  // starts the next one.
  void Collect(OpenPort& p);
  void StartRead(OpenPort& p);
  // Records a failure of receiving (a Win32 error code).
  static void Fail(OpenPort& p, unsigned long error);
  // True when a reader has something to take: bytes, or a result to hear.
  static bool Waiting(const OpenPort& p);
  void Unwatch(OpenPort& p);
  // Calls the port's watcher when bytes wait or the line is down, and again
  // from the event loop while that stays so.
  void Dispatch(int port);

  // Keeps `error` as the system's reason of COM `port`'s failure; returns
  // `result`.
  int SystemFailure(int port, unsigned long error, int result);

  std::map<int, std::unique_ptr<OpenPort>> ports_;
  std::map<int, unsigned long> systemErrors_;  // COM number -> Win32 error of its last failure
};

}  // namespace kv27
