#pragma once
// The system's steady time in milliseconds, for the bounds a real library
// keeps inside one call (a write's timeout, a connect's). Everything that
// times the line between calls goes through the runtime's Clock instead.
#include <chrono>
#include <cstdint>

namespace kv27 {

inline int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace kv27
