#include "sim/PtyModule.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "codec/HexText.h"
#include "serial/posix/TermiosSpeed.h"

namespace kv27 {

namespace {

// "9600 8N1" for a terminal's settings, as the module understands them.
std::string Describe(const termios& t) {
  const tcflag_t c = t.c_cflag;
  const char* parity = (c & PARODD) ? "O" : (c & PARENB) ? "E" : "N";
  const int bits = (c & CSIZE) == CS8 ? 8 : (c & CSIZE) == CS7 ? 7 : (c & CSIZE) == CS6 ? 6 : 5;
  return std::to_string(RateOfTermiosSpeed(cfgetospeed(&t))) + " " + std::to_string(bits) + parity +
         ((c & CSTOPB) ? "2" : "1");
}

// A descriptor closed when it goes out of scope.
struct ClosedAtEnd {
  int fd;
  ~ClosedAtEnd() { ::close(fd); }
};

}  // namespace

bool TerminalMatches(const termios& t, const kv27::LineFormat& line) {
  using kv27::Parity;
  const auto speed = TermiosSpeedOf(line.bitRate);
  if (!speed || cfgetospeed(&t) != *speed) return false;
  if ((t.c_cflag & CSIZE) != CS8) return false;
  if (bool(t.c_cflag & CSTOPB) != (line.stopBits != kv27::StopBits::kOne)) return false;
  const bool odd = t.c_cflag & PARODD;
  if (t.c_cflag & PARENB) {
    // A real terminal keeps the whole parity setting.
    return line.parity == (odd ? Parity::kOdd : Parity::kEven);
  }
  // A pty clears PARENB: only odd can still be seen.
  return odd == (line.parity == Parity::kOdd);
}

PtyModule::PtyModule(const SimOptions& options) : options_(options), model_(options.seed) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  startNs_ = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double PtyModule::NowMs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec - startNs_) / 1e6;
}

Result<std::unique_ptr<PtyModule>> PtyModule::Open(const SimOptions& options) {
  std::unique_ptr<PtyModule> m(new PtyModule(options));
  if (!m->model_.Configure(options.line, options.address)) {
    return Problem{"invalid line settings or address"};
  }
  SetUpReadings(m->model_, options);
  const auto fail = [](const std::string& what) {
    return Problem{what + ": " + std::strerror(errno)};
  };
  m->master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m->master_ < 0) return fail("posix_openpt");
  if (grantpt(m->master_) != 0 || unlockpt(m->master_) != 0) return fail("unlockpt");
  const char* name = ptsname(m->master_);
  if (!name) return fail("ptsname");
  m->terminalPath_ = name;
  // The terminal side is opened only to set it up; its settings stay with
  // the pseudo-terminal while the master side is open.
  const int terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return fail("open " + m->terminalPath_);
  const ClosedAtEnd closer{terminal};

  termios t{};
  if (tcgetattr(terminal, &t) != 0) return fail("tcgetattr");
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~tcflag_t(CSTOPB | PARENB | PARODD);
  if (options.line.stopBits != kv27::StopBits::kOne) t.c_cflag |= CSTOPB;
  if (options.line.parity != kv27::Parity::kNone) t.c_cflag |= PARENB;
  if (options.line.parity == kv27::Parity::kOdd) t.c_cflag |= PARODD;
  const auto speed = TermiosSpeedOf(options.line.bitRate);
  if (!speed)
    return Problem{"no serial port runs " + std::to_string(options.line.bitRate) + " bit/s"};
  cfsetispeed(&t, *speed);
  cfsetospeed(&t, *speed);
  if (tcsetattr(terminal, TCSANOW, &t) != 0) return fail("tcsetattr");
  const int flags = fcntl(m->master_, F_GETFL);
  if (flags < 0 || fcntl(m->master_, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");

  if (!options.link.empty()) {
    struct stat st {};
    if (lstat(options.link.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode))
        return Problem{options.link + ": exists and is not a symbolic link"};
      // A link left behind by a run that was killed.
      if (unlink(options.link.c_str()) != 0) return fail("unlink " + options.link);
    }
    if (symlink(name, options.link.c_str()) != 0) return fail("symlink " + options.link);
    m->linked_ = true;
  }
  return m;
}

PtyModule::~PtyModule() {
  if (linked_) {
    char target[4096];
    const ssize_t n = readlink(options_.link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, size_t(n)) == terminalPath_) unlink(options_.link.c_str());
  }
  if (master_ >= 0) ::close(master_);
}

