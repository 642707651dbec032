#pragma once
// kv27ctl's exit statuses.

namespace kv27 {

inline constexpr int kExitDone = 0;
inline constexpr int kExitModule = 1;  // the module did not answer as asked
inline constexpr int kExitOutput = 1;  // the output (standard output, the CSV) could not be written
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPort = 3;  // the port could not be opened

}  // namespace kv27
