#pragma once
// The fast Modbus RTU master: functions 03, 04 and 06 on one port of the
// serial library, on the window thread's event loop, without a thread of its
// own and without polling.
//
// Use:
//   ModbusMaster master(library, runtime, port, line);   // port already open
//   master.Submit(MasterRequest::Read(1, Function::kReadHolding, kRegUpperLimit),
//                 [](const MasterResult& r) { ... r.outcome, r.registers ... });
//
// The port is opened, configured and closed by its owner (OpenLine in
// master/LineOpener.h opens it the way the window does); the master only
// reads and writes it, so it can share a port the window has open. While
// the master has a request on the line, nobody else may read the port; the
// master reads it only from a request's start to its end, so between
// requests it is the owner's again.
//
// One request is on the line at a time; the others wait in a queue, served
// in the order they were submitted. For each request:
//   1. Bytes still waiting on the line are read and dropped, reported as an
//      kUnexpected frame (stale bytes never count for the new request).
//   2. The guard: the line must have been quiet for GuardMs() (the RTU
//      frame gap, so that every station sees the request as a frame of its
//      own, and at least the copy window, CopyWindowMs: 5 ms unless set,
//      within which a copy of the last reply begins) before every request,
//      the first of a new master too. The guard and the hold (5a) are
//      counted in microseconds of the runtime's clock and waited out on a
//      timer set in microseconds, so a guard of n ms is n ms of quiet, not
//      a whole tick more. While it
//      waits the master watches the line; anything that arrives is dropped
//      as kUnexpected, and the line must then stay quiet for the request's
//      response timeout (see 7).
//   3. The request is written (kSent frame). The response timeout runs from
//      the moment its last byte has left the line (the write plus the
//      request's line time) to the reply's first byte.
//   4. The reply ends when it has its expected length (5 + 2 * count for a
//      read, 8 for a write, 5 for an exception), or early, as kIncomplete,
//      when no byte comes for ByteTimeoutMs() before that (50 ms unless
//      set: USB adapters hand a reply over in pieces, an FTDI chip every
//      16 ms by default). Bytes beyond the expected length are left on the
//      line for step 1 of the next.
//   5. It is taken only when it can be the answer to this request: its first
//      byte came no sooner than the request and one character could have
//      crossed the line at its rate (EarliestReplyMs; on lines that carry a
//      line time, SerialLibrary::CarriesLineTime), and its CRC, address,
//      function and byte count (for 06: the echoed register and value)
//      match the request. Otherwise it is a kMismatch or kCrcError, counted,
//      and never handed out as values. An exception reply (function + 0x80)
//      is kException with its code.
//   5a. A read reply that passed is held for the guard after it (the same
//      GuardMs of quiet, which the next request's guard then needs no
//      more), and at least until the head of the station's answer would
//      have come had the reply been a stale one that ended before it: at
//      the soonest the station has begun a reply after a request, and the
//      guard; before the station has answered, for as long again as the
//      reply took to begin, and kFirstHoldSlackMs more (a converter that
//      stores a frame whole before it passes it on puts the station's
//      answer a whole reply's time behind a stale one that began as soon as
//      the request had crossed, and how soon it passes that answer on is
//      its own: the slack is what a clock of whole milliseconds gave this
//      hold at its longest, and a stale reply of an earlier process was
//      seen to slip past a hold without it). When a frame of the answer's shape
//      comes in it (the station, the function or its exception, the byte count) and is not a copy
//      of the reply taken, the reply taken was a stale one and this is the true answer behind it:
//      the reply is withdrawn, a kMismatch with `doubtful` set, retried as a mismatch is, and never
//      handed out as values (ModuleClient::Read reads such a setting again; watch and the trend
//      show a missed sample). What came in the hold is dropped as kUnexpected, and the line must
//      then be quiet for the response timeout (see 7). A copy of the reply taken withdraws nothing:
//      it holds the same register's value or is the same stale reply again.
//   5b. While the reply of a timeout to the station (of another request:
//      the same request's answers it truly, as a retry's does) has not shown
//      itself (up to kMostLatenessTimeouts response timeouts after it), a
//      reply of its shape that began later after its request than the
//      soonest reply taken from that station so far, by more than the
//      guard, is withdrawn as doubtful the same way: it may be that late
//      reply, taken while this request's own answer is late too.
//   6. A timeout, CRC error, mismatch or incomplete reply is tried again,
//      up to the retries in force; exceptions and line errors are not.
//   7. After a CRC error, mismatch or incomplete reply the rest of that reply
//      (or further ones) may still be on its way, and a whole stale reply
//      looks just like the answer to the next request of the same shape. So
//      before the next request (a retry too) the line must first have been
//      quiet for that request's response timeout; what arrives meanwhile is
//      dropped as kUnexpected. The same after CancelAll ended a request that
//      was awaiting its reply. After a timeout the reply may still come,
//      late: the next request to the same station waits for the same quiet
//      (counted from the timeout); one to another station only for the frame
//      gap, as the late reply names its own station and fails step 5, and so
//      does the same request again (a retry), which the late reply answers
//      truly.
//   8. The lateness seen: a reply later than the quiet after its timeout
//      shows itself when it is withdrawn (5a, 5b) or dropped before a
//      request while a timeout's reply has not come. The master keeps the
//      longest such lateness (counted from giving up, up to
//      kMostLatenessTimeouts response timeouts) for the rest of its life, and from then on the
//      quiet after a timeout covers it and half of it again (LateQuietMs),
//      so that replies as late as those seen fall in the quiet and are
//      dropped.
//      A stale frame that can be the reply of timeouts of several requests
//      leaves them all waiting: which one it answered is not known.
//
// What the master can and cannot tell apart. RTU has no transaction number:
// a reply names its station and function, and a read reply its byte count,
// but not its register. So a stale reply of the same shape (a copy, a late
// answer to an earlier request, an answer to another master) that begins
// after the guard and after the request could have reached the station is
// taken for the answer; nothing in its bytes tells it apart. The guard and
// the quiet after every failure keep such replies off the line in every
// case the master can see: a reply late by less than twice the response
// timeout (or the lateness seen, 8), a copy that starts within the guard
// after the reply it copies, bytes left on the line by an earlier program
// (drained at the start, and kv27ctl lets the line settle before it ends
// after a failure, until a timeout's reply from a station that answered
// has come). A stale reply that comes later than that and is taken is
// withdrawn when the true answer follows it within the hold (5a): on a
// line where one frame follows another, it does; and when it came later
// than the station answers while a timeout's reply may still come (5b).
// What remains that no RTU master can tell apart: a stale reply taken for
// a request whose own answer does not follow it (lost, spoiled beyond its
// head, or itself late), that began about when that answer would have
// (within the guard of the soonest the station answers), before the
// lateness seen covers it. On Modbus TCP the transaction identifier tells
// them apart.
// On a line that tells replies apart itself (Modbus TCP, whose transaction
// identifier refuses every reply but the answer to the request on it), no
// guard comes before a request, no reply is held, and nothing waits for
// quiet after a failure (GuardMs is 0; NeedsSettling is false).
// Waiting costs no CPU: the master waits for bytes through the serial
// library's readiness notification (SerialLibrary::WatchReadable) and for
// silences and timeouts on single-shot runtime timers. An idle master has
// no timer running and no watcher set.
//
// Times are milliseconds of the runtime's clock, the guard and the hold
// microseconds of it; in virtual time every rule above is exact.
#include <QObject>
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/ByteFrame.h"
#include "device/LineSettings.h"
#include "device/ModuleSettings.h"
#include "master/RtsDriver.h"
#include "runtime/Runtime.h"
#include "serial/Rs485.h"
#include "serial/SerialLibrary.h"

