#pragma once
// A faulty serial line between the tool and kv27-sim, for end-to-end tests:
// a man in the middle on two pseudo-terminals, run by a thread of its own.
//
//   tool (kv27ctl, the window)          FaultLine               kv27-sim
//   opens $KV27_PORTS/COM<n>  <->  pty master | sim's terminal  <->  its pty
//
// The tool's side is a pty of the line's own, linked as COM<n> in a ports
// directory of its own (PortsPath() is for KV27_PORTS). The module's side is
// kv27-sim's terminal, opened through its --link like any serial program
// would.
//
// Requests go from the tool to the module untouched and at once. Before
// each is passed on, the line settings the tool has set on its terminal
// (rate, stop bits, parity, character size) are copied to the module's
// terminal when they changed, since kv27-sim answers only when those match
// its own.
//
// Replies are stored and forwarded. A reply is recognised on the module's
// side by its length, read from its own head: 5 + byte count for 03 and 04,
// 8 for 06, 5 for an exception (function + 0x80); anything else ends after
// 100 ms of silence. Once whole, it is decided with the plan's probability,
// from a PRNG seeded by the plan, whether it is faulted and how, and it is
// sent on to the tool at the pace of the tool's line rate (one byte per
// character time). Replies share the one line: one that is due while
// another is being sent waits until that one has gone, so two never mix;
// a late reply lets the ones due before it go first.
//
// The faults, one per faulted reply:
//   kDuplicate  the reply, and a copy of it 0-5 ms after it ended
//   kLate       the reply held back: it starts 200-300 ms later than it
//               would have
//   kGarbage    1-4 random bytes added before or after it
//   kBitFlip    one bit of one byte inverted
//   kDropByte   one byte left out
//   kPieces     the reply in two pieces with a pause between (16 or 40 ms,
//               as USB adapters hand bytes over)
//   kMixed      each faulted reply gets one of the six kinds above, evenly
//   kDropReply  the reply never reaches the tool (the module has carried the
//               request out); not among the mixed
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
#include "testing/Pty.h"

namespace kv27 {

enum class LineFault {
  kNone,
  kDuplicate,
  kLate,
  kGarbage,
  kBitFlip,
  kDropByte,
  kPieces,
  kMixed,
  kDropReply
};
inline constexpr int kLineFaultKinds = int(LineFault::kDropReply) + 1;

// "none", "duplicate", "late", "garbage", "bit flip", "dropped byte",
// "pieces", "mixed", "dropped reply".
const char* LineFaultName(LineFault fault);

struct FaultPlan {
  LineFault fault = LineFault::kNone;
  double probability = 0.1;  // per reply, 0 ... 1
  uint64_t seed = 1;
  // kDuplicate: the copy starts this long after the reply ended.
  double duplicateMinMs = 0, duplicateMaxMs = 5;
  // kLate: the reply starts this much later.
  double lateMinMs = 200, lateMaxMs = 300;
  // kGarbage: this many random bytes at most (at least 1).
  int garbageMaxBytes = 4;
  // kPieces: the pause, one of these, picked at random per reply.
  std::vector<double> piecePausesMs{16, 40};
};

struct FaultCounts {
  long requests = 0;        // chunks of bytes passed from the tool to the module
  long replies = 0;         // frames recognised on the module's side
  long settingsCopies = 0;  // times the tool's line settings were copied over
  // Replies faulted, by the kind they got (never kMixed, never kNone).
  std::array<long, kLineFaultKinds> faulted{};
  long Faulted() const;
};

class FaultLine {
 public:
  FaultLine() = default;
  ~FaultLine();  // stops the thread
  FaultLine(const FaultLine&) = delete;
  FaultLine& operator=(const FaultLine&) = delete;

  // Makes the tool's pty (linked as COM`com`), opens `moduleTerminal`
  // (kv27-sim's link) and starts the thread. The problem, with the
  // system's reason, when a terminal cannot be made or opened.
  Result<void> Start(const std::string& moduleTerminal, int com, const FaultPlan& plan);
  // Ends the thread; what is still to be sent is dropped. When kv27-sim
  // ends first, the line goes on without a module: requests go nowhere.
  void Stop();

  // The ports directory with the COM link, for KV27_PORTS.
  std::string PortsPath() const { return tool_.PortsPath(); }

  // From the next reply on; the PRNG goes on where it was.
  void SetPlan(const FaultPlan& plan);
  FaultCounts Counts() const;

 private:
  struct Block {
    double wantedMs;  // when its first byte should start
    // Each byte with the time from the block's start to when it has
    // arrived.
    std::vector<std::pair<double, uint8_t>> bytes;
  };

  void Run();
  double NowMs() const;
  double CharMs() const;
  void FromTool();
  void FromModule(double now);
  void TakeFrame(size_t length, double now);
  void Fault(ByteFrame frame, double now);
  Block Paced(const ByteFrame& bytes, double wantedMs, size_t pauseBefore, double pauseMs) const;
  void SendDue(double now);
  double NextWakeMs() const;
  void CopySettings();

  PtyPair tool_;
  int module_ = -1;
  int wake_ = -1;  // eventfd: Stop() wakes the thread with it
  std::thread thread_;
  std::atomic<bool> stop_{false};

  mutable std::mutex mutex_;  // guards plan_ and counts_
  FaultPlan plan_;
  FaultCounts counts_;

  // The thread's own.
  bool moduleGone_ = false;  // kv27-sim's terminal hung up: no longer polled
  std::mt19937_64 random_;
  ByteFrame in_;                // the module's bytes of the frame being collected
  double lastInMs_ = 0;         // when the last of them came
  std::vector<Block> pending_;  // blocks not started yet
  Block sending_;               // the block on the line; empty when none
  double sendingStartMs_ = 0;
  size_t sendingNext_ = 0;
  double lineFreeMs_ = 0;  // when the last block sent has gone
  // The tool's settings as last copied: the speed constant and the
  // character size, stop bit and parity flags.
  std::pair<uint32_t, uint32_t> lastSettings_{};
};

}  // namespace kv27