void PtyModule::Log(const char* what, const ByteFrame& bytes) const {
  if (!options_.verbose) return;
  std::fprintf(stderr, "%10.3f %s %s\n", NowMs(), what, GetHEXString(bytes).c_str());
}

void PtyModule::Unplug() {
  out_.clear();
  replies_.clear();
  received_.clear();
  framer_.Reset();
}

void PtyModule::LogHeld() const {
  if (!options_.verbose) return;
  std::string line = "kv27-sim: ID " + std::to_string(model_.HardwareId()) + " holds";
  for (uint32_t reg = 0; reg <= 0xFFFF; ++reg) {
    const auto v = model_.Read(Kv27Model::Table::kHolding, uint16_t(reg), uint32_t(NowMs()));
    if (!v) continue;
    char field[16];
    std::snprintf(field, sizeof field, " %04X=%04X", unsigned(reg), unsigned(*v));
    line += field;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

void PtyModule::PlugSignal(int signal) {
  if (signal == SIGUSR1 || signal == SIGUSR2) LogHeld();
  if (signal == SIGUSR1) {
    connected_ = !connected_;
    if (!connected_) Unplug();
  } else if (signal == SIGUSR2) {
    // Another module, as delivered, in the place of the one there: the
    // slave keeps its reference to model_, which now holds the new one.
    Unplug();
    ++replaced_;
    const uint16_t id = uint16_t(model_.HardwareId() + 1);
    model_ = Kv27Model(options_.seed + uint32_t(replaced_));
    model_.Configure(options_.line, options_.address);
    SetUpReadings(model_, options_);
    model_.SetHardwareId(id);
    connected_ = true;
  } else {
    return;
  }
  if (connected_) {
    std::printf("kv27-sim: connected, ID %u\n", unsigned(model_.HardwareId()));
  } else {
    std::printf("kv27-sim: disconnected\n");
  }
  std::fflush(stdout);
}

namespace {

// epoll_wait for at most `ms` (fractions kept; negative: for ever). A
// reply falls due to the microsecond, as a module's UART sends it, not at
// the next whole millisecond; a kernel without epoll_pwait2 (before 5.11)
// waits whole milliseconds, rounded up.
int WaitFor(int poller, epoll_event* events, int most, double ms) {
  static bool fine = true;
  if (fine) {
    timespec wait{};
    if (ms >= 0) {
      const auto ns = int64_t(std::ceil(ms * 1e6));
      wait.tv_sec = time_t(ns / 1000000000);
      wait.tv_nsec = long(ns % 1000000000);
    }
    const int ready = ::epoll_pwait2(poller, events, most, ms < 0 ? nullptr : &wait, nullptr);
    if (ready >= 0 || errno != ENOSYS) return ready;
    fine = false;
  }
  return ::epoll_wait(poller, events, most, ms < 0 ? -1 : std::max(0, int(std::ceil(ms))));
}

}  // namespace

int PtyModule::Run(int stopFd, int plugFd) {
  const int poller = ::epoll_create1(EPOLL_CLOEXEC);
  if (poller < 0) {
    std::perror("kv27-sim: epoll_create1");
    return 1;
  }
  const ClosedAtEnd closer{poller};
  const auto watch = [poller](int fd, uint32_t events) {
    epoll_event e{};
    e.events = events;
    e.data.fd = fd;
    return fd < 0 || ::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &e) == 0;
  };
  if (!watch(master_, EPOLLIN | EPOLLET) || !watch(stopFd, EPOLLIN) || !watch(plugFd, EPOLLIN)) {
    std::perror("kv27-sim: epoll_ctl");
    return 1;
  }
  for (;;) {
    // Sleep until a byte comes, a frame's silence runs out or a reply byte
    // falls due; with nothing pending, until a byte comes.
    double wakeAt = -1;
    if (const auto d = framer_.Deadline()) wakeAt = *d;
    if (!received_.empty()) {
      wakeAt = wakeAt < 0 ? received_.front().dueMs : std::min(wakeAt, received_.front().dueMs);
    }
    if (!out_.empty())
      wakeAt = wakeAt < 0 ? out_.front().dueMs : std::min(wakeAt, out_.front().dueMs);
    epoll_event events[3];
    const int ready = WaitFor(poller, events, 3, wakeAt < 0 ? -1 : std::max(0.0, wakeAt - NowMs()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("kv27-sim: epoll_wait");
      return 1;
    }
    bool stop = false, plug = false, line = false;
    for (int i = 0; i < ready; ++i) {
      stop = stop || events[i].data.fd == stopFd;
      plug = plug || events[i].data.fd == plugFd;
      line = line || events[i].data.fd == master_;
    }
    if (stop) return 0;
    if (plug) {
      signalfd_siginfo info{};
      if (::read(plugFd, &info, sizeof info) == ssize_t(sizeof info))
        PlugSignal(int(info.ssi_signo));
    }
    // Bytes, or the hang-up of the last program that had the terminal
    // open: told once each, so that no hang-up makes the loop spin.
    if (line) Receive(NowMs());
    TakeReceived(NowMs());
    if (received_.empty()) {
      if (auto frame = framer_.Expire(NowMs())) Handle(*frame);
    }
    SendDue(NowMs());
  }
}

void PtyModule::Receive(double now) {
  uint8_t buf[512];
  for (;;) {
    // EAGAIN: all has been read; EIO: no program has the terminal open.
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A disconnected module hears nothing: the bytes go nowhere.
    if (connected_) Heard(buf, size_t(n), now);
  }
}

void PtyModule::Heard(const uint8_t* buf, size_t n, double now) {
  const kv27::LineFormat line = model_.ActiveLine();
  const double c = CharTimeMs(line);
  framer_.SetTiming(c, FrameGapMs(line));
  // The bytes came at once, but on a line each takes a character time: the
  // module has a byte only when it has crossed the line, so a request is
  // whole its line time after it was written, and no reply begins sooner.
  inFreeAt_ = std::max(inFreeAt_, now);
  for (size_t i = 0; i < n; ++i) {
    inFreeAt_ += c;
    received_.push_back({inFreeAt_, buf[i]});
  }
  TakeReceived(now);
}

void PtyModule::TakeReceived(double now) {
  size_t taken = 0;
  for (; taken < received_.size() && received_[taken].dueMs <= now; ++taken) {
    for (const auto& frame : framer_.Push(received_[taken].byte, received_[taken].dueMs)) {
      Handle(frame);
    }
  }
  received_.erase(received_.begin(), received_.begin() + std::ptrdiff_t(taken));
}

void PtyModule::Handle(const RtuFramer::Frame& frame) {
  termios t{};
  // The master side tells the terminal side's settings.
  if (tcgetattr(master_, &t) != 0) return;
  const kv27::LineFormat line = model_.ActiveLine();
  if (!TerminalMatches(t, line)) {
    if (options_.verbose) {
      std::fprintf(stderr, "%10.3f ignored (line %s, module %s): %s\n", NowMs(),
                   Describe(t).c_str(), kv27::LineText(line).c_str(),
                   GetHEXString(frame.bytes).c_str());
    }
    return;
  }
  Log("<-", frame.bytes);
  const double now = NowMs();
  const auto reply = slave_.Answer(frame.bytes, uint32_t(int64_t(now)));
  if (!reply) {
    if (options_.verbose) std::fprintf(stderr, "%10.3f    (no reply)\n", NowMs());
    return;
  }
  // The reply goes out at the rate it was asked at, even when it was a
  // restart that changes the rate.
  const double c = CharTimeMs(line);
  const double start =
      std::max(now + options_.turnaroundMs + model_.faults().extraDelayMs, outFreeAt_);
  for (size_t i = 0; i < reply->size(); ++i) {
    out_.push_back({start + double(i + 1) * c, (*reply)[i], i + 1 == reply->size()});
  }
  outFreeAt_ = start + double(reply->size()) * c;
  if (!reply->empty()) replies_.push_back({*reply});
}

void PtyModule::SendDue(double now) {
  size_t due = 0;
  while (due < out_.size() && out_[due].dueMs <= now) ++due;
  if (due == 0) return;
  uint8_t buf[512];
  const size_t n = std::min(due, sizeof buf);
  for (size_t i = 0; i < n; ++i) buf[i] = out_[i].byte;
  const ssize_t w = ::write(master_, buf, n);
  // Bytes the terminal will not take (nobody reads it, its buffer is full)
  // are lost, as on a line nobody listens to.
  const size_t taken = w > 0 ? size_t(w) : 0;
  for (size_t i = 0; i < n && !replies_.empty(); ++i) {
    if (i >= taken) replies_.front().lostBytes = true;
    if (!out_[i].endsReply) continue;
    if (replies_.front().lostBytes) {
      if (options_.verbose) {
        std::fprintf(stderr,
                     "%10.3f    (reply cut short: the terminal did not take all of it) %s\n",
                     NowMs(), GetHEXString(replies_.front().bytes).c_str());
      }
    } else {
      Log("->", replies_.front().bytes);
    }
    replies_.pop_front();
  }
  out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(n));
}

}  // namespace kv27
