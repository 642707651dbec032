#include "testing/FaultLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "device/LineSettings.h"
#include "serial/posix/TermiosSpeed.h"

namespace kv27 {

namespace {

// A frame on the module's side that its head does not size ends after this
// silence: long, since kv27-sim paces its bytes and a loaded machine may
// stall it for a while inside a reply.
constexpr double kUnknownFrameSilenceMs = 100;

constexpr tcflag_t kCopiedFlags = CSIZE | CSTOPB | PARENB | PARODD;

// The length a reply announces by its head, or 0 while the head is not
// there yet or names no function of known shape.
size_t AnnouncedLength(const ByteFrame& in) {
  if (in.size() < 2) return 0;
  const uint8_t function = in[1];
  if (function & 0x80) return 5;
  if (function == 0x06) return 8;
  if (function == 0x03 || function == 0x04) return in.size() < 3 ? 0 : 5 + size_t(in[2]);
  return 0;
}

// Writes what it can of `bytes` to the non-blocking `fd`, waiting a little
// while its buffer is full; what a closed or full terminal will not take is
// lost, as on a line nobody listens to.
void WriteOut(int fd, const uint8_t* bytes, size_t n) {
  size_t done = 0;
  for (int tries = 0; done < n && tries < 20;) {
    const ssize_t w = ::write(fd, bytes + done, n - done);
    if (w > 0) {
      done += size_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return;
    ++tries;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 5);
  }
}

bool MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

const char* LineFaultName(LineFault fault) {
  switch (fault) {
    case LineFault::kNone: return "none";
    case LineFault::kDuplicate: return "duplicate";
    case LineFault::kLate: return "late";
    case LineFault::kGarbage: return "garbage";
    case LineFault::kBitFlip: return "bit flip";
    case LineFault::kDropByte: return "dropped byte";
    case LineFault::kPieces: return "pieces";
    case LineFault::kMixed: return "mixed";
    case LineFault::kDropReply: return "dropped reply";
  }
  return "?";
}

long FaultCounts::Faulted() const {
  long n = 0;
  for (const long f : faulted) n += f;
  return n;
}

FaultLine::~FaultLine() {
  Stop();
  if (module_ >= 0) ::close(module_);
  if (wake_ >= 0) ::close(wake_);
}

Result<void> FaultLine::Start(const std::string& moduleTerminal, int com, const FaultPlan& plan) {
  const auto fail = [](const std::string& what) {
    return Problem{what + ": " + std::strerror(errno)};
  };
  if (!tool_.Open(com)) return fail("the tool's pty");
  // Raw from the start: a tool that puts back on close the settings it
  // found leaves a raw terminal, so that replies arriving between two
  // programs' runs are neither echoed nor translated.
  if (!MakeRaw(tool_.slave)) return fail("tcsetattr on the tool's pty");
  module_ = ::open(moduleTerminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (module_ < 0) return fail("open " + moduleTerminal);
  // Raw as any serial program makes its port; the rate and the stop bits
  // stay until the tool's are copied.
  if (!MakeRaw(module_)) return fail("tcsetattr on " + moduleTerminal);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) return fail("eventfd");
  termios t{};
  if (tcgetattr(tool_.slave, &t) != 0) return fail("tcgetattr on the tool's pty");
  lastSettings_ = {uint32_t(cfgetospeed(&t)), uint32_t(t.c_cflag & kCopiedFlags)};
  plan_ = plan;
  random_.seed(plan.seed);
  thread_ = std::thread([this] { Run(); });
  return {};
}

void FaultLine::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = ::write(wake_, &one, sizeof one);
  thread_.join();
}

void FaultLine::SetPlan(const FaultPlan& plan) {
  std::lock_guard lock(mutex_);
  plan_ = plan;
}

FaultCounts FaultLine::Counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

double FaultLine::NowMs() const {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double FaultLine::CharMs() const {
  termios t{};
  LineFormat line;
  if (tcgetattr(tool_.slave, &t) == 0) {
    const int32_t rate = RateOfTermiosSpeed(cfgetospeed(&t));
    if (rate > 0) line.bitRate = rate;
    line.stopBits = (t.c_cflag & CSTOPB) ? StopBits::kTwo : StopBits::kOne;
    line.parity = (t.c_cflag & PARODD)   ? Parity::kOdd
                  : (t.c_cflag & PARENB) ? Parity::kEven
                                         : Parity::kNone;
  }
  return CharTimeMs(line);
}

void FaultLine::Run() {
  while (!stop_) {
    const double wakeAt = NextWakeMs();
    int timeout = -1;
    if (wakeAt >= 0) timeout = std::max(0, int(std::ceil(wakeAt - NowMs())));
    pollfd fds[3] = {
        {tool_.master, POLLIN, 0}, {moduleGone_ ? -1 : module_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 3, timeout) < 0 && errno != EINTR) return;
    if (stop_) return;
    if (fds[0].revents & POLLIN) FromTool();
    if (fds[1].revents & POLLIN) {
      FromModule(NowMs());
    } else if (fds[1].revents & (POLLHUP | POLLERR)) {
      // Polled on, a hung-up terminal would wake the loop for ever.
      moduleGone_ = true;
    }
    const double now = NowMs();
    // A frame of unknown shape ends at a silence.
    if (!in_.empty() && now - lastInMs_ >= kUnknownFrameSilenceMs) TakeFrame(in_.size(), now);
    SendDue(now);
  }
}

double FaultLine::NextWakeMs() const {
  double at = -1;
  const auto earliest = [&](double t) { at = at < 0 ? t : std::min(at, t); };
  if (!in_.empty()) earliest(lastInMs_ + kUnknownFrameSilenceMs);
  if (!sending_.bytes.empty()) {
    earliest(sendingStartMs_ + sending_.bytes[sendingNext_].first);
  } else {
    for (const Block& b : pending_) earliest(std::max(b.wantedMs, lineFreeMs_));
  }
  return at;
}

void FaultLine::CopySettings() {
  termios tool{};
  if (tcgetattr(tool_.slave, &tool) != 0) return;
  const std::pair<uint32_t, uint32_t> now{uint32_t(cfgetospeed(&tool)),
                                          uint32_t(tool.c_cflag & kCopiedFlags)};
  if (now == lastSettings_) return;
  termios module{};
  if (tcgetattr(module_, &module) != 0) return;
  module.c_cflag = (module.c_cflag & ~kCopiedFlags) | (tool.c_cflag & kCopiedFlags);
  cfsetispeed(&module, cfgetospeed(&tool));
  cfsetospeed(&module, cfgetospeed(&tool));
  if (tcsetattr(module_, TCSANOW, &module) != 0) return;
  lastSettings_ = now;
  std::lock_guard lock(mutex_);
  ++counts_.settingsCopies;
}

void FaultLine::FromTool() {
  uint8_t buf[512];
  const ssize_t n = ::read(tool_.master, buf, sizeof buf);
  if (n <= 0) return;
  CopySettings();
  WriteOut(module_, buf, size_t(n));
  std::lock_guard lock(mutex_);
  ++counts_.requests;
}

void FaultLine::FromModule(double now) {
  uint8_t buf[512];
  const ssize_t n = ::read(module_, buf, sizeof buf);
  if (n <= 0) return;
  in_.insert(in_.end(), buf, buf + n);
  lastInMs_ = now;
  // Several frames may have come in one read.
  for (size_t length = AnnouncedLength(in_); length > 0 && in_.size() >= length;
       length = AnnouncedLength(in_)) {
    TakeFrame(length, now);
  }
}

void FaultLine::TakeFrame(size_t length, double now) {
  ByteFrame frame(in_.begin(), in_.begin() + std::ptrdiff_t(length));
  in_.erase(in_.begin(), in_.begin() + std::ptrdiff_t(length));
  Fault(std::move(frame), now);
}

FaultLine::Block FaultLine::Paced(const ByteFrame& bytes, double wantedMs, size_t pauseBefore,
                                  double pauseMs) const {
  const double c = CharMs();
  Block b{wantedMs, {}};
  for (size_t i = 0; i < bytes.size(); ++i) {
    b.bytes.emplace_back(double(i + 1) * c + (i >= pauseBefore ? pauseMs : 0.0), bytes[i]);
  }
  return b;
}

void FaultLine::Fault(ByteFrame frame, double now) {
  FaultPlan plan;
  {
    std::lock_guard lock(mutex_);
    plan = plan_;
    ++counts_.replies;
  }
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, std::max(lo, hi))(random_);
  };
  const auto pick = [&](size_t n) {
    return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(random_));
  };
  LineFault kind = LineFault::kNone;
  if (plan.fault != LineFault::kNone && !frame.empty() && uniform(0, 1) < plan.probability) {
    kind = plan.fault;
    if (kind == LineFault::kMixed) kind = LineFault(1 + pick(size_t(LineFault::kPieces)));
  }
  // Pieces need two bytes at least to be split.
  if (kind == LineFault::kPieces && frame.size() < 2) kind = LineFault::kNone;
  if (kind != LineFault::kNone) {
    std::lock_guard lock(mutex_);
    ++counts_.faulted[size_t(kind)];
  }
  size_t pauseBefore = frame.size();
  double pauseMs = 0, wanted = now;
  switch (kind) {
    case LineFault::kNone:
    case LineFault::kMixed: break;
    case LineFault::kDuplicate: {
      // The copy is a block of its own, due after the reply has gone.
      const Block first = Paced(frame, now, frame.size(), 0);
      pending_.push_back(first);
      const double copyAt = std::max(now, lineFreeMs_) + first.bytes.back().first +
                            uniform(plan.duplicateMinMs, plan.duplicateMaxMs);
      pending_.push_back(Paced(frame, copyAt, frame.size(), 0));
      return;
    }
    case LineFault::kLate: wanted = now + uniform(plan.lateMinMs, plan.lateMaxMs); break;
    case LineFault::kGarbage: {
      ByteFrame junk(1 + pick(size_t(std::max(1, plan.garbageMaxBytes))));
      for (uint8_t& b : junk) b = uint8_t(pick(256));
      if (pick(2) == 0) {
        frame.insert(frame.begin(), junk.begin(), junk.end());
      } else {
        frame.insert(frame.end(), junk.begin(), junk.end());
      }
      break;
    }
    case LineFault::kBitFlip: frame[pick(frame.size())] ^= uint8_t(1u << pick(8)); break;
    case LineFault::kDropByte:
      frame.erase(frame.begin() + std::ptrdiff_t(pick(frame.size())));
      break;
    case LineFault::kDropReply: frame.clear(); break;
    case LineFault::kPieces:
      pauseBefore = 1 + pick(frame.size() - 1);
      pauseMs =
          plan.piecePausesMs.empty() ? 0 : plan.piecePausesMs[pick(plan.piecePausesMs.size())];
      break;
  }
  if (!frame.empty()) pending_.push_back(Paced(frame, wanted, pauseBefore, pauseMs));
}

void FaultLine::SendDue(double now) {
  for (;;) {
    if (sending_.bytes.empty()) {
      // The next block to start is the one wanted first.
      const auto next =
          std::min_element(pending_.begin(), pending_.end(),
                           [](const Block& a, const Block& b) { return a.wantedMs < b.wantedMs; });
      if (next == pending_.end() || std::max(next->wantedMs, lineFreeMs_) > now) return;
      sending_ = std::move(*next);
      pending_.erase(next);
      sendingStartMs_ = std::max(sending_.wantedMs, lineFreeMs_);
      sendingNext_ = 0;
    }
    ByteFrame due;
    while (sendingNext_ < sending_.bytes.size() &&
           sendingStartMs_ + sending_.bytes[sendingNext_].first <= now) {
      due.push_back(sending_.bytes[sendingNext_++].second);
    }
    if (!due.empty()) WriteOut(tool_.master, due.data(), due.size());
    if (sendingNext_ < sending_.bytes.size()) return;
    lineFreeMs_ = sendingStartMs_ + sending_.bytes.back().first;
    sending_ = Block{};
  }
}

}  // namespace kv27
