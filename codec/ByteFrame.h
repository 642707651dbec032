#pragma once
// A frame on the wire: zero-based run of unsigned bytes; its element count is
// its upper bound plus one.
#include <cstdint>
#include <vector>

namespace kv27 {

using ByteFrame = std::vector<uint8_t>;

}  // namespace kv27
