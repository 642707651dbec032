// Any bytes as a Sparkplug B payload and as a command to the edge node:
// nothing crashes, what decodes encodes to bytes that decode to the same
// again, and a command is read only from the node's own topics.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/Require.h"
#include "sparkplug/EdgeNode.h"
#include "sparkplug/SparkplugPayload.h"

using namespace kv27::sparkplug;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto payload = Decode(bytes)) {
    const std::string once = Encode(*payload);
    const auto again = Decode(once);
    REQUIRE(again.ok());
    REQUIRE(Encode(*again) == once);
  }
  static const EdgeNode node("plant", "edge-1");
  const Command toNode = node.ParseCommand("spBv1.0/plant/NCMD/edge-1", bytes);
  REQUIRE(toNode.kind != Command::Kind::kDeviceWrite);
  const Command toDevice = node.ParseCommand("spBv1.0/plant/DCMD/edge-1/bus-1", bytes);
  REQUIRE(toDevice.kind != Command::Kind::kRebirth);
  REQUIRE(toDevice.kind == Command::Kind::kNone || toDevice.device == "bus-1");
  REQUIRE(toDevice.kind != Command::Kind::kDeviceWrite || !toDevice.metrics.empty());
  REQUIRE(node.ParseCommand("spBv1.0/other/DCMD/edge-1/bus-1", bytes).kind == Command::Kind::kNone);
  return 0;
}