namespace kv27 {

// One request. Build it with Read or Write.
struct MasterRequest {
  uint8_t address = kDefaultStationAddress;  // 0 ... 247; this module answers 0 too
  Function function = Function::kReadHolding;
  uint16_t reg = 0;
  uint16_t countOrValue = 1;  // reads: 1 ... 125 registers; 06: the value
  // Overrides of the master's settings for this request; -1: the master's.
  int timeoutMs = -1;
  int retries = -1;

  static MasterRequest Read(uint8_t address, Function function, uint16_t reg, uint16_t count = 1);
  static MasterRequest Write(uint8_t address, uint16_t reg, uint16_t value);
};

// The request's frame, CRC included (8 bytes).
ByteFrame RequestFrame(const MasterRequest& request);
// The length of a regular reply to `request`, CRC included.
int ExpectedReplyLength(const MasterRequest& request);
// The length of an exception reply.
inline constexpr int kExceptionReplyLength = 5;

enum class MasterOutcome {
  kOk,          // a reply that passed every check
  kException,   // the station answered with an exception (exceptionCode)
  kTimeout,     // nothing arrived within the response timeout
  kCrcError,    // a reply of full length whose CRC is wrong
  kMismatch,    // a reply with a good CRC that does not answer this request
  kIncomplete,  // the reply stopped short: silence before its expected length
  kLineError,   // the request could not be written or the line hung up
  kCancelled,   // dropped by CancelAll before it was done
};
// "ok", "exception", "timeout", "CRC error", "mismatch", "incomplete reply",
// "line error", "cancelled".
std::string_view OutcomeName(MasterOutcome outcome);
// The Modbus meaning of an exception code: "illegal function" (01),
// "illegal data address" (02), "illegal data value" (03), "server device
// failure" (04), ..., "unknown exception" for others.
std::string_view ExceptionMeaning(uint8_t code);

struct MasterResult {
  MasterRequest request;
  MasterOutcome outcome = MasterOutcome::kCancelled;
  // kOk: for a read the registers, in order; for 06 the echoed value.
  std::vector<uint16_t> registers;
  // kMismatch: the reply passed every check but was withdrawn, as another
  // answer of its shape came right after it (step 5a).
  bool doubtful = false;
  uint8_t exceptionCode = 0;  // kException
  ByteFrame reply;            // what the last attempt received (may be empty)
  // Last attempt: from the write to the reply's last byte (kOk, kException)
  // or to the moment the attempt was given up.
  uint32_t responseMs = 0;
  int attempts = 0;
  // One English line for everything but kOk, naming what was wrong:
  // "no reply within 1000 ms", "exception 02 (illegal data address)",
  // "reply from station 2, asked 1", "CRC error in 01 03 02 00 7D 00 00".
  std::string problem;

