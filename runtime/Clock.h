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
  // Microseconds since an arbitrary start, 64 bits wide (it does not wrap):
  // for rules shorter than a few milliseconds, where a whole tick is too
  // coarse. A clock that counts only milliseconds gives its tick count in
  // microseconds, which steps by 1000 and wraps with it.
  virtual uint64_t GetMicroseconds() const { return uint64_t(GetTickCount()) * 1000; }
};

// Milliseconds from `then` to `now` on a wrapping 32-bit counter.
inline uint32_t ElapsedMs(uint32_t now, uint32_t then) { return uint32_t(now - then); }
// Microseconds from `then` to `now`, negative when `now` is earlier.
inline int64_t ElapsedUs(uint64_t now, uint64_t then) { return int64_t(now - then); }

}  // namespace kv27
