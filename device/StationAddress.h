#pragma once
// The station addresses of a Modbus bus (RegisterMap.h: kMinStationAddress
// ... kMaxStationAddress) and how a message names their range, so that every
// program says it from the same two numbers.
#include <string>
#include <string_view>

#include "device/RegisterMap.h"

namespace kv27 {

// True for a station of the bus, 1 ... 247; with `withLoneModule` 0 too,
// the address a lone module answers whatever its own.
constexpr bool IsStationAddress(long long address, bool withLoneModule = false) {
  return address >= (withLoneModule ? kLoneModuleAddress : kMinStationAddress) &&
         address <= kMaxStationAddress;
}

// The range as a message writes it, the two ends with `between` between
// them: "1 to 247" (" to "), "1-247" ("-"), "1 ... 247" (" ... "); from 0
// with `withLoneModule` ("0 ... 247").
std::string StationRangeText(std::string_view between, bool withLoneModule = false);

}  // namespace kv27