  bool ok() const { return outcome == MasterOutcome::kOk; }
};

enum class FrameDirection {
  kSent,        // a request the master wrote
  kReceived,    // the bytes of a reply (whatever its outcome)
  kUnexpected,  // bytes found on the line before a request, dropped
};
// "->", "<-", "<?".
std::string_view DirectionMark(FrameDirection direction);

struct MasterFrame {
  FrameDirection direction;
  ByteFrame bytes;
  uint32_t tick;  // the runtime clock when it was written or ended
  // For kReceived: the outcome of the exchange it ends.
  MasterOutcome outcome = MasterOutcome::kOk;
};

struct MasterCounters {
  uint64_t requests = 0;  // attempts written to the line (retries included)
  uint64_t replies = 0;   // attempts answered by a reply that passed (exceptions included)
  uint64_t timeouts = 0;
  uint64_t crcErrors = 0;
  uint64_t mismatches = 0;  // doubtful replies included
  uint64_t doubtful = 0;    // replies withdrawn in the hold after them
  uint64_t incomplete = 0;
  uint64_t exceptions = 0;
  uint64_t lineErrors = 0;
  uint64_t unexpectedBytes = 0;
  // Response times of the replies counted in `replies`.
  uint32_t lastResponseMs = 0;
  uint32_t minResponseMs = 0;
  uint32_t maxResponseMs = 0;
  uint64_t totalResponseMs = 0;
};

class ModbusMaster : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(const MasterResult&)>;

  static constexpr int kDefaultTimeoutMs = 1000;
  static constexpr int kDefaultRetries = 0;
  static constexpr int kDefaultByteTimeoutMs = 50;

