// ConnectTcp on Windows: Winsock, with the same bound, socket options and
// results as on Linux (serial/TcpConnectPosix.cpp).
#include "serial/TcpConnect.h"

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <chrono>
#include <memory>

#include "serial/SerialLibrary.h"

namespace kv27 {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Winsock must be started once in a process before any socket is made; it
// stays started until the process ends.
bool WinsockStarted() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

int SioOfConnectError(int err) {
  switch (err) {
    case WSAECONNREFUSED: return kSioRefused;
    case WSAETIMEDOUT: return kSioTimedOut;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
    case WSAEADDRNOTAVAIL: return kSioUnreachable;
    case WSAEACCES: return kSioNoPermission;
    default: return kSioSystemError;
  }
}

// Keep-alive after 10 s of silence, probed every 2 s (Windows gives up
// after 10 probes; the line's own write timeout comes first): a peer that
// vanished is a lost line in seconds, not the system's two hours.
void TuneSocket(SOCKET s) {
  const BOOL on = TRUE;
  (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  tcp_keepalive keepalive{1, 10000, 2000};
  DWORD returned = 0;
  (void)WSAIoctl(s, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned,
                 nullptr, nullptr);
}

// One connect to `address` by `deadline`: a connected socket or a result.
TcpConnection ConnectOne(const addrinfo& address, int64_t deadline) {
  TcpConnection c;
  const SOCKET s = WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr,
                              0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    c.result = kSioSystemError;
    return c;
  }
  const auto fail = [&](int result) {
    ::closesocket(s);
    c.result = result;
    return c;
  };
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return fail(kSioSystemError);
  TuneSocket(s);
  if (::connect(s, address.ai_addr, int(address.ai_addrlen)) != 0) {
    const int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return fail(SioOfConnectError(err));
    for (;;) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) return fail(kSioTimedOut);
      // A refused connect shows as an error on the socket, not as writable.
      WSAPOLLFD p{s, POLLWRNORM, 0};
      const int ready = ::WSAPoll(&p, 1, int(left));
      if (ready < 0) return fail(kSioSystemError);
      if (ready > 0) break;
    }
    int soError = 0;
    int len = sizeof soError;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len) != 0) {
      return fail(kSioSystemError);
    }
    if (soError != 0) return fail(SioOfConnectError(soError));
  }
  c.fd = int(s);
  c.result = kSioOk;
  return c;
}

}  // namespace

TcpConnection ConnectTcp(const std::string& host, uint16_t port, int timeoutMs) {
  const int64_t deadline = NowMs() + std::max(timeoutMs, 1);
  if (!WinsockStarted()) {
    TcpConnection c;
    c.result = kSioSystemError;
    return c;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
    TcpConnection c;
    c.result = kSioUnreachable;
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
