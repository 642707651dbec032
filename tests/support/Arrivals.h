#pragma once
// The bytes a test reads from a faulty line, each with the time it came:
// what the fault-injecting lines' own tests judge a reply's timing by.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "codec/ByteFrame.h"

using Steady = std::chrono::steady_clock;

struct Arrival {
  double ms;  // since the reply was written by the module
  uint8_t byte;
};

inline double MsSince(Steady::time_point t) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

inline kv27::ByteFrame Bytes(const std::vector<Arrival>& a) {
  kv27::ByteFrame b;
  for (const Arrival& x : a) b.push_back(x.byte);
  return b;
}

// The longest pause between two bytes that came.
inline double LongestPause(const std::vector<Arrival>& a) {
  double longest = 0;
  for (size_t i = 1; i < a.size(); ++i) longest = std::max(longest, a[i].ms - a[i - 1].ms);
  return longest;
}
