#include "master/ModbusMaster.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "codec/Crc16.h"
#include "codec/HexText.h"

namespace kv27 {

namespace {

constexpr uint8_t kExceptionBit = 0x80;
// A drain reads at most this much; a line that floods faster than it can
// be read is reported, not drained for ever.
constexpr size_t kDrainLimit = 4096;
// Bytes a write may take beyond its line time before it counts as stuck.
constexpr int kWriteSlackMs = 100;
constexpr const char* kLineHungUp = "the line hung up";

std::string Hex2(unsigned v) {
  char t[8];
  std::snprintf(t, sizeof t, "%02X", v & 0xFF);
  return t;
}
std::string Hex4(unsigned v) {
  char t[8];
  std::snprintf(t, sizeof t, "0x%04X", v & 0xFFFF);
  return t;
}
int CeilMs(double ms) { return int(std::ceil(ms - 1e-9)); }

// True when `bytes` hold, anywhere, the head of an answer to `q`: its
// station, then its function with the byte count of a read or the register
// of a write, or the function's exception with a code. With `unlike`, only
// a head whose bytes from there on differ from `unlike`'s or stop short of
// its length (a whole copy of it is no other answer).
bool HoldsAnswerHead(const ByteFrame& bytes, const MasterRequest& q,
                     const ByteFrame* unlike = nullptr) {
  const uint8_t function = uint8_t(q.function);
  const bool write = q.function == Function::kWriteSingle;
  for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
    if (bytes[i] != q.address) continue;
    const uint8_t f = bytes[i + 1];
    bool head = f == (function | kExceptionBit);
    if (f == function && !write) head = bytes[i + 2] == 2 * q.countOrValue;
    if (f == function && write) {
      head = i + 4 <= bytes.size() && bytes[i + 2] == uint8_t(q.reg >> 8) &&
             bytes[i + 3] == uint8_t(q.reg & 0xFF);
    }
    if (!head) continue;
    if (!unlike) return true;
    // A head cut short cannot be told from the reply's own: it counts.
    const size_t n = std::min(bytes.size() - i, unlike->size());
    if (n < unlike->size() || !std::equal(bytes.begin() + std::ptrdiff_t(i),
                                          bytes.begin() + std::ptrdiff_t(i + n), unlike->begin())) {
      return true;
    }
  }
  return false;
}

}  // namespace

MasterRequest MasterRequest::Read(uint8_t address, Function function, uint16_t reg,
                                  uint16_t count) {
  MasterRequest r;
  r.address = address;
  r.function = function;
  r.reg = reg;
  r.countOrValue = count;
  return r;
}

MasterRequest MasterRequest::Write(uint8_t address, uint16_t reg, uint16_t value) {
  MasterRequest r;
  r.address = address;
  r.function = Function::kWriteSingle;
  r.reg = reg;
  r.countOrValue = value;
  return r;
}

ByteFrame RequestFrame(const MasterRequest& r) {
  return WithCRC({r.address, uint8_t(r.function), uint8_t(r.reg >> 8), uint8_t(r.reg & 0xFF),
                  uint8_t(r.countOrValue >> 8), uint8_t(r.countOrValue & 0xFF)});
}

int ExpectedReplyLength(const MasterRequest& r) {
  // Address, function, byte count, the registers, CRC; a write is echoed.
  if (r.function == Function::kWriteSingle) return 8;
  return 5 + 2 * int(r.countOrValue);
}

std::string_view OutcomeName(MasterOutcome outcome) {
  switch (outcome) {
    case MasterOutcome::kOk: return "ok";
    case MasterOutcome::kException: return "exception";
    case MasterOutcome::kTimeout: return "timeout";
    case MasterOutcome::kCrcError: return "CRC error";
    case MasterOutcome::kMismatch: return "mismatch";
    case MasterOutcome::kIncomplete: return "incomplete reply";
    case MasterOutcome::kLineError: return "line error";
    case MasterOutcome::kCancelled: return "cancelled";
  }
  return "?";
}

std::string_view ExceptionMeaning(uint8_t code) {
  switch (code) {
    case 0x01: return "illegal function";
    case 0x02: return "illegal data address";
    case 0x03: return "illegal data value";
    case 0x04: return "server device failure";
    case 0x05: return "acknowledge";
    case 0x06: return "server device busy";
    case 0x08: return "memory parity error";
    case 0x0A: return "gateway path unavailable";
    case 0x0B: return "gateway target device failed to respond";
    default: return "unknown exception";
  }
}

