#pragma once
// Opening a TCP connection for a network port without blocking beyond a
// bound: a non-blocking connect, waited for at most `timeoutMs`.
#include <cstdint>
#include <string>

namespace kv27 {

struct TcpConnection {
  int result = 0;  // kSioOk, or a SioResult (serial/SerialLibrary.h)
  int fd = -1;     // the connected socket for kSioOk, non-blocking, close-on-exec
  // The system's words for a failure ("Connection refused", "Name or
  // service not known"); "" for kSioOk and for the connect timeout, which
  // is the tool's own bound.
  std::string reason;
};

// Connects to `host` (a name or a numeric address) at `port`, trying each
// address the name has in turn within the one bound `timeoutMs`. The socket
// sends small frames at once (no Nagle delay) and has keep-alive probes on,
// so that a peer that has gone without a word is found out.
// Results: kSioOk; kSioRefused (nothing listens there); kSioTimedOut (no
// answer to the connect within `timeoutMs`); kSioUnreachable (an unknown
// name, no route to the host or network); kSioSystemError otherwise.
TcpConnection ConnectTcp(const std::string& host, uint16_t port, int timeoutMs);

}  // namespace kv27
