#pragma once
// The serial library over Linux termios. Ports are opened non-blocking and
// exclusively, put in raw mode with VMIN = VTIME = 0, and their termios is
// restored when they are closed. A port is in use, and does not open, when
// another program holds it by an flock, by the exclusive flag (TIOCEXCL,
// which keeps out even root here) or by a UUCP lock file of a live process.
// While open here it is held in all three ways, as far as this user may: the
// lock file only where the lock folder is writable. The exclusive flag is
// cleared at close only when it was set here, and at open only when it was
// left behind: by a program that was killed (its lock file names a process
// that has ended) and while no other process has the terminal open. Devices without modem lines
// (pseudo-terminals) accept DTR and RTS as if they had them, so a pty can be
// opened and configured like a real port. Readiness is told by a socket
// notifier on the port's descriptor.
#include <linux/serial.h>
#include <termios.h>

#include <functional>
#include <map>
#include <optional>

#include "serial/ComPortMap.h"
#include "serial/ReadinessWatch.h"
#include "serial/SerialLibrary.h"
#include "serial/posix/UucpLock.h"

namespace kv27 {

class PosixSerialLibrary : public SerialLibrary {
 public:
  explicit PosixSerialLibrary(ComPortMap map = ComPortMap::FromEnvironment(),
                              UucpLocks locks = UucpLocks::FromEnvironment());
  ~PosixSerialLibrary() override;
  PosixSerialLibrary(const PosixSerialLibrary&) = delete;
  PosixSerialLibrary& operator=(const PosixSerialLibrary&) = delete;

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
  // tcdrain.
  int DrainOutput(int port) override;
  // kKernel: TIOCSRS485 with SER_RS485_ENABLED, RTS high while sending, and
  // the delays, read back with TIOCGRS485; a device without the RS-485 mode
  // (a pseudo-terminal, most USB adapters) refuses it: kSioBadParam with
  // the system's reason. The master's modes are not the driver's here.
  int SetDriverRs485(int port, const Rs485Settings& settings) override;
  std::string DevicePath(int port) const override;
  // strerror of the errno behind the last failure of an open, configure,
  // read or write on `port` that the system decided.
  std::string SystemReason(int port) const override;
  // A QSocketNotifier on the port's descriptor (needs a Qt event loop).
  int WatchReadable(int port, std::function<void()> onReadable) override;
  // Numbers the devices that appeared since the map looked last (a map of
  // the devices present; KV27_PORTS is read at every open anyway).
  void RescanPorts() override { map_.Rescan(); }

  // The termios this library last applied to an open port. The tty layer may
  // keep less than was asked (a pty drops PARENB); this is what was asked.
  std::optional<termios> AppliedTermios(int port) const;
  // The descriptor of an open port, or -1.
  int Descriptor(int port) const;

  // termios speed constant of a BaudTable code; no value for an unknown code
  // and for 7200 bit/s, which Linux sets as a custom rate.
  static std::optional<speed_t> SpeedOfCode(int code);
  static bool CodeIsKnown(int code);

  // True when the settings `held`, read back from a device, keep what
  // `asked` set: the rate, the character format, flow control and the
  // receiver. A pseudo-terminal has no line and always drops PARENB and
  // keeps eight data bits; it holds the rest.
  static bool DeviceHolds(const termios& asked, const termios& held, bool pseudoTerminal);

 private:
  struct OpenPort {
    int fd = -1;
    termios saved{};
    termios applied{};
    uint32_t writeTimeoutMs = 1000;
    unsigned customRate = 0;  // a rate without a termios constant, or 0
    bool pseudoTerminal = false;
    bool exclusiveSetHere = false;  // TIOCEXCL was clear at open and set by this library
    std::string lockPath;           // the UUCP lock file written, or ""
    // The RS-485 mode the driver had before this library set one, given back
    // at close: it outlives the descriptor.
    std::optional<serial_rs485> savedRs485;
  };
  OpenPort* Find(int port);
  const OpenPort* Find(int port) const;
  // Sets `t` (and `customRate`, 0 for none) and checks that the device
  // holds it. kSioBadParam when the driver refused part of it; the port is
  // then back at the settings it had.
  int Apply(int port, OpenPort& p, const termios& t, unsigned customRate);
  // Keeps `err` as the system's reason of COM `port`'s failure; returns
  // `result`, or the result that `err` stands for.
  int SystemFailure(int port, int err, int result);
  int SystemFailure(int port, int err);
  // Undoes what sio_open did: the exclusive flag if set here, the termios,
  // the descriptor, the lock file.
  static void Release(const OpenPort& p);
  int ModemLine(int port, int line, int level);

  ComPortMap map_;
  UucpLocks locks_;
  std::map<int, OpenPort> ports_;
  std::map<int, int> systemErrors_;  // COM number -> errno of its last failure
  ReadinessWatch watch_;
};

}  // namespace kv27