std::string_view DirectionMark(FrameDirection direction) {
  switch (direction) {
    case FrameDirection::kSent: return "->";
    case FrameDirection::kReceived: return "<-";
    case FrameDirection::kUnexpected: return "<?";
  }
  return "??";
}

ModbusMaster::ModbusMaster(SerialLibrary& library, Runtime& runtime, int port,
                           const LineFormat& line, QObject* parent)
    : QObject(parent), library_(library), runtime_(runtime), port_(port), line_(line) {
  timer_ = runtime_.CreateTimer(this);
  connect(timer_.get(), &Timer::Tick, this, &ModbusMaster::OnTimer);
  // What the line did before this master came is unknown: it counts as busy
  // until now, so the first request waits for the frame gap too.
  lastActivityUs_ = NowUs();
}

ModbusMaster::~ModbusMaster() {
  timer_->Stop();
  Watch(false);
}

void ModbusMaster::SetLine(const LineFormat& line) {
  // A late reply sent at another rate arrives as noise, which no check
  // passes; at the same rate (another parity, say) it would still be read.
  if (line.bitRate != line_.bitRate) {
    late_.reset();
    unanswered_.clear();
  }
  line_ = line;
}
int ModbusMaster::SilenceMs(const LineFormat& line) { return CeilMs(FrameGapMs(line)); }
int ModbusMaster::SilenceMs() const { return SilenceMs(line_); }
int ModbusMaster::GuardMs(const LineFormat& line, int copyWindowMs) {
  return std::max(SilenceMs(line), copyWindowMs);
}
bool ModbusMaster::LineTellsRepliesApart() const { return library_.TellsRepliesApart(port_); }
int ModbusMaster::GuardMs() const {
  return LineTellsRepliesApart() ? 0 : GuardMs(line_, copyWindowMs_);
}
int ModbusMaster::GuardTicks() const {
  return LineTellsRepliesApart() ? 0 : GuardTicks(line_, copyWindowMs_);
}
int64_t ModbusMaster::GuardUs() const { return int64_t(GuardMs()) * 1000; }
void ModbusMaster::SetCopyWindowMs(int ms) { copyWindowMs_ = std::clamp(ms, 0, kMostCopyWindowMs); }
int ModbusMaster::EarliestReplyMs(const LineFormat& line, int requestBytes) {
  // The request's bytes and the reply's first character at the line rate;
  // one millisecond off for the whole-millisecond clock.
  const double ms = LineTimeMs(line, requestBytes + 1);
  return std::max(int(std::floor(ms + 1e-9)) - 1, 0);
}
int ModbusMaster::ByteTimeoutMs() const { return std::max(byteTimeoutMs_, SilenceMs()); }
void ModbusMaster::SetByteTimeoutMs(int ms) { byteTimeoutMs_ = std::max(ms, 1); }
void ModbusMaster::SetResponseTimeoutMs(int ms) { timeoutMs_ = std::max(ms, 1); }
void ModbusMaster::SetRetries(int retries) { retries_ = std::max(retries, 0); }
int ModbusMaster::LateQuietMs(int timeoutMs) const {
  return std::max(timeoutMs, lateSeenMs_ + lateSeenMs_ / 2);
}
uint32_t ModbusMaster::Now() const { return runtime_.clock().GetTickCount(); }
uint64_t ModbusMaster::NowUs() const { return runtime_.clock().GetMicroseconds(); }

void ModbusMaster::Submit(const MasterRequest& request, Done done) {
  auto p = std::make_unique<Pending>();
  p->request = request;
  p->done = std::move(done);
  p->result.request = request;
  p->frame = RequestFrame(request);
  p->expected = ExpectedReplyLength(request);
  queue_.push_back(std::move(p));
  if (!current_ && !finishing_ && phase_ != Phase::kSettle) StartNext();
}

bool ModbusMaster::NeedsSettling() const {
  if (LineTellsRepliesApart()) return false;
  return lineDirty_ || late_.has_value() || UnansweredForMs() > 0;
}

int ModbusMaster::UnansweredForMs() const {
  // Only a station that has answered is known to be there to answer late.
  if (quickestReplyUs_ < 0) return 0;
  const uint32_t now = Now();
  int longest = 0;
  for (const LateReply& u : unanswered_) {
    if (!answered_.test(u.request.address)) continue;
    const int left = kMostLatenessTimeouts * TimeoutOf(u.request) - int(ElapsedMs(now, u.since));
    longest = std::max(longest, left);
  }
  return longest;
}

int ModbusMaster::SettleMostMs() const {
  return std::max(LateQuietMs(timeoutMs_), (kMostLatenessTimeouts + 1) * timeoutMs_);
}

