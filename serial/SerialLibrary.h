#pragma once
// The serial library: COM ports by number, with the operations and results the
// tool relies on. Every operation returns kSioOk (0) on success and a negative
// SioResult on failure, except sio_getbaud (the rate, or a negative result),
// sio_read and sio_write (a byte count, or a negative result).
#include <cstdint>
#include <functional>
#include <string>

#include "serial/Rs485.h"
#include "serial/SioModes.h"

namespace kv27 {

enum SioResult : int {
  kSioOk = 0,
  kSioBadPort = -1,       // no such port, or the port is not open
  kSioNoDevice = -2,      // nothing present at that COM number
  kSioInUse = -3,         // held by another program (or another open here)
  kSioNoPermission = -4,  // the device exists but may not be opened by this user
  kSioBadParam = -5,      // a rate code or mode unknown here, or one the port does not run
  kSioNotSerial = -6,     // the device is not a serial line
  kSioDeviceGone = -7,    // the line hung up: the adapter was unplugged or closed
  kSioSystemError = -8,   // any other failure of the system
  // Network ports (serial/network/NetworkSerialLibrary.h):
  kSioRefused = -9,       // nothing listens at the address (connection refused)
  kSioTimedOut = -10,     // the connection was not made within the connect timeout
  kSioUnreachable = -11,  // the host name is unknown, or no route leads to the host
};

// The sio_ioctl mode bits (kSioData8, kSioStop2, kSioParityEven, ...) and
// the sio_flowctrl modes: serial/SioModes.h; the rate codes:
// serial/BaudTable.h.

class SerialLibrary {
 public:
  virtual ~SerialLibrary() = default;

  // Opens COM `port` exclusively. 0 when opened; kSioNoDevice, kSioInUse
  // (held by another program, or already open here), kSioNoPermission,
  // kSioNotSerial, kSioBadParam (raw mode refused) or kSioSystemError
  // otherwise.
  virtual int sio_open(int port) = 0;
  // Releases the port. Harmless on a port that is not open (kSioBadPort).
  virtual int sio_close(int port) = 0;
  // Sets the rate (a BaudTable code) and the character format (mode bits).
  // An unknown code or mode is kSioBadParam, and so is a format the port's
  // driver does not take; nothing is changed then.
  virtual int sio_ioctl(int port, int baud, int mode) = 0;
  virtual int sio_flowctrl(int port, int mode) = 0;
  // Drive DTR / RTS to `level` (0 or 1).
  virtual int sio_DTR(int port, int level) = 0;
  virtual int sio_RTS(int port, int level) = 0;
  // The port's current rate in bit/s, read back from the line settings.
  virtual int32_t sio_getbaud(int port) = 0;
  // Copies up to `length` received bytes without waiting. Returns the count
  // (0 when nothing is waiting) or a negative result (kSioBadPort on a port
  // that is not open, kSioDeviceGone once the line has hung up).
  virtual int sio_read(int port, uint8_t* buffer, int length) = 0;
  // Sends the bytes, blocking at most the port's write timeout. Returns the
  // number of bytes handed to the line, or a negative result.
  virtual int sio_write(int port, const uint8_t* buffer, int length) = 0;
  // The total time, in milliseconds, that one sio_write may block.
  virtual int sio_GetWriteTimeouts(int port, uint32_t* ms) = 0;
  virtual int sio_SetWriteTimeouts(int port, uint32_t ms) = 0;

  // Waits until every byte written to the port has left it (tcdrain). The
  // master asks it only once the line time of what it wrote has passed, so
  // that it waits at most for the last characters the UART holds.
  virtual int DrainOutput(int port) {
    (void)port;
    return kSioOk;
  }
  // Direction control of a half-duplex line by the port's driver
  // (serial/Rs485.h). kKernel asks for the driver's RS-485 mode, with its
  // RTS polarity and delays; rts-on-send asks whether the driver itself
  // raises RTS around each write (then the master need not). kSioOk: the
  // driver switches the direction from now on; kSioBadParam: it does not
  // (SystemReason gives the system's words when the system refused);
  // kSioNotSerial: the port has no RTS line (a network port); kSioBadPort.
  // kOff asks for nothing: kSioOk on an open port.
  virtual int SetDriverRs485(int port, const Rs485Settings& settings) {
    (void)port;
    return settings.mode == Rs485Mode::kOff ? kSioOk : kSioBadParam;
  }

  // The device that COM `port` stands for ("" when none); shown to the
  // operator beside the port number.
  virtual std::string DevicePath(int port) const = 0;

  // The system's own words for why the last open, configure, read or write
  // of COM `port` failed, when an error of the system decided it
  // ("Input/output error", "Connection refused"), so that a message can
  // name it beside the result's meaning. "" when that operation succeeded,
  // or failed for a reason of the library's own (a port not open here, a
  // rate it lacks, a lock another program holds), and from a library
  // without a system under it. sio_close and the queries (sio_getbaud, the
  // write timeouts) leave it as it is, so it can still be asked after a
  // port that failed to configure has been closed again.
  virtual std::string SystemReason(int port) const {
    (void)port;
    return {};
  }

  // True when what is written leaves at the port's line rate, so that no
  // answer to it can begin before it has crossed the line (a serial port,
  // and a pseudo-terminal, which may stand for a line further on). A line
  // that carries frames whole, at a rate of its own (a network stream),
  // says false.
  virtual bool CarriesLineTime(int port) const {
    (void)port;
    return true;
  }

  // True when the line itself refuses every reply but the answer to the
  // request on it, so that no late or copied reply can reach the reader
  // (Modbus TCP: each reply carries its request's transaction identifier).
  virtual bool TellsRepliesApart(int port) const {
    (void)port;
    return false;
  }

  // True when COM `port` is a network port (serial/network/NetworkSerialLibrary.h):
  // opening it makes a connection, so a port list names it as configured
  // instead of trying to open it.
  virtual bool IsNetworkPort(int port) const {
    (void)port;
    return false;
  }

  // The system's ports may have changed (an adapter came): a library that
  // found its ports when it was made looks again. A port once found keeps
  // its number for the library's life, also while it is gone, so that a
  // device that comes back is the same port; the new ones take numbers of
  // their own. Nothing changes for a port that is open.
  virtual void RescanPorts() {}

  // Readiness of an open port, so that a reader can wait for bytes without
  // polling. While a watcher is set, `onReadable` is called on the window
  // thread whenever received bytes wait to be read, and when the line has
  // hung up (sio_read then says kSioDeviceGone). It is level-triggered: as
  // long as unread bytes wait (or the line is down) it is called again, so
  // the watcher reads what it wants and removes itself when it is done.
  // An empty function removes the watcher; closing the port removes it too.
  // One watcher per port: setting one replaces the previous one.
  // Returns kSioOk; kSioBadPort for a port that is not open; kSioBadParam
  // when this library cannot tell readiness (then a reader has to poll).
  virtual int WatchReadable(int port, std::function<void()> onReadable) {
    (void)port;
    (void)onReadable;
    return kSioBadParam;
  }
};

}  // namespace kv27
