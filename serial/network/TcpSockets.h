#pragma once
// The platform's sockets under the network lines, a file for each
// (TcpSocketsPosix.cpp: BSD sockets; TcpSocketsWin.cpp: Winsock). Each gives
// the few calls below; the walk over a host's addresses (TcpConnect.cpp) and
// a line's bounded write (NetworkLine.cpp) are written once over them.
#include <cstdint>
#include <string>

#include "serial/network/TcpConnect.h"

struct addrinfo;

namespace kv27 {

// The addresses of `host` at `port` for a TCP stream: `first` (null when the
// name has none) and `failure` with kSioOk, or `failure` with the result and
// the system's words when the lookup failed.
struct TcpLookup {
  addrinfo* first = nullptr;
  TcpConnection failure;
};
TcpLookup LookUpTcp(const std::string& host, uint16_t port);
const addrinfo* NextTcpAddress(const addrinfo& address);
void FreeTcpAddresses(addrinfo* first);
// One connect to `address` by `deadline` (SteadyMs): a connected socket,
// tuned as ConnectTcp says, or a result.
TcpConnection ConnectTcpAddress(const addrinfo& address, int64_t deadline);

// A socket's own reads and writes, without waiting. Receive: a count, 0 for
// nothing yet, kSioDeviceGone once the peer has closed or reset the
// connection, kSioSystemError for any other failure.
int SocketReceive(int fd, uint8_t* buffer, int length);
// SocketSend: the count taken (0: the socket is full for now), or
// kSioDeviceGone / kSioSystemError as SocketReceive.
int SocketSend(int fd, const uint8_t* bytes, int length);
// Waits at most `ms` for room to write. False when the connection has gone
// (hung up, or an error on the socket, with no room).
bool SocketWaitWritable(int fd, int ms);
void SocketClose(int fd);

}  // namespace kv27
