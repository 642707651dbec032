#pragma once
// A big-endian 16-bit register value read as two's complement.
#include <cstdint>

namespace kv27 {

// v = high * 256 + low, minus 65536 above 32767: -32768 ... 32767.
float SignedRegisterValue(uint8_t high, uint8_t low);

}  // namespace kv27
