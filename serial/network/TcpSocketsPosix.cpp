// The sockets of the network lines on Linux: BSD sockets, non-blocking.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/SerialLibrary.h"
#include "serial/SteadyClock.h"
#include "serial/network/TcpSockets.h"

namespace kv27 {

namespace {

int SioOfConnectErrno(int err) {
  switch (err) {
    case ECONNREFUSED: return kSioRefused;
    // The system gave up by itself here. The result is the same as for our own deadline, but this
    // one comes with a reason text.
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

// Tells errors that end the connection from other failures. ETIMEDOUT is what the keep-alive and
// user timeout of TuneSocket lead to, so a vanished peer is reported as kSioDeviceGone.
bool ConnectionLost(int err) {
  return err == ECONNRESET || err == EPIPE || err == ETIMEDOUT || err == ENOTCONN ||
         err == EHOSTUNREACH || err == ENETUNREACH || err == ECONNABORTED;
}

// Keep-alive after 10 s of silence, probed every 2 s, given up after 3:
// a peer that vanished (power cut, cable pulled) is a lost line within
// about 16 s instead of the system's two hours. Unacknowledged data gives
// up after 10 s for the same reason.
void TuneSocket(int fd) {
  // 10 s of silence and 3 probes 2 s apart make the 16 s. The results of the calls are ignored, as
  // the connection works without these options.
  const int on = 1, idle = 10, interval = 2, probes = 3;
  const unsigned userTimeoutMs = 10000;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  (void)setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  (void)setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

}  // namespace

// On success the caller owns the list and gives it back with FreeTcpAddresses.
TcpLookup LookUpTcp(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  TcpLookup looked;
  const std::string service = std::to_string(port);
  const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &looked.first);
  if (result != 0) {
    looked.first = nullptr;
    looked.failure.result = result == EAI_SYSTEM ? kSioSystemError : kSioUnreachable;
    // For EAI_SYSTEM the actual error is in errno; gai_strerror would give only a general phrase.
    looked.failure.reason = result == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(result);
  }
  return looked;
}

const addrinfo* NextTcpAddress(const addrinfo& address) { return address.ai_next; }

void FreeTcpAddresses(addrinfo* first) {
  if (first) ::freeaddrinfo(first);
}

TcpConnection ConnectTcpAddress(const addrinfo& address, int64_t deadline) {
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
  // Takes the error by value, since the close in `fail` may change errno.
  const auto failWith = [&](int err) {
    c.reason = std::strerror(err);
    return fail(SioOfConnectErrno(err));
  };
  TuneSocket(fd);
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return failWith(errno);
    for (;;) {
      // Worked out anew on each turn, so a signal does not lengthen the wait: with 3000 ms to go
      // and an interruption after 1000, the next poll gets 2000.
      const int64_t left = deadline - SteadyMs();
      if (left <= 0) return fail(kSioTimedOut);
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, int(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return failWith(errno);
      if (ready > 0) break;
    }
    // A refused connect wakes the poll as well, so being ready says only that the attempt is over;
    // SO_ERROR says how it ended.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return failWith(errno);
    if (err != 0) return failWith(err);
  }
  c.fd = fd;
  c.result = kSioOk;
  return c;
}

// Turns recv's meanings around: its 0 is the peer's close, and "nothing yet" is an error code that
// becomes 0 here. `length` must be above 0, which NetworkLine::Receive sees to.
int SocketReceive(int fd, uint8_t* buffer, int length) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, size_t(length), MSG_DONTWAIT);
    if (n > 0) return int(n);
    // The peer closed its side: no reply can come any more.
    if (n == 0) return kSioDeviceGone;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return ConnectionLost(errno) ? kSioDeviceGone : kSioSystemError;
  }
}

int SocketSend(int fd, const uint8_t* bytes, int length) {
  // MSG_NOSIGNAL: a closed peer is a result here, not a SIGPIPE.
  const ssize_t n = ::send(fd, bytes, size_t(length), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n >= 0) return int(n);
  // An interrupted send counts as a full socket: NetworkLine::Send waits for room and tries again
  // within its deadline.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return ConnectionLost(errno) ? kSioDeviceGone : kSioSystemError;
}

// True also when the time is up or the poll itself fails, so it does not promise room; the caller
// tries again and keeps its own deadline. An error flagged together with POLLOUT is true as well
// and is left for the next send to report.
bool SocketWaitWritable(int fd, int ms) {
  pollfd p{fd, POLLOUT, 0};
  const int ready = ::poll(&p, 1, ms);
  return !(ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLOUT));
}

void SocketClose(int fd) { ::close(fd); }

}  // namespace kv27
