/*
 * Folds the sign in 32 bits: FF FE is 65534, then -2.
 */
#include "codec/SignedValue.h"

namespace kv27 {

float SignedRegisterValue(uint8_t high, uint8_t low) {
  int32_t v = int32_t(high) * 256 + low;
  if (v > 32767) v -= 65536;
  return float(v);
}

}  // namespace kv27
