#pragma once
// The serial library's operations on network ports (serial/network/NetworkPorts.h):
// COM n is a TCP connection to the port's address, carrying RTU frames
// (tcp://) or Modbus TCP (mbtcp://, serial/network/NetworkLine.h), so that the
// master and everything above it work on it unchanged.
//
// sio_open connects, and waits for the connection at most the connect
// timeout (3 s unless set): an open has its answer when it returns, as a
// serial port's has, so every caller's failure path (the window's message,
// kv27ctl's exit status) stays what it is. A refused connection is
// kSioRefused, no answer within the timeout kSioTimedOut, an unknown host or
// no route kSioUnreachable. The rate and character format belong to the
// device server or gateway at the far end: sio_ioctl checks and keeps them
// (the master times frame gaps from them), sio_getbaud reads back the rate
// set, and flow control and the modem lines are taken and have no effect.
// Once the peer has closed or reset the connection, sio_read and sio_write
// say kSioDeviceGone. Frames cross the network at its own pace, not at the
// rate set (CarriesLineTime is false). Readiness is told by a socket notifier on the
// connection, and also while translated bytes wait inside the line.
#include <QObject>
#include <functional>
#include <map>
#include <memory>

#include "serial/ReadinessWatch.h"
#include "serial/SerialLibrary.h"
#include "serial/network/NetworkLine.h"
#include "serial/network/NetworkPorts.h"

namespace kv27 {

class NetworkSerialLibrary : public SerialLibrary {
 public:
  static constexpr int kDefaultConnectTimeoutMs = 3000;

  explicit NetworkSerialLibrary(NetworkPorts ports = {});
  ~NetworkSerialLibrary() override;
  NetworkSerialLibrary(const NetworkSerialLibrary&) = delete;
  NetworkSerialLibrary& operator=(const NetworkSerialLibrary&) = delete;

  const NetworkPorts& Ports() const { return ports_; }
  // Replaces the ports; those open stay open until they are closed.
  void SetPorts(NetworkPorts ports) { ports_ = std::move(ports); }
  // True when COM `port` is a network port here.
  bool Serves(int port) const { return ports_.Has(port); }
  // 1 ms or more; for the opens that follow.
  void SetConnectTimeoutMs(int ms);
  int ConnectTimeoutMs() const { return connectTimeoutMs_; }

  int sio_open(int port) override;
  int sio_close(int port) override;
  int sio_ioctl(int port, int baud, int mode) override;
  int sio_flowctrl(int port, int mode) override;
  int sio_DTR(int port, int level) override;
  int sio_RTS(int port, int level) override;
  // A network port has no RTS line: every mode but off is kSioNotSerial
  // (the device server at the other end switches its own RS-485 side).
  int SetDriverRs485(int port, const Rs485Settings& settings) override;
  int32_t sio_getbaud(int port) override;
  int sio_read(int port, uint8_t* buffer, int length) override;
  int sio_write(int port, const uint8_t* buffer, int length) override;
  int sio_GetWriteTimeouts(int port, uint32_t* ms) override;
  int sio_SetWriteTimeouts(int port, uint32_t ms) override;
  // The port's address ("mbtcp://10.0.0.5:502"), "" for no network port.
  std::string DevicePath(int port) const override;
  // False: a network stream carries frames whole at a rate of its own, and a
  // reply may come sooner than the request could cross a serial line.
  bool CarriesLineTime(int port) const override;
  // True for an open mbtcp:// port (ModbusTcpLine).
  bool TellsRepliesApart(int port) const override;
  // The system's words for the last failed connect of `port` ("Connection
  // refused"); the other operations fail only for reasons of their own.
  std::string SystemReason(int port) const override;
  bool IsNetworkPort(int port) const override { return Serves(port); }
  int WatchReadable(int port, std::function<void()> onReadable) override;

  // Replies an open port dropped because they answered no request on it
  // (Modbus TCP: another transaction identifier); 0 for a port not open.
  uint64_t DroppedReplies(int port) const;
  // The socket of an open port, or -1.
  int Descriptor(int port) const;

 private:
  struct OpenPort {
    std::unique_ptr<NetworkLine> line;
    int baudCode = 0;
    int mode = 0;
    bool formatSet = false;
    uint32_t writeTimeoutMs = 1000;
    bool refirePosted = false;
  };
  OpenPort* Find(int port);
  const OpenPort* Find(int port) const;
  void Notify(int port);
  // Calls the watcher again soon while the line holds bytes the socket no
  // longer shows.
  void RefireIfBuffered(int port);

  NetworkPorts ports_;
  int connectTimeoutMs_ = kDefaultConnectTimeoutMs;
  std::map<int, OpenPort> open_;
  std::map<int, std::string> systemReasons_;  // of the last failed connect, by COM number
  ReadinessWatch watch_{[this](int port) { Notify(port); }};
  QObject context_;  // owns the posted calls, so none outlives the library
};

}  // namespace kv27
