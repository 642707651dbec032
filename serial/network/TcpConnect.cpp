#include "serial/network/TcpConnect.h"

#include <algorithm>
#include <memory>

#include "serial/SerialLibrary.h"
#include "serial/SteadyClock.h"
#include "serial/network/TcpSockets.h"

namespace kv27 {

TcpConnection ConnectTcp(const std::string& host, uint16_t port, int timeoutMs) {
  const int64_t deadline = SteadyMs() + std::max(timeoutMs, 1);
  // A name is looked up by the system's resolver, which may take its own
  // time; a numeric address, as device servers are mostly given, is not.
  const TcpLookup looked = LookUpTcp(host, port);
  if (looked.failure.result != kSioOk) return looked.failure;
  const std::unique_ptr<addrinfo, decltype(&FreeTcpAddresses)> owned(looked.first,
                                                                     &FreeTcpAddresses);
  TcpConnection last;
  last.result = kSioUnreachable;
  for (const addrinfo* a = looked.first; a; a = NextTcpAddress(*a)) {
    last = ConnectTcpAddress(*a, deadline);
    if (last.result == kSioOk || last.result == kSioTimedOut) return last;
  }
  return last;
}

}  // namespace kv27
