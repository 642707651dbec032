#pragma once
// The millisecond tick counter. It is 32 bits wide and wraps; an elapsed time
// is always computed as uint32_t(now - then), which stays right across a wrap.
#include <cstdint>

namespace kv27 {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, modulo 2^32.
  virtual uint32_t GetTickCount() const = 0;
};

// Milliseconds from `then` to `now` on a wrapping 32-bit counter.
inline uint32_t ElapsedMs(uint32_t now, uint32_t then) { return uint32_t(now - then); }

}  // namespace kv27
