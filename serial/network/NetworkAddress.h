#pragma once
// Where a network port leads: a line kind and a TCP endpoint, written
// "tcp://HOST:PORT" (RTU frames over a TCP stream, as a serial device server
// in raw mode passes them) or "mbtcp://HOST:PORT" (Modbus TCP, the MBAP
// header in front of each request; the unit identifier is the station
// address). HOST is a name, an IPv4 address or an IPv6 address in brackets
// ("mbtcp://[::1]:502"); PORT is 1 ... 65535.
#include <cstdint>
#include <string>

#include "base/Result.h"

namespace kv27 {

enum class NetworkKind {
  kRtuOverTcp,  // tcp://
  kModbusTcp,   // mbtcp://
};

struct NetworkAddress {
  NetworkKind kind = NetworkKind::kRtuOverTcp;
  std::string host;  // without brackets
  uint16_t port = 0;

  // The address as it is written, "tcp://127.0.0.1:4001".
  std::string Text() const;
  bool operator==(const NetworkAddress&) const = default;
};

// True when `text` starts with a network scheme ("tcp://", "mbtcp://"), so
// that it names a network port rather than a serial device, well formed or
// not.
bool HasNetworkScheme(const std::string& text);

// The address written in `text`, or why it is not one, one English line
// ("no port after the host in tcp://10.0.0.5").
Result<NetworkAddress> ParseNetworkAddress(const std::string& text);

}  // namespace kv27
