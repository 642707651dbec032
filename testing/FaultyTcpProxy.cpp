#include "testing/FaultyTcpProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "codec/MbapFrame.h"
#include "serial/SerialLibrary.h"
#include "serial/network/TcpConnect.h"

namespace kv27 {

namespace {

// A frame that its head does not size ends after this silence: long, since
// kv27-sim may be stalled for a while on a loaded machine inside a reply.
constexpr double kUnknownFrameSilenceMs = 100;
// The module is on this machine: a connect that takes longer has failed.
constexpr int kConnectTimeoutMs = 5000;
// A copy sent later than this past its moment is withheld: on a loaded
// machine the thread may wake late, and a copy planned 4.9 ms after its
// reply must not leave after the tool's guard has ended.
constexpr double kCopySlackMs = 0.25;

// The length an RTU reply announces by its head, or 0 while the head is not
// there yet or names no function of known shape.
size_t RtuReplyLength(const ByteFrame& in) {
  if (in.size() < 2) return 0;
  const uint8_t function = in[1];
  if (function & 0x80) return 5;
  if (function == 0x06) return 8;
  if (function == 0x03 || function == 0x04) return in.size() < 3 ? 0 : 5 + size_t(in[2]);
  return 0;
}

// The length a Modbus TCP frame announces by its header, or 0 while the
// header is not there yet or holds a length no frame has.
size_t MbapFrameLength(const ByteFrame& in) {
  if (in.size() < 6) return 0;
  const int length = (in[4] << 8) | in[5];
  if (length < 2 || length > kMbapMaxLengthField) return 0;
  return 6 + size_t(length);
}

// Writes all of `bytes` to the non-blocking socket `fd`, waiting a little
// while its buffer is full; what a closed or stuck peer will not take is
// lost, as on a network nobody listens to.
void WriteOut(int fd, const uint8_t* bytes, size_t n) {
  size_t done = 0;
  for (int tries = 0; done < n && tries < 20;) {
    const ssize_t w = ::send(fd, bytes + done, n - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w > 0) {
      done += size_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
    ++tries;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 5);
  }
}

}  // namespace

const char* TcpFaultName(TcpFault fault) {
  switch (fault) {
    case TcpFault::kNone: return "none";
    case TcpFault::kDuplicate: return "duplicate";
    case TcpFault::kLate: return "late";
    case TcpFault::kGarbage: return "garbage";
    case TcpFault::kPieces: return "pieces";
    case TcpFault::kWrongTransaction: return "wrong transaction";
    case TcpFault::kMixed: return "mixed";
  }
  return "?";
}

long TcpFaultCounts::Faulted() const {
  long n = 0;
  for (const long f : faulted) n += f;
  return n;
}

FaultyTcpProxy::~FaultyTcpProxy() {
  Stop();
  for (Session& s : sessions_) Close(s);
  if (listener_ >= 0) ::close(listener_);
  if (wake_ >= 0) ::close(wake_);
}

Result<void> FaultyTcpProxy::Start(const std::string& moduleUrl, const TcpFaultPlan& plan) {
  const auto fail = [](const std::string& what) {
    return Problem{what + ": " + std::strerror(errno)};
  };
  const Result<NetworkAddress> address = ParseNetworkAddress(moduleUrl);
  if (!address) return address.problem();
  module_ = *address;
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return fail("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never another address
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return fail("bind");
  if (::listen(listener_, 16) != 0) return fail("listen");
  socklen_t len = sizeof a;
  if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return fail("getsockname");
  port_ = ntohs(a.sin_port);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) return fail("eventfd");
  plan_ = plan;
  random_.seed(plan.seed);
  thread_ = std::thread([this] { Run(); });
  return {};
}

void FaultyTcpProxy::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = ::write(wake_, &one, sizeof one);
  thread_.join();
}

std::string FaultyTcpProxy::Url() const {
  NetworkAddress own{module_.kind, "127.0.0.1", port_};
  return own.Text();
}

void FaultyTcpProxy::SetPlan(const TcpFaultPlan& plan) {
  std::lock_guard lock(mutex_);
  plan_ = plan;
}

TcpFaultCounts FaultyTcpProxy::Counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

bool FaultyTcpProxy::Idle() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

