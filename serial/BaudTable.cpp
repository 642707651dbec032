/*
 * Converts baud rates to codes and back, a code being the rate's index in one fixed table, so
 * inserting or reordering rates would change existing codes.
 */
#include "serial/BaudTable.h"

#include <algorithm>
#include <array>

namespace kv27 {

namespace {

constexpr std::array<int32_t, 20> kLibraryRates = {
    50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
    4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

}  // namespace

std::span<const int32_t> LibraryRates() { return kLibraryRates; }

// 9600 gives 12; a rate not in the table gives -1.
int32_t GetBaudCode(int32_t rate) {
  const auto it = std::find(kLibraryRates.begin(), kLibraryRates.end(), rate);
  return it == kLibraryRates.end() ? -1 : int32_t(it - kLibraryRates.begin());
}

int32_t BaudRateOfCode(int code) {
  if (code < 0 || code >= int(kLibraryRates.size())) return -1;
  return kLibraryRates[size_t(code)];
}

}  // namespace kv27
