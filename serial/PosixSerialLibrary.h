#pragma once
// The serial library over Linux termios. Ports are opened non-blocking and
// exclusively (TIOCEXCL and an flock), put in raw mode with VMIN = VTIME = 0,
// and their termios is restored when they are closed. Readiness is told by a
// socket notifier on the port's descriptor. Devices without modem
// lines (pseudo-terminals) accept DTR and RTS as if they had them, so a pty
// can be opened and configured like a real port.
#include <termios.h>

#include <QPointer>
#include <QSocketNotifier>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "serial/ComPortMap.h"
#include "serial/SerialLibrary.h"

class PosixSerialLibrary : public SerialLibrary {
 public:
  explicit PosixSerialLibrary(ComPortMap map = ComPortMap::FromEnvironment());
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
  std::string DevicePath(int port) const override;
  // A QSocketNotifier on the port's descriptor (needs a Qt event loop).
  int WatchReadable(int port, std::function<void()> onReadable) override;

  // The termios this library last applied to an open port. The tty layer may
  // keep less than was asked (a pty drops PARENB); this is what was asked.
  std::optional<termios> AppliedTermios(int port) const;
  // The descriptor of an open port, or -1.
  int Descriptor(int port) const;

  // termios speed constant of a BaudTable code; no value for an unknown code
  // and for 7200 bit/s, which Linux sets as a custom rate.
  static std::optional<speed_t> SpeedOfCode(int code);
  static bool CodeIsKnown(int code);

 private:
  struct OpenPort {
    int fd = -1;
    termios saved{};
    termios applied{};
    uint32_t writeTimeoutMs = 1000;
    unsigned customRate = 0;  // a rate without a termios constant, or 0
  };
  OpenPort* Find(int port);
  const OpenPort* Find(int port) const;
  int Apply(OpenPort& p, const termios& t);
  int ModemLine(int port, int line, int level);

  ComPortMap map_;
  std::map<int, OpenPort> ports_;
  struct Watch {
    std::unique_ptr<QSocketNotifier> notifier;  // enabled while a callback is set
    std::function<void()> callback;
  };
  void Unwatch(int port);
  std::map<int, Watch> watchers_;
  std::vector<QPointer<QSocketNotifier>> retired_;  // released with deleteLater
};
