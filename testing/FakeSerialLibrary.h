#pragma once
// A serial library in virtual time. Ports are added by COM number; each
// records what the tool set and wrote, and hands out received bytes once the
// clock has reached their arrival time. A LinePeer attached to a port (the
// simulated module, or a test's own script) sees every write and schedules
// the bytes that come back. Results of open and configure steps can be
// scripted per port.
//
// Built with a Runtime, it also tells readiness (WatchReadable) in virtual
// time: a watcher is called at the tick at which bytes become readable, and
// again one millisecond later for as long as bytes it left unread wait
// (level-triggered, as a socket notifier is). Bytes already waiting when a
// watcher is set are told one millisecond later. A hang-up (SetHungUp) is
// told the same way, a millisecond after it, for as long as the port stays
// open and watched.
//
// What it shares with the real library (results, settings, readiness) is
// held by the contract tests, which run one table of cases on both.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/ByteFrame.h"
#include "runtime/Clock.h"
#include "runtime/Runtime.h"
#include "serial/BaudTable.h"
#include "serial/Rs485.h"
#include "serial/SerialLibrary.h"

namespace kv27 {

class FakeSerialLibrary;

class LinePeer {
 public:
  virtual ~LinePeer() = default;
  // The tool wrote `bytes` on COM `port` at `tick`; the port's line settings
  // are those in library.Port(port).
  virtual void OnToolWrite(FakeSerialLibrary& library, int port, const ByteFrame& bytes,
                           uint32_t tick) = 0;
};

class FakeSerialLibrary : public SerialLibrary {
 public:
  // The write timeout of a port just opened, as on a real port.
  static constexpr uint32_t kOpenWriteTimeoutMs = 1000;

  struct Call {
    std::string op;
    int port;
    int a = 0;
    int b = 0;
  };

  struct PortState {
    std::string path;
    // Scripted results (kSioOk or a negative SioResult).
    int openResult = kSioOk;
    int ioctlResult = kSioOk;
    int flowResult = kSioOk;
    int dtrResult = kSioOk;
    int rtsResult = kSioOk;
    // The answer to SetDriverRs485 for every mode but off (kSioBadParam: the
    // driver has no direction control, as a pseudo-terminal or most USB
    // adapters; kSioOk: it switches itself).
    int driverRs485Result = kSioBadParam;
    // The errno behind the scripted failures, as a system would report it
    // with them (EIO); SystemReason gives its words while it is not 0.
    int systemErrno = 0;
    // When set, the adapter is unplugged: reads and writes of the open port
    // fail with kSioDeviceGone, and the port cannot be opened (kSioNoDevice).
    // Set it with SetHungUp, which tells a watcher.
    bool hungUp = false;

    // What the tool set.
    bool open = false;
    int baudCode = GetBaudCode(kDefaultLine.bitRate);  // 9600 bit/s
    int mode = kSioData8;
    int flow = 0;
    int dtr = 0;
    int rts = 0;
    // The direction control the driver took (SetDriverRs485 said kSioOk).
    Rs485Settings driverRs485;
    uint32_t writeTimeoutMs = kOpenWriteTimeoutMs;  // back to this at every open

    // What the tool wrote, write by write, and the write timeout in force at
    // each write.
    std::vector<ByteFrame> writes;
    std::vector<uint32_t> writeTimeoutsAtWrite;
    // The line as it carries the bytes at the port's rate and format: each
    // write's first byte starts when the line is free, and `lineFreeMs` is
    // the moment (ms of the clock, fractions kept) its last byte has left.
    struct Sent {
      uint32_t tick;       // the write
      double firstByteMs;  // its first byte starts to leave
      double lastByteMs;   // its last byte has left
    };
    std::vector<Sent> sent;
    double lineFreeMs = 0;
    // Every level set with sio_RTS, with the tick it was set at.
    struct Edge {
      uint32_t tick;
      int level;
    };
    std::vector<Edge> rtsEdges;
    // DrainOutput calls, and those made while bytes were still leaving: a
    // real port's tcdrain would have blocked the caller until they had.
    int drains = 0;
    int drainsWhileSending = 0;

    // Bytes on their way to the tool: (arrival tick, byte), in arrival order.
    std::deque<std::pair<uint32_t, uint8_t>> incoming;
    LinePeer* peer = nullptr;
    // sio_read calls on the open port: tells waiting from polling.
    long reads = 0;
  };

  explicit FakeSerialLibrary(const Clock& clock);
  // With readiness: WatchReadable works, on timers of `runtime`.
  explicit FakeSerialLibrary(Runtime& runtime);
  ~FakeSerialLibrary() override;

  // Makes COM `port` present (path shown as its device); returns its state.
  PortState& AddPort(int port, std::string path = {});
  void RemovePort(int port);
  PortState* Port(int port);
  const PortState* Port(int port) const;
  const Clock& clock() const { return clock_; }

  // Bytes arriving on `port`: the first at `firstTick`, then one every
  // `msPerByte` (fractions carried, so a rate's pace is kept exactly).
  void Deliver(int port, const ByteFrame& bytes, uint32_t firstTick, double msPerByte = 0.0);
  // Bytes waiting or still on their way to the tool.
  size_t Pending(int port) const;
  // Unplugs the adapter of `port` (true) or plugs it in again (false). A
  // watcher of the open port is told of the hang-up a millisecond later.
  void SetHungUp(int port, bool hungUp);

  // Every library call, in order.
  const std::vector<Call>& Calls() const { return calls_; }
  int CountCalls(const std::string& op) const;
  void ClearCalls() { calls_.clear(); }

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
  // Counts the call, and whether bytes were still leaving at the time.
  int DrainOutput(int port) override;
  // kSioOk for off; the port's driverRs485Result otherwise.
  int SetDriverRs485(int port, const Rs485Settings& settings) override;
  std::string DevicePath(int port) const override;
  // strerror of the port's systemErrno; "" when it is 0 or the port is absent.
  std::string SystemReason(int port) const override;
  // kSioBadParam when built without a Runtime.
  int WatchReadable(int port, std::function<void()> onReadable) override;
  // True while a watcher is set on `port`.
  bool Watched(int port) const;

 private:
  struct Watch {
    std::function<void()> callback;  // empty: not watched
    std::unique_ptr<Timer> timer;
  };
  // Sets the watcher's timer for the next tick at which it is due, if any.
  void ArmWatch(int port);
  void FireWatch(int port);
  PortState* OpenPort(int port);
  // Bytes that arrived while the port was closed are lost, as on a real line.
  void DropArrived(PortState& p);

  const Clock& clock_;
  Runtime* runtime_ = nullptr;
  std::map<int, PortState> ports_;
  std::map<int, Watch> watches_;
  std::vector<Call> calls_;
};

}  // namespace kv27
