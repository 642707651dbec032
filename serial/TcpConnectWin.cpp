// ConnectTcp on Windows: Winsock, with the same bound, socket options and
// results as on Linux (serial/TcpConnectPosix.cpp).
#include "serial/TcpConnect.h"

// Winsock's own header first: the other two build on it.
#include <winsock2.h>

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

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

// The system's words for a Winsock error, in UTF-8, without the line end
// FormatMessage puts after them.
std::string SystemWords(int err) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, DWORD(err), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words;
  if (n > 0) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, int(n), nullptr, 0, nullptr, nullptr);
    words.resize(size_t(std::max(size, 0)));
    WideCharToMultiByte(CP_UTF8, 0, text, int(n), words.data(), size, nullptr, nullptr);
  }
  LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) {
    words.pop_back();
  }
  return words.empty() ? "Winsock error " + std::to_string(err) : words;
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
    c.reason = SystemWords(WSAGetLastError());
    return c;
  }
  const auto fail = [&](int result) {
    ::closesocket(s);
    c.result = result;
    return c;
  };
  const auto failWith = [&](int err) {
    c.reason = SystemWords(err);
    return fail(SioOfConnectError(err));
  };
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return failWith(WSAGetLastError());
  TuneSocket(s);
  if (::connect(s, address.ai_addr, int(address.ai_addrlen)) != 0) {
    const int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return failWith(err);
    for (;;) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) return fail(kSioTimedOut);
      // A refused connect shows as an error on the socket, not as writable.
      WSAPOLLFD p{s, POLLWRNORM, 0};
      const int ready = ::WSAPoll(&p, 1, int(left));
      if (ready < 0) return failWith(WSAGetLastError());
      if (ready > 0) break;
    }
    int soError = 0;
    int len = sizeof soError;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len) != 0) {
      return failWith(WSAGetLastError());
    }
    if (soError != 0) return failWith(soError);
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
    c.reason = "Winsock did not start";
    return c;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int looked = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (looked != 0) {
    TcpConnection c;
    c.result = kSioUnreachable;
    c.reason = SystemWords(looked);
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