double FaultyTcpProxy::NowMs() const {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void FaultyTcpProxy::Run() {
  std::vector<pollfd> fds;
  while (!stop_) {
    // To the microsecond: a copy due 4.9 ms after its reply must not leave
    // at 5.9 ms.
    const double wakeAt = NextWakeMs();
    timespec wait{};
    if (wakeAt >= 0) {
      const double us = std::max(0.0, std::ceil((wakeAt - NowMs()) * 1000.0));
      wait.tv_sec = time_t(us / 1e6);
      wait.tv_nsec = long(std::fmod(us, 1e6) * 1000.0);
    }
    fds.assign({{wake_, POLLIN, 0}, {listener_, POLLIN, 0}});
    for (const Session& s : sessions_) {
      fds.push_back({s.tool, POLLIN, 0});
      fds.push_back({s.module, POLLIN, 0});
    }
    if (::ppoll(fds.data(), nfds_t(fds.size()), wakeAt >= 0 ? &wait : nullptr, nullptr) < 0 &&
        errno != EINTR) {
      return;
    }
    if (stop_) return;
    const double now = NowMs();
    for (size_t i = 0; i < sessions_.size(); ++i) {
      Session& s = sessions_[i];
      const short toolEvents = fds[2 + 2 * i].revents, moduleEvents = fds[3 + 2 * i].revents;
      if (toolEvents & (POLLIN | POLLHUP | POLLERR)) FromTool(s);
      if (s.tool >= 0 && (moduleEvents & (POLLIN | POLLHUP | POLLERR))) FromModule(s, now);
      // A frame of unknown shape ends at a silence.
      if (s.tool >= 0 && !s.in.empty() && now - s.lastInMs >= kUnknownFrameSilenceMs) {
        TakeFrame(s, s.in.size(), now);
      }
      if (s.tool >= 0) SendDue(s, now);
    }
    std::erase_if(sessions_, [](const Session& s) { return s.tool < 0; });
    if (fds[1].revents & POLLIN) Accept();
    Publish();
  }
}

double FaultyTcpProxy::NextWakeMs() const {
  double at = -1;
  const auto earliest = [&](double t) { at = at < 0 ? t : std::min(at, t); };
  for (const Session& s : sessions_) {
    if (!s.in.empty()) earliest(s.lastInMs + kUnknownFrameSilenceMs);
    for (const Block& b : s.pending) earliest(b.dueMs);
  }
  return at;
}

void FaultyTcpProxy::Publish() {
  bool idle = true;
  for (const Session& s : sessions_) idle = idle && s.in.empty() && s.pending.empty();
  std::lock_guard lock(mutex_);
  idle_ = idle;
}

void FaultyTcpProxy::Accept() {
  for (;;) {
    const int tool = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (tool < 0) return;
    const TcpConnection onward = ConnectTcp(module_.host, module_.port, kConnectTimeoutMs);
    if (onward.result != kSioOk) {
      // No module behind the proxy: the tool sees its connection end.
      ::close(tool);
      continue;
    }
    const int one = 1;
    ::setsockopt(tool, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Session s;
    s.tool = tool;
    s.module = onward.fd;
    sessions_.push_back(std::move(s));
    std::lock_guard lock(mutex_);
    ++counts_.connections;
  }
}

void FaultyTcpProxy::Close(Session& s) {
  if (s.tool >= 0) ::close(s.tool);
  if (s.module >= 0) ::close(s.module);
  s.tool = s.module = -1;
  s.pending.clear();
  s.in.clear();
}

void FaultyTcpProxy::FromTool(Session& s) {
  uint8_t buf[512];
  const ssize_t n = ::recv(s.tool, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    // The tool has gone; what was held for it goes nowhere.
    Close(s);
    return;
  }
  WriteOut(s.module, buf, size_t(n));
  // What was due before this request came and has not gone yet is late by
  // the proxy's own fault (a stalled thread), not by the plan: sent now it
  // would follow the request, which no fault of the plan does. It goes
  // nowhere, and is counted.
  const double now = NowMs();
  const auto overdue = std::stable_partition(s.pending.begin(), s.pending.end(),
                                             [&](const Block& b) { return b.dueMs > now; });
  const long withheld = long(s.pending.end() - overdue);
  s.pending.erase(overdue, s.pending.end());
  std::lock_guard lock(mutex_);
  ++counts_.requests;
  counts_.withheld += withheld;
}

void FaultyTcpProxy::FromModule(Session& s, double now) {
  uint8_t buf[512];
  const ssize_t n = ::recv(s.module, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    // The module hung up: so does the tool's connection, as a gateway's would.
    Close(s);
    return;
  }
  s.in.insert(s.in.end(), buf, buf + n);
  s.lastInMs = now;
  // Several frames may have come in one read.
  for (size_t length = FrameLength(s.in); length > 0 && s.in.size() >= length;
       length = FrameLength(s.in)) {
    TakeFrame(s, length, now);
  }
}

size_t FaultyTcpProxy::FrameLength(const ByteFrame& in) const {
  return module_.kind == NetworkKind::kModbusTcp ? MbapFrameLength(in) : RtuReplyLength(in);
}

void FaultyTcpProxy::TakeFrame(Session& s, size_t length, double now) {
  ByteFrame frame(s.in.begin(), s.in.begin() + std::ptrdiff_t(length));
  s.in.erase(s.in.begin(), s.in.begin() + std::ptrdiff_t(length));
  Fault(s, std::move(frame), now);
}

void FaultyTcpProxy::Fault(Session& s, ByteFrame frame, double now) {
  TcpFaultPlan plan;
  {
    std::lock_guard lock(mutex_);
    plan = plan_;
    ++counts_.replies;
  }
  const bool modbusTcp = module_.kind == NetworkKind::kModbusTcp;
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, std::max(lo, hi))(random_);
  };
  const auto pick = [&](size_t n) {
    return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(random_));
  };
  TcpFault kind = TcpFault::kNone;
  if (plan.fault != TcpFault::kNone && !frame.empty() && uniform(0, 1) < plan.probability) {
    kind = plan.fault;
    if (kind == TcpFault::kMixed) {
      const size_t kinds = size_t(modbusTcp ? TcpFault::kWrongTransaction : TcpFault::kPieces);
      kind = TcpFault(1 + pick(kinds));
    }
  }
  // A transaction identifier is in a Modbus TCP frame only; pieces need two
  // bytes at least to be split.
  if (kind == TcpFault::kWrongTransaction && (!modbusTcp || frame.size() < kMbapHeaderLength)) {
    kind = TcpFault::kNone;
  }
  if (kind == TcpFault::kPieces && frame.size() < 2) kind = TcpFault::kNone;
  if (kind != TcpFault::kNone) {
    std::lock_guard lock(mutex_);
    ++counts_.faulted[size_t(kind)];
  }
  switch (kind) {
    case TcpFault::kNone:
    case TcpFault::kMixed: break;
    case TcpFault::kDuplicate:
      s.pending.push_back({now, frame});
      s.pending.push_back(
          {now + uniform(plan.duplicateMinMs, plan.duplicateMaxMs), std::move(frame), true});
      return;
    case TcpFault::kLate:
      s.pending.push_back({now + uniform(plan.lateMinMs, plan.lateMaxMs), std::move(frame)});
      return;
    case TcpFault::kGarbage: {
      ByteFrame junk(1 + pick(size_t(std::max(1, plan.garbageMaxBytes))));
      for (uint8_t& b : junk) b = uint8_t(pick(256));
      frame.insert(pick(2) == 0 ? frame.begin() : frame.end(), junk.begin(), junk.end());
      break;
    }
    case TcpFault::kPieces: {
      const size_t cut = 1 + pick(frame.size() - 1);
      s.pending.push_back({now, ByteFrame(frame.begin(), frame.begin() + std::ptrdiff_t(cut))});
      s.pending.push_back({now + uniform(plan.pieceMinMs, plan.pieceMaxMs),
                           ByteFrame(frame.begin() + std::ptrdiff_t(cut), frame.end())});
      return;
    }
    case TcpFault::kWrongTransaction: {
      const uint16_t own = uint16_t((frame[0] << 8) | frame[1]);
      uint16_t other = own;
      switch (pick(3)) {
        case 0: other = uint16_t(own - 1); break;
        case 1: other = uint16_t(own + 1); break;
        default:
          while (other == own) other = uint16_t(pick(65536));
      }
      frame[0] = uint8_t(other >> 8);
      frame[1] = uint8_t(other);
      break;
    }
  }
  s.pending.push_back({now, std::move(frame)});
}

void FaultyTcpProxy::SendDue(Session& s, double now) {
  // A request that came since the wait ended is taken first, so that what
  // it makes overdue is withheld rather than sent after it.
  uint8_t peek;
  while (!s.pending.empty() && ::recv(s.tool, &peek, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
    FromTool(s);
    if (s.tool < 0) return;
  }
  // In due order; blocks due at the same moment in the order they were made.
  std::stable_sort(s.pending.begin(), s.pending.end(),
                   [](const Block& a, const Block& b) { return a.dueMs < b.dueMs; });
  size_t sent = 0;
  long withheld = 0;
  while (sent < s.pending.size() && s.pending[sent].dueMs <= now) {
    const Block& b = s.pending[sent++];
    if (b.onTimeOnly && NowMs() - b.dueMs > kCopySlackMs) {
      ++withheld;
      continue;
    }
    WriteOut(s.tool, b.bytes.data(), b.bytes.size());
  }
  s.pending.erase(s.pending.begin(), s.pending.begin() + std::ptrdiff_t(sent));
  if (withheld == 0) return;
  std::lock_guard lock(mutex_);
  counts_.withheld += withheld;
}

}  // namespace kv27