  // Serves COM `port` of `library`, which its owner has opened at `line`.
  ModbusMaster(SerialLibrary& library, Runtime& runtime, int port, const LineFormat& line,
               QObject* parent = nullptr);
  // Drops what is queued without calling back, stops watching the port.
  // Does not close the port.
  ~ModbusMaster() override;

  int port() const { return port_; }
  // The line settings the owner has set on the port; from the next request on.
  void SetLine(const LineFormat& line);
  const LineFormat& line() const { return line_; }
  // The silence that ends a frame: FrameGapMs rounded up to whole ms.
  int SilenceMs() const;
  static int SilenceMs(const LineFormat& line);
  // The copy window: how long after a reply a copy of it may still begin
  // (a second module at the address, a converter that repeats); nothing in
  // a copy's bytes tells it from the next answer. 5 ms unless set; 0 to
  // kMostCopyWindowMs. Above 19200 bit/s the frame gap (1.75 ms) is shorter.
  static constexpr int kDefaultCopyWindowMs = 5;
  static constexpr int kMostCopyWindowMs = 1000;
  void SetCopyWindowMs(int ms);
  int CopyWindowMs() const { return copyWindowMs_; }
  // The quiet before every request: the frame gap, and never less than the
  // copy window. 0 on a line that tells replies apart itself
  // (SerialLibrary::TellsRepliesApart: Modbus TCP's transaction identifier
  // refuses a late or copied reply), where a request follows the last
  // answer at once: the gateway keeps its own bus's frame gap.
  int GuardMs() const;
  static int GuardMs(const LineFormat& line, int copyWindowMs = kDefaultCopyWindowMs);
  // The guard in ticks of a whole-millisecond clock: one more than its
  // length, so that a quiet counted in ticks is never shorter than GuardMs.
  // The master itself counts the guard in microseconds (GuardUs).
  static int GuardTicks(const LineFormat& line, int copyWindowMs = kDefaultCopyWindowMs) {
    return GuardMs(line, copyWindowMs) + 1;
  }
  int GuardTicks() const;
  // GuardMs in microseconds: the quiet the master waits for before a request
  // and holds a read reply for.
  int64_t GuardUs() const;
  // True when the line itself refuses every reply but the answer to the
  // request on it: no guard, no hold, no quiet after a failure.
  bool LineTellsRepliesApart() const;
  // The soonest, in whole ms after the write began, that the first byte of
  // a reply to a request of `requestBytes` can have arrived: the request and
  // one character at the line rate, less a millisecond for the clock.
  static int EarliestReplyMs(const LineFormat& line, int requestBytes);

  // The longest pause between two bytes of one reply: 1 ms or more, 50 ms
  // unless set; never less than SilenceMs().
  void SetByteTimeoutMs(int ms);
  int ByteTimeoutMs() const;

  // RS-485 direction: with rts-on-send or rts-after-send the master drives
  // RTS around each request (master/RtsDriver.h): RTS at its sending level
  // before the guard has passed and the delay before, back once the
  // request has left the port and the delay after; at its idle level from
  // now on. Any other mode leaves RTS alone (off: none; kernel: the
  // driver's, set up where the port is opened). Off unless set.
  void SetRs485(const Rs485Settings& settings) { rts_.Set(settings); }
  const Rs485Settings& Rs485() const { return rts_.settings(); }

  // 1 ms or more; 1000 ms unless set.
  void SetResponseTimeoutMs(int ms);
  int ResponseTimeoutMs() const { return timeoutMs_; }
  // 0 or more; 0 unless set.
  void SetRetries(int retries);
  int Retries() const { return retries_; }
  // The longest lateness seen of a reply past its timeout (step 8), 0 while
  // none was; a lateness above this many response timeouts is not learned.
  static constexpr int kMostLatenessTimeouts = 10;
  // How much longer than its reply took to begin the station's first reply
  // is held (step 5a).
  static constexpr int kFirstHoldSlackMs = 2;
  int LateSeenMs() const { return lateSeenMs_; }
  // The quiet after a timeout with `timeoutMs`: that, or the lateness seen
  // and half of it again when that is longer.
  int LateQuietMs(int timeoutMs) const;

