#pragma once
// A faulty network between the tool and kv27-sim behind a TCP listener, for
// end-to-end tests: a man in the middle on 127.0.0.1, run by a thread of its
// own.
//
//   tool (kv27ctl, the master)        FaultyTcpProxy          kv27-sim --tcp/--mbtcp
//   -p Url()  --connect-->  127.0.0.1:port | connection  --connect-->  its listener
//
// It listens on 127.0.0.1 at a port the system picks; each connection it
// accepts gets a connection of its own to the module's address, so the
// replies of one tool run never reach another run. Requests go from the
// tool to the module untouched and at once.
//
// Replies are collected per connection and recognised by their framing:
//   tcp://    an RTU reply by its head: 5 + byte count for 03 and 04, 8 for
//             06, 5 for an exception (function + 0x80); anything else ends
//             after 100 ms of silence;
//   mbtcp://  a Modbus TCP frame by the length field of its MBAP header
//             (6 + length); a header whose length no frame has ends at the
//             silence too.
// Once whole, it is decided with the plan's probability, from a PRNG seeded
// by the plan, whether the reply is faulted and how, and it goes on to the
// tool. Replies due at the same moment leave in the order they came; a
// late one lets the ones due before it go first. What is due is sent to
// the microsecond; a block still held when a request comes after its due
// moment (the thread was stalled) would follow that request, as no fault
// of the plan does: it is withheld and counted instead. So is a copy that
// the thread could not send within a quarter millisecond of its moment.
//
// The faults, one per faulted reply:
//   kDuplicate         the reply, and a copy of it 0-5 ms after it
//   kLate              the reply held back 200-300 ms
//   kGarbage           1-4 random bytes added before or after it, in the
//                      same write
//   kPieces            the reply in two pieces with a pause between
//                      (16-40 ms, as USB adapters and device servers hand
//                      bytes over)
//   kWrongTransaction  (mbtcp:// only) the reply under another transaction
//                      identifier than its request's: the one before, the
//                      one after, or another at random, evenly. On tcp://
//                      a reply planned for it passes unfaulted.
//   kMixed             each faulted reply gets one of the kinds above that
//                      the framing has, evenly
// The windows are settings of the plan. Counts() tells what was done.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/Result.h"
#include "codec/ByteFrame.h"
#include "serial/network/NetworkAddress.h"

namespace kv27 {

enum class TcpFault { kNone, kDuplicate, kLate, kGarbage, kPieces, kWrongTransaction, kMixed };
inline constexpr int kTcpFaultKinds = int(TcpFault::kMixed) + 1;

// "none", "duplicate", "late", "garbage", "pieces", "wrong transaction",
// "mixed".
const char* TcpFaultName(TcpFault fault);

struct TcpFaultPlan {
  TcpFault fault = TcpFault::kNone;
  double probability = 0.1;  // per reply, 0 ... 1
  uint64_t seed = 1;
  // kDuplicate: the copy leaves this long after the reply.
  double duplicateMinMs = 0, duplicateMaxMs = 5;
  // kLate: the reply leaves this much later.
  double lateMinMs = 200, lateMaxMs = 300;
  // kGarbage: this many random bytes at most (at least 1).
  int garbageMaxBytes = 4;
  // kPieces: the pause between the two pieces.
  double pieceMinMs = 16, pieceMaxMs = 40;
};

struct TcpFaultCounts {
  long connections = 0;  // tool connections accepted and joined to the module
  long requests = 0;     // chunks of bytes passed from the tool to the module
  long replies = 0;      // frames recognised on the module's side
  long withheld = 0;     // blocks not sent: due before a request that came first
  // Replies faulted, by the kind they got (never kMixed, never kNone).
  std::array<long, kTcpFaultKinds> faulted{};
  long Faulted() const;
};

class FaultyTcpProxy {
 public:
  FaultyTcpProxy() = default;
  ~FaultyTcpProxy();  // stops the thread, closes every connection
  FaultyTcpProxy(const FaultyTcpProxy&) = delete;
  FaultyTcpProxy& operator=(const FaultyTcpProxy&) = delete;

  // Listens on 127.0.0.1 for the tool and starts the thread; each tool
  // connection is joined to `moduleUrl` ("tcp://127.0.0.1:40123" or
  // "mbtcp://..."), whose kind sets the framing. The problem when the
  // address is not one or the listener cannot be made.
  Result<void> Start(const std::string& moduleUrl, const TcpFaultPlan& plan);
  // Ends the thread; what is still to be sent is dropped.
  void Stop();

  // What the tool connects to: the module's scheme, 127.0.0.1 and the
  // proxy's port.
  std::string Url() const;

  // From the next reply on; the PRNG goes on where it was.
  void SetPlan(const TcpFaultPlan& plan);
  TcpFaultCounts Counts() const;
  // True when no reply is held or half-collected on any connection: what
  // the module has sent has all gone on to the tool.
  bool Idle() const;

 private:
  struct Block {
    double dueMs;
    ByteFrame bytes;
    // Sent only within kCopySlackMs of its moment (a copy: one that comes
    // later than planned could follow the next request).
    bool onTimeOnly = false;
  };
  struct Session {
    int tool = -1;
    int module = -1;
    ByteFrame in;                // the module's bytes of the frame being collected
    double lastInMs = 0;         // when the last of them came
    std::vector<Block> pending;  // in the order they were made
  };

  void Run();
  double NowMs() const;
  void Accept();
  void Close(Session& s);
  void FromTool(Session& s);
  void FromModule(Session& s, double now);
  // The length of the frame at the head of `in`, or 0 while it is not
  // known yet.
  size_t FrameLength(const ByteFrame& in) const;
  void TakeFrame(Session& s, size_t length, double now);
  void Fault(Session& s, ByteFrame frame, double now);
  void SendDue(Session& s, double now);
  double NextWakeMs() const;
  void Publish();

  NetworkAddress module_;
  int listener_ = -1;
  uint16_t port_ = 0;
  int wake_ = -1;  // eventfd: Stop() wakes the thread with it
  std::thread thread_;
  std::atomic<bool> stop_{false};

  mutable std::mutex mutex_;  // guards plan_, counts_ and idle_
  TcpFaultPlan plan_;
  TcpFaultCounts counts_;
  bool idle_ = true;

  // The thread's own.
  std::mt19937_64 random_;
  std::vector<Session> sessions_;
};

}  // namespace kv27
