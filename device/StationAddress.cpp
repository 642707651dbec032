/*
 * Writes the station range as text, starting at 0 when a lone module counts too.
 */
#include "device/StationAddress.h"

namespace kv27 {

std::string StationRangeText(std::string_view between, bool withLoneModule) {
  return std::to_string(withLoneModule ? kLoneModuleAddress : kMinStationAddress) +
         std::string(between) + std::to_string(kMaxStationAddress);
}

}  // namespace kv27
