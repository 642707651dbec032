#pragma once
// What this process uses: CPU time of all its threads and its memory
// figures from /proc/self/status.
#include <sys/resource.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace kv27::bench {

// User plus system CPU time of every thread of this process so far, in
// seconds (microsecond resolution).
inline double CpuSecondsOfSelf() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// A "kB" field of /proc/self/status ("VmRSS", "VmHWM"), or no value when the
// field is missing.
inline std::optional<long> StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = field + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::istringstream rest(line.substr(key.size()));
    long kb = 0;
    if (rest >> kb) return kb;
  }
  return std::nullopt;
}

}  // namespace kv27::bench
