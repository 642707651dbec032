/*
 * Turns the written form of a network port's address into its parts and back. ParseNetworkAddress
 * lets the scheme pick the line kind, splits the host from the port and checks both, so an address
 * it returns has a host and a port in range. Text puts back the brackets that the parser takes
 * off. HasNetworkScheme looks at the prefix alone, so a text it accepts may still fail to parse.
 */
#include "serial/network/NetworkAddress.h"

#include <algorithm>
#include <string_view>

namespace kv27 {

namespace {

constexpr std::string_view kTcpScheme = "tcp://";
constexpr std::string_view kModbusTcpScheme = "mbtcp://";

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string NetworkAddress::Text() const {
  const std::string_view scheme = kind == NetworkKind::kModbusTcp ? kModbusTcpScheme : kTcpScheme;
  const bool v6 = host.find(':') != std::string::npos;
  return std::string(scheme) + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool HasNetworkScheme(const std::string& text) {
  return StartsWith(text, kTcpScheme) || StartsWith(text, kModbusTcpScheme);
}

Result<NetworkAddress> ParseNetworkAddress(const std::string& text) {
  const auto fail = [&](const std::string& why) { return Problem{why + " in " + text}; };
  NetworkAddress a;
  std::string rest;
  if (StartsWith(text, kTcpScheme)) {
    rest = text.substr(kTcpScheme.size());
  } else if (StartsWith(text, kModbusTcpScheme)) {
    a.kind = NetworkKind::kModbusTcp;
    rest = text.substr(kModbusTcpScheme.size());
  } else {
    return fail("no tcp:// or mbtcp:// scheme");
  }
  size_t colon = 0;
  // Brackets mark where an IPv6 host ends: in "[::1]:502" close is 4, the host is the 3 characters
  // from 1, and colon is 5.
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return fail("no ']' after the IPv6 address");
    a.host = rest.substr(1, close - 1);
    colon = close + 1;
    if (colon >= rest.size() || rest[colon] != ':') return fail("no port after the host");
  } else {
    // The last colon is taken, so "::1:502" gives the host "::1", whose own colons then show that
    // the brackets are missing.
    colon = rest.rfind(':');
    if (colon == std::string::npos) return fail("no port after the host");
    a.host = rest.substr(0, colon);
    if (a.host.find(':') != std::string::npos) return fail("an IPv6 address without brackets");
  }
  if (a.host.empty()) return fail("no host");
  const bool hostCharsOk = std::all_of(a.host.begin(), a.host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '_' || c == '%';
  });
  if (!hostCharsOk) return fail("a host with characters no host name has");
  const std::string digits = rest.substr(colon + 1);
  // Five digits at most keep std::stol from overflowing, and digits alone rule out the sign and
  // spaces it would accept.
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return fail("no port number after the host");
  }
  const long port = std::stol(digits);
  if (port < 1 || port > 65535) return fail("a port outside 1 ... 65535");
  a.port = uint16_t(port);
  return a;
}

}  // namespace kv27
