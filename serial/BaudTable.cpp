#include "serial/BaudTable.h"

#include <charconv>

const std::array<BaudTableRow, 20>& BaudTable() {
  static const std::array<BaudTableRow, 20> table = {{
      {"50", 0},      {"75", 1},      {"110", 2},     {"134", 3},     {"150", 4},
      {"300", 5},     {"600", 6},     {"1200", 7},    {"1800", 8},    {"2400", 9},
      {"4800", 10},   {"7200", 11},   {"9600", 12},   {"19200", 13},  {"38400", 14},
      {"57600", 15},  {"115200", 16}, {"230400", 17}, {"460800", 18}, {"921600", 19},
  }};
  return table;
}

namespace {
int32_t RowRate(const BaudTableRow& row) {
  int32_t value = -1;
  std::from_chars(row.rate.data(), row.rate.data() + row.rate.size(), value);
  return value;
}
}  // namespace

int32_t GetBaudCode(int32_t rate) {
  for (const auto& row : BaudTable()) {
    if (RowRate(row) == rate) return row.code;
  }
  return -1;
}

int32_t BaudRateOfCode(int code) {
  for (const auto& row : BaudTable()) {
    if (row.code == code) return RowRate(row);
  }
  return -1;
}
