#include "serial/TcpConnect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "serial/SerialLibrary.h"

namespace kv27 {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int SioOfConnectErrno(int err) {
  switch (err) {
    case ECONNREFUSED: return kSioRefused;
    case ETIMEDOUT: return kSioTimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL: return kSioUnreachable;
    case EACCES:
    case EPERM: return kSioNoPermission;
    default: return kSioSystemError;
  }
}

// Keep-alive after 10 s of silence, probed every 2 s, given up after 3:
// a peer that vanished (power cut, cable pulled) is a lost line within
// about 16 s instead of the system's two hours. Unacknowledged data gives
// up after 10 s for the same reason.
void TuneSocket(int fd) {
  const int on = 1, idle = 10, interval = 2, probes = 3;
  const unsigned userTimeoutMs = 10000;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  (void)setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  (void)setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

// One connect to `address` by `deadline`: a connected socket or a result.
TcpConnection ConnectOne(const addrinfo& address, int64_t deadline) {
  TcpConnection c;
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) {
    c.result = kSioSystemError;
    c.reason = std::strerror(errno);
    return c;
  }
  const auto fail = [&](int result) {
    ::close(fd);
    c.result = result;
    return c;
  };
  const auto failWith = [&](int err) {
    c.reason = std::strerror(err);
    return fail(SioOfConnectErrno(err));
  };
  TuneSocket(fd);
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return failWith(errno);
    for (;;) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) return fail(kSioTimedOut);
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, int(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return failWith(errno);
      if (ready > 0) break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return failWith(errno);
    if (err != 0) return failWith(err);
  }
  c.fd = fd;
  c.result = kSioOk;
  return c;
}

}  // namespace

TcpConnection ConnectTcp(const std::string& host, uint16_t port, int timeoutMs) {
  const int64_t deadline = NowMs() + std::max(timeoutMs, 1);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // A name is looked up by the system's resolver, which may take its own
  // time; a numeric address, as device servers are mostly given, is not.
  const int looked = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (looked != 0) {
    TcpConnection c;
    c.result = looked == EAI_SYSTEM ? kSioSystemError : kSioUnreachable;
    c.reason = looked == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(looked);
    return c;
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, &freeaddrinfo);
  TcpConnection last;
  last.result = kSioUnreachable;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    last = ConnectOne(*a, deadline);
    if (last.result == kSioOk || last.result == kSioTimedOut) return last;
  }
  return last;
}

}  // namespace kv27
