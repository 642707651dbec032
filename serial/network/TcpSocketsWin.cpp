// The sockets of the network lines on Windows: Winsock, non-blocking, with
// the same bounds, socket options and results as on Linux
// (serial/network/TcpSocketsPosix.cpp). A line keeps its socket as an int,
// as Winsock's handles are small numbers, and Qt's socket notifier takes it
// so.

// Winsock's own header first: the other two build on it.
#include <winsock2.h>

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <string>

#include "serial/SerialLibrary.h"
#include "serial/SteadyClock.h"
#include "serial/network/TcpSockets.h"

namespace kv27 {

namespace {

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

SOCKET Socket(int fd) { return SOCKET(unsigned(fd)); }

bool ConnectionLost(int err) {
  return err == WSAECONNRESET || err == WSAECONNABORTED || err == WSAETIMEDOUT ||
         err == WSAENOTCONN || err == WSAEHOSTUNREACH || err == WSAENETUNREACH ||
         err == WSAENETRESET || err == WSAESHUTDOWN;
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

}  // namespace

TcpLookup LookUpTcp(const std::string& host, uint16_t port) {
  TcpLookup looked;
  if (!WinsockStarted()) {
    looked.failure.result = kSioSystemError;
    looked.failure.reason = "Winsock did not start";
    return looked;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  const std::string service = std::to_string(port);
  const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &looked.first);
  if (result != 0) {
    looked.first = nullptr;
    looked.failure.result = kSioUnreachable;
    looked.failure.reason = SystemWords(result);
  }
  return looked;
}

const addrinfo* NextTcpAddress(const addrinfo& address) { return address.ai_next; }

void FreeTcpAddresses(addrinfo* first) {
  if (first) ::freeaddrinfo(first);
}

TcpConnection ConnectTcpAddress(const addrinfo& address, int64_t deadline) {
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
      const int64_t left = deadline - SteadyMs();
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

int SocketReceive(int fd, uint8_t* buffer, int length) {
  for (;;) {
    const int n = ::recv(Socket(fd), reinterpret_cast<char*>(buffer), length, 0);
    if (n > 0) return n;
    // The peer closed its side: no reply can come any more.
    if (n == 0) return kSioDeviceGone;
    const int err = WSAGetLastError();
    if (err == WSAEINTR) continue;
    if (err == WSAEWOULDBLOCK) return 0;
    return ConnectionLost(err) ? kSioDeviceGone : kSioSystemError;
  }
}

int SocketSend(int fd, const uint8_t* bytes, int length) {
  // Winsock raises no signal for a closed peer: the result says it.
  const int n = ::send(Socket(fd), reinterpret_cast<const char*>(bytes), length, 0);
  if (n >= 0) return n;
  const int err = WSAGetLastError();
  if (err == WSAEWOULDBLOCK || err == WSAEINTR) return 0;
  return ConnectionLost(err) ? kSioDeviceGone : kSioSystemError;
}

bool SocketWaitWritable(int fd, int ms) {
  WSAPOLLFD p{Socket(fd), POLLWRNORM, 0};
  const int ready = ::WSAPoll(&p, 1, ms);
  return !(ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLWRNORM));
}

void SocketClose(int fd) { ::closesocket(Socket(fd)); }

}  // namespace kv27