  // Queues `request`; on an idle master it goes on the line at once. `done`
  // is called exactly once with its result, never from inside Submit. It
  // may submit further requests (they follow without delay); it must not
  // delete the master (deleteLater is fine).
  void Submit(const MasterRequest& request, Done done);
  // Ends every queued request and the one on the line with kCancelled. The
  // reply to the one on the line may still come; the next request waits for
  // the line to fall quiet first (step 7), so a late reply is never taken
  // for its own.
  void CancelAll();
  // True when the last exchanges may still have a reply on its way (a
  // timeout, a broken reply, a cancelled one): the next owner of the port
  // could take it for its own.
  bool NeedsSettling() const;
  // Leaves the line as a new master would want to find it: when NeedsSettling,
  // waits until the line has been quiet for the response timeout (after a
  // timeout, for the quiet after it, LateQuietMs), dropping what arrives;
  // and where a station that answered has a timeout's reply still to come,
  // until it came or kMostLatenessTimeouts response timeouts have passed
  // since, so that a later process does not find it on the line. Then
  // calls `settled` (never from inside Settle). What is
  // queued is cancelled first. Requests submitted meanwhile wait. CancelAll
  // ends the wait at once.
  void Settle(std::function<void()> settled);
  // The line hung up (LineLost has been emitted): from then on the master
  // neither reads nor writes the port, and every request ends as kLineError
  // ("the line hung up"), each on a later turn of the event loop.
  bool Lost() const { return lost_; }
  // The longest a Settle can take.
  int SettleMostMs() const;
  // A request on the line or waiting.
  bool Busy() const { return current_ != nullptr || !queue_.empty(); }
  size_t QueueLength() const { return queue_.size(); }

  const MasterCounters& counters() const { return counters_; }
  void ResetCounters() { counters_ = {}; }

 signals:
  // Every frame on the line, as it is written or received: the window's
  // monitor box and kv27ctl -v show these.
  void FrameLogged(const kv27::MasterFrame& frame);
  // After each request's `done` has run.
  void Finished(const kv27::MasterResult& result);
  // The queue has run empty.
  void Idle();
  // The line hung up (the adapter went, the connection closed); the request
  // on it ends as kLineError, the queued ones too. Emitted once: the line
  // stays lost (Lost). The owner closes the port. A handler may delete
  // the master, also after letting the event loop run.
  void LineLost();

 private:
  struct Pending {
    MasterRequest request;
    Done done;
    MasterResult result;
    ByteFrame frame;
    int expected = 0;
  };
  // kRtsLead: RTS raised, the request waits for the delay before.
  enum class Phase { kIdle, kGuard, kRtsLead, kAwaitReply, kReceiving, kHold, kFailed, kSettle };

