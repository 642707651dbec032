// The socket of a network line on Windows: a Winsock socket, non-blocking
// (serial/TcpConnectWin.cpp makes it). The line keeps it as an int, as
// Winsock's handles are small numbers, and Qt's socket notifier takes it so.
#include "serial/NetworkLine.h"

#include <winsock2.h>

#include <chrono>

#include "serial/SerialLibrary.h"

namespace kv27 {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SOCKET Socket(int fd) { return SOCKET(unsigned(fd)); }

bool ConnectionLost(int err) {
  return err == WSAECONNRESET || err == WSAECONNABORTED || err == WSAETIMEDOUT ||
         err == WSAENOTCONN || err == WSAEHOSTUNREACH || err == WSAENETUNREACH ||
         err == WSAENETRESET || err == WSAESHUTDOWN;
}

}  // namespace

NetworkLine::~NetworkLine() { ::closesocket(Socket(fd_)); }

int NetworkLine::Receive(uint8_t* buffer, int length) {
  if (length <= 0) return 0;
  for (;;) {
    const int n = ::recv(Socket(fd_), reinterpret_cast<char*>(buffer), length, 0);
    if (n > 0) return n;
    // The peer closed its side: no reply can come any more.
    if (n == 0) return kSioDeviceGone;
    const int err = WSAGetLastError();
    if (err == WSAEINTR) continue;
    if (err == WSAEWOULDBLOCK) return 0;
    return ConnectionLost(err) ? kSioDeviceGone : kSioSystemError;
  }
}

int NetworkLine::Send(const uint8_t* bytes, int length, uint32_t timeoutMs) {
  int written = 0;
  const int64_t deadline = NowMs() + timeoutMs;
  while (written < length) {
    // Winsock raises no signal for a closed peer: the result says it.
    const int n =
        ::send(Socket(fd_), reinterpret_cast<const char*>(bytes) + written, length - written, 0);
    if (n > 0) {
      written += n;
      continue;
    }
    const int err = WSAGetLastError();
    if (n < 0 && err != WSAEWOULDBLOCK && err != WSAEINTR) {
      if (written > 0) return written;
      return ConnectionLost(err) ? kSioDeviceGone : kSioSystemError;
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0) break;
    WSAPOLLFD p{Socket(fd_), POLLWRNORM, 0};
    const int ready = ::WSAPoll(&p, 1, int(left));
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLWRNORM)) {
      return written > 0 ? written : kSioDeviceGone;
    }
  }
  return written;
}

}  // namespace kv27