void ModbusMaster::Settle(std::function<void()> settled) {
  if (Busy()) CancelAll();
  settled_ = std::move(settled);
  phase_ = Phase::kSettle;
  if (NeedsSettling() && DrainArrived()) lineDirty_ = true;
  if (NeedsSettling()) {
    Watch(true);
    Schedule(std::max(SettleQuietNeededMs() - QuietForMs(), 0));
  } else {
    Schedule(0);  // never from inside Settle
  }
}

void ModbusMaster::EndSettle() {
  phase_ = Phase::kIdle;
  lineDirty_ = false;
  late_.reset();
  unanswered_.clear();
  CallSettled();
  if (!current_ && !queue_.empty() && phase_ == Phase::kIdle) StartNext();
}

void ModbusMaster::CallSettled() {
  std::function<void()> settled = std::move(settled_);
  settled_ = nullptr;
  if (settled) settled();
}

void ModbusMaster::CancelAll() {
  timer_->Stop();
  Watch(false);
  // The reply to a request cancelled on the line may still come: the next
  // request waits for the line to fall quiet, as after a broken reply.
  if (current_ && (phase_ == Phase::kAwaitReply || phase_ == Phase::kReceiving)) {
    lineDirty_ = true;
  }
  // Raised for a request that is not written after all.
  if (phase_ == Phase::kRtsLead) rts_.Drop();
  const bool settling = phase_ == Phase::kSettle;
  phase_ = Phase::kIdle;
  std::vector<std::unique_ptr<Pending>> dropped;
  if (current_) dropped.push_back(std::move(current_));
  while (!queue_.empty()) {
    dropped.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  const bool hadAny = !dropped.empty();
  finishing_ = true;
  for (auto& p : dropped) {
    p->result.outcome = MasterOutcome::kCancelled;
    p->result.problem = "cancelled";
    if (p->done) p->done(p->result);
    emit Finished(p->result);
  }
  finishing_ = false;
  if (settling) CallSettled();
  if (!current_ && !queue_.empty() && phase_ == Phase::kIdle) {
    StartNext();
  } else if (hadAny && !current_) {
    emit Idle();
  }
}

void ModbusMaster::StartNext() {
  current_ = std::move(queue_.front());
  queue_.pop_front();
  Attempt();
}

void ModbusMaster::Schedule(int ms) { ScheduleUs(int64_t(std::max(ms, 1)) * 1000); }
void ModbusMaster::ScheduleUs(int64_t us) {
  timer_->SetIntervalUs(std::max<int64_t>(us, 1));
  timer_->Start();
}

void ModbusMaster::Watch(bool on) {
  if (on == watching_) return;
  watching_ = on;
  if (on) {
    library_.WatchReadable(port_, [this] { OnReadable(); });
  } else {
    library_.WatchReadable(port_, nullptr);
  }
}

void ModbusMaster::Log(FrameDirection direction, const ByteFrame& bytes, MasterOutcome outcome) {
  Log(direction, bytes, outcome, Now());
}
void ModbusMaster::Log(FrameDirection direction, const ByteFrame& bytes, MasterOutcome outcome,
                       uint32_t tick) {
  emit FrameLogged(MasterFrame{direction, bytes, tick, outcome});
}

int ModbusMaster::TimeoutOf(const MasterRequest& request) const {
  return request.timeoutMs >= 0 ? std::max(request.timeoutMs, 1) : timeoutMs_;
}

bool ModbusMaster::DrainArrived() {
  ByteFrame stale;
  uint8_t buf[256];
  int n = 0;
  while (stale.size() < kDrainLimit && (n = library_.sio_read(port_, buf, sizeof buf)) > 0) {
    stale.insert(stale.end(), buf, buf + n);
  }
  if (!stale.empty()) {
    counters_.unexpectedBytes += stale.size();
    lastActivityUs_ = NowUs();
    if (phase_ == Phase::kHold) {
      // Logged after the reply held, when the hold ends.
      held_.insert(held_.end(), stale.begin(), stale.end());
    } else {
      Log(FrameDirection::kUnexpected, stale);
      LearnLateness(stale, Now());
    }
  }
  if (n == kSioDeviceGone) {
    LoseLine();
    return false;
  }
  if (n == kSioBadPort) {
    Watch(false);
    if (!current_) {
      // Settling: a port that is closed has nothing left to settle.
      lineDirty_ = false;
      late_.reset();
      return false;
    }
    FailAttempt("the port is not open");
    return false;
  }
  return !stale.empty();
}

void ModbusMaster::FailAttempt(std::string problem) {
  timer_->Stop();
  Watch(false);
  phase_ = Phase::kFailed;
  failedOutcome_ = MasterOutcome::kLineError;
  failedProblem_ = std::move(problem);
  Schedule(1);  // never from inside Submit
}

void ModbusMaster::LoseLine() {
  rts_.Forget();
  // Nothing more is read or written on a line that is gone, and nothing
  // waits for its quiet: a late reply can no longer come.
  lineDirty_ = false;
  late_.reset();
  if (!current_) {
    // Settling: it ends at once. The next request finds the line gone and
    // tells of it.
    Watch(false);
    if (phase_ == Phase::kSettle) Schedule(0);
    return;
  }
  // The request that finds the line gone tells of it (LineLost), once.
  lineGone_ = true;
  lost_ = true;
  FailAttempt(kLineHungUp);
}

void ModbusMaster::LearnLateness(const ByteFrame& stale, uint32_t at) {
  ForgetUnanswered();
  // The oldest timeout whose reply it can be.
  const auto t = std::find_if(unanswered_.begin(), unanswered_.end(), [&](const LateReply& u) {
    return HoldsAnswerHead(stale, u.request);
  });
  if (t == unanswered_.end()) return;
  const int past = int(int32_t(at - t->since));
  if (past > 0) lateSeenMs_ = std::max(lateSeenMs_, past);
  // It has shown itself, when it can be only one request's reply. Where
  // timeouts of other requests of its shape wait too, which one it answered
  // is not known: they all stay, as any of them may still come.
  const bool known = std::none_of(t + 1, unanswered_.end(), [&](const LateReply& u) {
    return !SameRequest(u.request, t->request) && HoldsAnswerHead(stale, u.request);
  });
  if (known) unanswered_.erase(t);
}

bool ModbusMaster::SameRequest(const MasterRequest& a, const MasterRequest& b) {
  return a.address == b.address && a.function == b.function && a.reg == b.reg &&
         a.countOrValue == b.countOrValue;
}

bool ModbusMaster::LateReplyFits(const MasterRequest& request) const {
  // A late reply names its station, and its function and byte count; for
  // the same request it is a true answer, only older.
  return late_ && late_->request.address == request.address &&
         !SameRequest(late_->request, request);
}

int64_t ModbusMaster::QuietNeededUs(const MasterRequest& request) const {
  // A stale reply, late or copied, is refused by the line itself.
  if (LineTellsRepliesApart()) return 0;
  if (lineDirty_) return int64_t(TimeoutOf(request)) * 1000;
  const int64_t guard = GuardUs();
  if (LateReplyFits(request)) {
    return std::max(int64_t(LateQuietNeededMs(LateQuietMs(TimeoutOf(request)))) * 1000, guard);
  }
  return guard;
}

int ModbusMaster::LateQuietNeededMs(int timeoutMs) const {
  // The response time of quiet counts from giving up on the late reply
  // (a moment still to come while a retry of it is on the line).
  const int sinceGivingUp = int(int32_t(Now() - late_->since));
  return std::max(QuietForMs() + timeoutMs - sinceGivingUp, 0);
}

int ModbusMaster::SettleQuietNeededMs() const {
  // A timeout's reply not come yet: until it comes (and is dropped) or can
  // no longer be a late reply.
  const int unanswered = UnansweredForMs() > 0 ? QuietForMs() + UnansweredForMs() : 0;
  if (lineDirty_) return std::max(timeoutMs_, unanswered);
  if (late_) return std::max(LateQuietNeededMs(LateQuietMs(timeoutMs_)), unanswered);
  return unanswered;
}

int64_t ModbusMaster::QuietForUs() const {
  return std::clamp<int64_t>(ElapsedUs(NowUs(), lastActivityUs_), 0, int64_t(1) << 40);
}
int ModbusMaster::QuietForMs() const {
  return int(std::min<int64_t>(QuietForUs() / 1000, int64_t(1) << 30));
}

void ModbusMaster::Attempt() {
  rx_.clear();
  // A line that is gone is not touched again; its requests end as it did.
  if (lost_) return FailAttempt(kLineHungUp);
  // Whatever waits on the line now belongs to no request of ours. When it
  // came is unknown, so the line counts as busy until now; and as it may be
  // the head of more, the line must then stay quiet for a response time.
  if (DrainArrived()) lineDirty_ = true;
  if (phase_ == Phase::kFailed) return;
  const int64_t need = QuietNeededUs(current_->request);
  const int64_t quiet = QuietForUs();
  if (quiet < need) {
    phase_ = Phase::kGuard;
    Watch(true);
    ScheduleUs(need - quiet);
    return;
  }
  Sent();
}

void ModbusMaster::Sent() {
  // The guard has passed: what it waited out can no longer come.
  lineDirty_ = false;
  // Only the quiet of a response time after giving up ends a late reply's
  // chance. The same request again (a retry) does not wait for it; then
  // either of the two replies may be the one taken and the other come late,
  // so the chance runs until this attempt would time out.
  const MasterRequest& q = current_->request;
  if (LateReplyFits(q)) {
    late_.reset();
  } else if (late_ && late_->request.address == q.address) {
    const int lineMs = CeilMs(LineTimeMs(line_, int(current_->frame.size())));
    late_->since = Now() + uint32_t(lineMs + TimeoutOf(q));
  }
  Send();
}

void ModbusMaster::Send() {
  if (const int lead = rts_.Raise(); lead > 0) {
    phase_ = Phase::kRtsLead;
    Schedule(lead);
    return;
  }
  const ByteFrame& frame = current_->frame;
  const double lineMs = LineTimeMs(line_, int(frame.size()));
  uint32_t saved = 0;
  writeTick_ = Now();
  writeUs_ = NowUs();
  library_.sio_GetWriteTimeouts(port_, &saved);
  library_.sio_SetWriteTimeouts(port_, uint32_t(CeilMs(2 * lineMs) + kWriteSlackMs));
  const int written = library_.sio_write(port_, frame.data(), int(frame.size()));
  library_.sio_SetWriteTimeouts(port_, saved);

  sentTick_ = Now();
  const uint64_t sentUs = NowUs();
  ++current_->result.attempts;
  // Each attempt awaits the whole reply again: an earlier one may have been
  // cut to an exception's length by a flipped bit.
  current_->expected = ExpectedReplyLength(current_->request);
  if (written > 0) {
    rts_.Written(writeTick_, LineTimeMs(line_, written));
  } else {
    rts_.Drop();
  }
  if (written != int(frame.size())) {
    ++counters_.requests;
    if (written > 0) Log(FrameDirection::kSent, ByteFrame(frame.begin(), frame.begin() + written));
    if (written == kSioDeviceGone) {
      LoseLine();
    } else if (written < 0) {
      FailAttempt("the request could not be written (serial library result " +
                  std::to_string(written) + ")");
    } else {
      FailAttempt("only " + std::to_string(written) + " of " + std::to_string(frame.size()) +
                  " bytes could be written");
    }
    return;
  }
  ++counters_.requests;
  Log(FrameDirection::kSent, frame);
  lastActivityUs_ = sentUs;
  Watch(true);
  phase_ = Phase::kAwaitReply;
  const int timeout = TimeoutOf(current_->request);
  // The timeout counts from the request's last byte having left the line.
  Schedule(CeilMs(lineMs) + timeout);
}

bool ModbusMaster::Collect() {
  bool got = false;
  uint8_t buf[256];
  for (;;) {
    // Two bytes first: the function tells an exception (5 bytes) apart.
    const int want = rx_.size() < 2 ? 2 - int(rx_.size()) : current_->expected - int(rx_.size());
    if (want <= 0) break;
    const int n = library_.sio_read(port_, buf, std::min<int>(want, sizeof buf));
    if (n == kSioDeviceGone) {
      LoseLine();
      return false;
    }
    if (n <= 0) break;
    if (rx_.empty()) {
      firstByteTick_ = Now();
      firstByteUs_ = NowUs();
    }
    rx_.insert(rx_.end(), buf, buf + n);
    got = true;
    if (rx_.size() >= 2 && (rx_[1] & kExceptionBit)) current_->expected = kExceptionReplyLength;
  }
  if (got) {
    lastByteTick_ = Now();
    lastByteUs_ = NowUs();
  }
  return got;
}

void ModbusMaster::OnReadable() {
  if (phase_ == Phase::kGuard || phase_ == Phase::kSettle) {
    if (DrainArrived()) {
      lineDirty_ = true;
      Schedule(QuietTimeoutMs());  // quiet again from now
    }
    return;
  }
  if (phase_ == Phase::kHold) {
    if (DrainArrived()) {
      lineDirty_ = true;
      // The hold runs on until the line is quiet again, to see the whole
      // frame; a line that floods is judged on what it has sent.
      if (held_.size() >= kDrainLimit) return EndHold();
      ScheduleUs(GuardUs());
    }
    return;
  }
  if (phase_ != Phase::kAwaitReply && phase_ != Phase::kReceiving) return;
  if (!Collect()) return;
  Received();
}

void ModbusMaster::Received() {
  if (ReplyBeganTooEarly()) return;
  if (int(rx_.size()) >= current_->expected) {
    Judge();
    return;
  }
  phase_ = Phase::kReceiving;
  Schedule(ByteTimeoutMs());
}

bool ModbusMaster::ReplyBeganTooEarly() {
  const int earliest = EarliestReplyMs(line_, int(current_->frame.size()));
  const uint32_t began = ElapsedMs(firstByteTick_, writeTick_);
  if (!library_.CarriesLineTime(port_) || began >= uint32_t(earliest)) return false;
  // Bytes that came while the request was still on its way to the station
  // are no answer to it: a copy of an earlier reply, an echo, another
  // master. Whatever follows them is dropped before the next request.
  EndAttempt(MasterOutcome::kMismatch,
             "a reply began " + std::to_string(began) + " ms after the request was written, " +
                 "before the request could have reached the station (" + std::to_string(earliest) +
                 " ms at " + std::to_string(line_.bitRate) + " bit/s): " + GetHEXString(rx_));
  return true;
}

int ModbusMaster::QuietTimeoutMs() const {
  return current_ ? TimeoutOf(current_->request) : timeoutMs_;
}

void ModbusMaster::OnTimer() {
  timer_->Stop();
  switch (phase_) {
    case Phase::kGuard:
    case Phase::kSettle: {
      if (DrainArrived()) {
        lineDirty_ = true;
        Schedule(QuietTimeoutMs());
        return;
      }
      if (phase_ == Phase::kFailed) return;
      const int64_t need = phase_ == Phase::kSettle ? int64_t(SettleQuietNeededMs()) * 1000
                                                    : QuietNeededUs(current_->request);
      if (QuietForUs() < need) {
        ScheduleUs(need - QuietForUs());
        return;
      }
      Watch(false);
      if (phase_ == Phase::kSettle) {
        EndSettle();
      } else {
        Sent();
      }
      return;
    }
    case Phase::kHold:
      if (DrainArrived()) {
        lineDirty_ = true;
        if (held_.size() < kDrainLimit) {
          ScheduleUs(GuardUs());
          return;
        }
      }
      if (phase_ == Phase::kFailed) return;
      if (HoldLeftUs() > 0 && held_.size() < kDrainLimit) {
        ScheduleUs(HoldLeftUs());
        return;
      }
      EndHold();
      return;
    case Phase::kFailed: EndAttempt(failedOutcome_, failedProblem_); return;
    case Phase::kRtsLead: Send(); return;
    case Phase::kAwaitReply:
    case Phase::kReceiving:
      // Bytes may have come just as the time ran out (or their notice is
      // still on its way): they count.
      if (Collect()) {
        Received();
        return;
      }
      if (phase_ == Phase::kFailed) return;
      if (rx_.empty()) {
        const int timeout = TimeoutOf(current_->request);
        EndAttempt(MasterOutcome::kTimeout, "no reply within " + std::to_string(timeout) + " ms");
      } else {
        EndAttempt(MasterOutcome::kIncomplete,
                   "the reply stopped after " + std::to_string(rx_.size()) + " of " +
                       std::to_string(current_->expected) + " bytes: " + GetHEXString(rx_));
      }
      return;
    case Phase::kIdle: return;
  }
}

void ModbusMaster::Judge() {
  const MasterRequest& q = current_->request;
  const ByteFrame& f = rx_;
  const uint8_t function = uint8_t(q.function);
  if (!CheckCRC(f, int16_t(f.size()))) {
    EndAttempt(MasterOutcome::kCrcError, "CRC error in " + GetHEXString(f));
    return;
  }
  if (f[0] != q.address) {
    EndAttempt(MasterOutcome::kMismatch, "reply from station " + std::to_string(f[0]) +
                                             ", asked station " + std::to_string(q.address));
    return;
  }
  if (f[1] == (function | kExceptionBit)) {
    current_->result.exceptionCode = f[2];
    EndAttempt(MasterOutcome::kException,
               "exception " + Hex2(f[2]) + " (" + std::string(ExceptionMeaning(f[2])) + ")");
    return;
  }
  if (f[1] != function) {
    EndAttempt(MasterOutcome::kMismatch,
               "reply with function " + Hex2(f[1]) + ", asked " + Hex2(function));
    return;
  }
  std::vector<uint16_t> values;
  if (q.function == Function::kWriteSingle) {
    const uint16_t reg = uint16_t(f[2] << 8 | f[3]);
    const uint16_t value = uint16_t(f[4] << 8 | f[5]);
    if (reg != q.reg || value != q.countOrValue) {
      EndAttempt(MasterOutcome::kMismatch, "the write was echoed as register " + Hex4(reg) +
                                               " value " + Hex4(value) + ", sent register " +
                                               Hex4(q.reg) + " value " + Hex4(q.countOrValue));
      return;
    }
    values.push_back(value);
  } else {
    if (f[2] != 2 * q.countOrValue) {
      EndAttempt(MasterOutcome::kMismatch, "reply with " + std::to_string(f[2]) +
                                               " data bytes, asked " +
                                               std::to_string(2 * q.countOrValue));
      return;
    }
    for (int i = 0; i < q.countOrValue; ++i) {
      values.push_back(uint16_t(f[size_t(3 + 2 * i)] << 8 | f[size_t(4 + 2 * i)]));
    }
  }
  current_->result.registers = std::move(values);
  if (q.function == Function::kWriteSingle) {
    // The echo names the register and the value: a stale one of another
    // write has failed above, and one of the same write says the same.
    EndAttempt(MasterOutcome::kOk, {});
    return;
  }
  // Where the line refuses every stale reply, nothing can follow this one
  // that would tell against it.
  if (LineTellsRepliesApart()) {
    TakeReplyTime();
    EndAttempt(MasterOutcome::kOk, {});
    return;
  }
  Hold();
}

void ModbusMaster::Hold() {
  phase_ = Phase::kHold;
  held_.clear();
  lastActivityUs_ = lastByteUs_;
  // A stale reply may have ended before the true answer began: the hold
  // lasts until that answer's head would have come, at the soonest this
  // station has begun a reply, or, before it has answered, as long again
  // as this reply took to begin.
  const int64_t head = int64_t(std::ceil(LineTimeMs(line_, 3) * 1000 - 1e-6));
  const int64_t began = ElapsedUs(firstByteUs_, writeUs_);
  const uint64_t answerBy =
      quickestReplyUs_ >= 0
          ? writeUs_ + uint64_t(quickestReplyUs_ + head + GuardUs())
          : lastByteUs_ + uint64_t(began + GuardUs() + int64_t(kFirstHoldSlackMs) * 1000);
  holdUntilUs_ = std::max(lastByteUs_ + uint64_t(GuardUs()), answerBy);
  Watch(true);
  ScheduleUs(HoldLeftUs());
}

int64_t ModbusMaster::HoldLeftUs() const {
  return std::max(GuardUs() - QuietForUs(), ElapsedUs(holdUntilUs_, NowUs()));
}

void ModbusMaster::TakeReplyTime() {
  const int64_t began = ElapsedUs(firstByteUs_, writeUs_);
  quickestReplyUs_ = quickestReplyUs_ < 0 ? began : std::min(quickestReplyUs_, began);
  answered_.set(current_->request.address);
}

void ModbusMaster::EndHold() {
  timer_->Stop();
  Watch(false);
  const MasterRequest& q = current_->request;
  const int64_t began = ElapsedUs(firstByteUs_, writeUs_);
  const bool followed = HoldsAnswerHead(held_, q, &rx_);
  const bool slow = !followed && LateReplyMayBe(rx_, began);
  const bool withdrawn = followed || slow;
  Log(FrameDirection::kReceived, rx_, withdrawn ? MasterOutcome::kMismatch : MasterOutcome::kOk,
      lastByteTick_);
  const ByteFrame held = std::move(held_);
  held_.clear();
  if (!held.empty()) Log(FrameDirection::kUnexpected, held);
  if (!withdrawn) {
    TakeReplyTime();
    return EndAttempt(MasterOutcome::kOk, {}, true);
  }
  // The reply taken was stale: perhaps the late one of the last timeout.
  LearnLateness(rx_, firstByteTick_);
  ++counters_.doubtful;
  const std::string why =
      followed ? "another answer of its shape came right after it: " + GetHEXString(held)
               : "it began " + std::to_string(began / 1000) +
                     " ms after the request, where the station " + "answers from " +
                     std::to_string(quickestReplyUs_ / 1000) +
                     " ms, while a late reply of an earlier request may still come";
  EndAttempt(MasterOutcome::kMismatch, "doubtful reply " + GetHEXString(rx_) + ": " + why, true);
}

bool ModbusMaster::LateReplyMayBe(const ByteFrame& reply, int64_t began) const {
  if (quickestReplyUs_ < 0 || began <= quickestReplyUs_ + GuardUs()) return false;
  const uint32_t now = Now();
  // A late reply of the same request answers this one truly, as a retry's
  // does (step 7): only another request's can be taken for a wrong value.
  return std::any_of(unanswered_.begin(), unanswered_.end(), [&](const LateReply& u) {
    return u.request.address == current_->request.address &&
           !SameRequest(u.request, current_->request) &&
           ElapsedMs(now, u.since) <= uint32_t(kMostLatenessTimeouts * TimeoutOf(u.request)) &&
           HoldsAnswerHead(reply, u.request);
  });
}

void ModbusMaster::ForgetUnanswered() {
  // A reply later than the most lateness learned is no late reply.
  const uint32_t now = Now();
  std::erase_if(unanswered_, [&](const LateReply& u) {
    return ElapsedMs(now, u.since) > uint32_t(kMostLatenessTimeouts * TimeoutOf(u.request));
  });
}

void ModbusMaster::EndAttempt(MasterOutcome outcome, std::string problem, bool held) {
  timer_->Stop();
  Watch(false);
  const uint32_t now = Now();
  MasterResult& r = current_->result;
  r.outcome = outcome;
  r.problem = std::move(problem);
  r.reply = rx_;
  // A reply held answered at its last byte, not when the hold ended.
  r.responseMs = ElapsedMs(held ? lastByteTick_ : now, sentTick_);
  r.doubtful = held && outcome != MasterOutcome::kOk;
  if (outcome != MasterOutcome::kOk) r.registers.clear();
  if (!rx_.empty() && !held) {
    Log(FrameDirection::kReceived, rx_, outcome);
    lastActivityUs_ = lastByteUs_;
  }
  if (outcome == MasterOutcome::kIncomplete || outcome == MasterOutcome::kCrcError ||
      outcome == MasterOutcome::kMismatch) {
    // The rest of that reply, or further ones, may still be on their way.
    lineDirty_ = true;
  } else if (outcome == MasterOutcome::kTimeout) {
    // The reply may still come, late; see LateReplyFits.
    late_ = LateReply{current_->request, now};
    ForgetUnanswered();
    unanswered_.push_back(*late_);
  }

  switch (outcome) {
    case MasterOutcome::kOk:
    case MasterOutcome::kException:
      ++counters_.replies;
      if (outcome == MasterOutcome::kException) ++counters_.exceptions;
      counters_.lastResponseMs = r.responseMs;
      counters_.minResponseMs =
          counters_.replies == 1 ? r.responseMs : std::min(counters_.minResponseMs, r.responseMs);
      counters_.maxResponseMs = std::max(counters_.maxResponseMs, r.responseMs);
      counters_.totalResponseMs += r.responseMs;
      break;
    case MasterOutcome::kTimeout: ++counters_.timeouts; break;
    case MasterOutcome::kCrcError: ++counters_.crcErrors; break;
    case MasterOutcome::kMismatch: ++counters_.mismatches; break;
    case MasterOutcome::kIncomplete: ++counters_.incomplete; break;
    case MasterOutcome::kLineError: ++counters_.lineErrors; break;
    case MasterOutcome::kCancelled: break;
  }

  const bool retryable =
      outcome == MasterOutcome::kTimeout || outcome == MasterOutcome::kCrcError ||
      outcome == MasterOutcome::kMismatch || outcome == MasterOutcome::kIncomplete;
  const int retries = current_->request.retries >= 0 ? current_->request.retries : retries_;
  if (retryable && r.attempts <= retries) {
    Attempt();
    return;
  }
  Finish();
}

void ModbusMaster::Finish() {
  std::unique_ptr<Pending> done = std::move(current_);
  phase_ = Phase::kIdle;
  const bool lineGone = lineGone_;
  lineGone_ = false;
  finishing_ = true;
  if (done->done) done->done(done->result);
  emit Finished(done->result);
  // Behind a hung-up line nothing queued can be served. What the callbacks
  // submit meanwhile is not served either, but each on a turn of the event
  // loop of its own (Attempt), so that a caller that asks again at every
  // answer does not keep the loop from everything else.
  std::deque<std::unique_ptr<Pending>> behind;
  if (lineGone) behind.swap(queue_);
  for (std::unique_ptr<Pending>& p : behind) {
    p->result.outcome = MasterOutcome::kLineError;
    p->result.problem = kLineHungUp;
    ++counters_.lineErrors;
    if (p->done) p->done(p->result);
    emit Finished(p->result);
  }
  finishing_ = false;
  if (lineGone) {
    // A handler may let the event loop run (the window's box that says the
    // loss waits for its OK), and the master's owner may delete it
    // meanwhile: nothing of it is touched after that.
    const QPointer<ModbusMaster> alive(this);
    emit LineLost();
    if (!alive) return;
  }
  if (!current_ && !queue_.empty()) {
    StartNext();
  } else if (!current_) {
    emit Idle();
  }
}

}  // namespace kv27
