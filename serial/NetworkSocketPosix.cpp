// The socket of a network line on Linux: BSD sockets, non-blocking.
#include "serial/NetworkLine.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "serial/SerialLibrary.h"

namespace kv27 {

namespace {

// The steady clock keeps write deadlines unaffected by changes to the system time.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool ConnectionLost(int err) {
  return err == ECONNRESET || err == EPIPE || err == ETIMEDOUT || err == ENOTCONN ||
         err == EHOSTUNREACH || err == ENETUNREACH || err == ECONNABORTED;
}

}  // namespace

NetworkLine::~NetworkLine() { ::close(fd_); }

int NetworkLine::Receive(uint8_t* buffer, int length) {
  // A recv of zero bytes would return 0, which below means that the peer has closed.
  if (length <= 0) return 0;
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, size_t(length), MSG_DONTWAIT);
    if (n > 0) return int(n);
    // The peer closed its side: no reply can come any more.
    if (n == 0) return kSioDeviceGone;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return ConnectionLost(errno) ? kSioDeviceGone : kSioSystemError;
  }
}

int NetworkLine::Send(const uint8_t* bytes, int length, uint32_t timeoutMs) {
  int written = 0;
  // One deadline covers the whole write, not each send: with 100 ms allowed and 70 ms spent, the
  // next poll waits at most 30 ms.
  const int64_t deadline = NowMs() + timeoutMs;
  while (written < length) {
    // MSG_NOSIGNAL: a closed peer is a result here, not a SIGPIPE.
    const ssize_t n =
        ::send(fd_, bytes + written, size_t(length - written), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      written += int(n);
      continue;
    }
    // A full send buffer or an interrupted call goes on to the wait below. For other errors, bytes
    // already handed over take precedence and their count is returned.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      if (written > 0) return written;
      return ConnectionLost(errno) ? kSioDeviceGone : kSioSystemError;
    }
    // Checked only after a send was tried, so a timeout of 0 still makes one attempt.
    const int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd p{fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, int(left));
    // If POLLOUT is set too, the loop goes round and the next send tells the outcome.
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLOUT)) {
      return written > 0 ? written : kSioDeviceGone;
    }
  }
  return written;
}

}  // namespace kv27
