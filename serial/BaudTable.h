#pragma once
// The rates the serial library knows, each with its library code.
#include <array>
#include <cstdint>
#include <string_view>

struct BaudTableRow {
  std::string_view rate;  // decimal text, as the table has always held it
  int16_t code;
};

// The 20 rows, 50 ... 921600 bit/s, codes 0 ... 19. Built once per run.
const std::array<BaudTableRow, 20>& BaudTable();

// The code of `rate` in bit/s, or -1 when the table lacks it (43000, 56000).
int32_t GetBaudCode(int32_t rate);

// The rate of a code, or -1 for an unknown code.
int32_t BaudRateOfCode(int code);