  void Schedule(int ms);
  void ScheduleUs(int64_t us);
  void OnTimer();
  void OnReadable();
  void StartNext();
  void Attempt();
  // The quiet the line needs before `request` (step 2 or 7), and how long
  // it has been quiet.
  int64_t QuietNeededUs(const MasterRequest& request) const;
  // True when a late reply may still come that `request` would take.
  bool LateReplyFits(const MasterRequest& request) const;
  // The quiet, counted as QuietForMs counts it, that leaves `timeoutMs`
  // since the master gave up on the late reply.
  int LateQuietNeededMs(int timeoutMs) const;
  int SettleQuietNeededMs() const;
  int QuietForMs() const;
  int64_t QuietForUs() const;
  int QuietTimeoutMs() const;
  // The guard has passed: writes the request.
  void Sent();
  // Bytes of a reply have come: judges, or waits for the rest.
  void Received();
  // Ends the attempt as a mismatch when the reply began before the request
  // could have reached the station.
  bool ReplyBeganTooEarly();
  static bool SameRequest(const MasterRequest& a, const MasterRequest& b);
  void EndSettle();
  // Calls Settle's callback once, if one waits.
  void CallSettled();
  // Reads and drops what arrives; true when anything did (false on a hang-up).
  bool DrainArrived();
  // Step 8: learns the lateness of a stale frame `stale` (dropped or
  // withdrawn at `at`) when it can be the late reply of a timeout whose
  // reply has not shown itself.
  void LearnLateness(const ByteFrame& stale, uint32_t at);
  // Step 5a: holds the reply that passed, or ends the hold.
  void Hold();
  void EndHold();
  int64_t HoldLeftUs() const;
  uint64_t holdUntilUs_ = 0;
  // A reply was taken: how soon it began after its write, and its station.
  void TakeReplyTime();
  // Step 5b: true when `reply`, which began `began` us after the write,
  // may be the late reply of the last timeout rather than the answer.
  bool LateReplyMayBe(const ByteFrame& reply, int64_t began) const;
  int TimeoutOf(const MasterRequest& request) const;
  void Send();
  // Reads what the reply still lacks; true when anything arrived.
  bool Collect();
  void Judge();
  // `held`: the reply came through the hold (5a), which logged it.
  void EndAttempt(MasterOutcome outcome, std::string problem, bool held = false);
  void Finish();
  // Ends the attempt on the line as kLineError with `problem`, on a later
  // turn of the event loop.
  void FailAttempt(std::string problem);
  // The line hung up: the one place that handles it, wherever it is found.
  void LoseLine();
  bool finishing_ = false;
  // The last exchange left a reply half-read or unreadable on the line.
  bool lineDirty_ = false;
  // The request on the line found it gone: its Finish tells of it.
  bool lineGone_ = false;
  bool lost_ = false;
  MasterOutcome failedOutcome_ = MasterOutcome::kOk;
  std::string failedProblem_;
  void Watch(bool on);
  void Log(FrameDirection direction, const ByteFrame& bytes,
           MasterOutcome outcome = MasterOutcome::kOk);
  void Log(FrameDirection direction, const ByteFrame& bytes, MasterOutcome outcome, uint32_t tick);
  uint32_t Now() const;
  uint64_t NowUs() const;

  SerialLibrary& library_;
  Runtime& runtime_;
  int port_;
  LineFormat line_;
  int timeoutMs_ = kDefaultTimeoutMs;
  int retries_ = kDefaultRetries;

  std::deque<std::unique_ptr<Pending>> queue_;
  std::unique_ptr<Pending> current_;
  Phase phase_ = Phase::kIdle;
  std::unique_ptr<Timer> timer_;
  bool watching_ = false;
  ByteFrame rx_;
  uint32_t writeTick_ = 0;  // before the write
  uint32_t sentTick_ = 0;   // after it
  uint32_t firstByteTick_ = 0;
  uint32_t lastByteTick_ = 0;
  // The same three in microseconds, for the guard and the hold.
  uint64_t writeUs_ = 0;
  uint64_t firstByteUs_ = 0;
  uint64_t lastByteUs_ = 0;
  // The line's last activity seen by the master (or the moment the master
  // began, or gave up waiting for a reply).
  uint64_t lastActivityUs_ = 0;
  // The request whose reply timed out and may still come, and when the
  // master gave up on it.
  struct LateReply {
    MasterRequest request;
    uint32_t since;
  };
  std::optional<LateReply> late_;
  // The timeouts whose replies have not shown themselves, oldest first, up
  // to kMostLatenessTimeouts response timeouts after them (step 8).
  std::vector<LateReply> unanswered_;
  void ForgetUnanswered();
  // How much longer a reply of `unanswered_` may still come; 0 when none
  // may, or the station never answered.
  int UnansweredForMs() const;
  int lateSeenMs_ = 0;
  // The soonest after its write, in us, that a reply taken has begun; -1:
  // none yet.
  int64_t quickestReplyUs_ = -1;
  // The stations a reply has been taken from: only they are known to be
  // there to answer late.
  std::bitset<256> answered_;
  // What was dropped while a reply was held (step 5a).
  ByteFrame held_;
  int byteTimeoutMs_ = kDefaultByteTimeoutMs;
  int copyWindowMs_ = kDefaultCopyWindowMs;
  std::function<void()> settled_;
  MasterCounters counters_;
  RtsDriver rts_{library_, runtime_, port_};
};

}  // namespace kv27
