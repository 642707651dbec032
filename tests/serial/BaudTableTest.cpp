#include <gtest/gtest.h>

#include "serial/BaudTable.h"

using namespace kv27;

TEST(BaudTable, CodesOfEveryRowAndRatesTheTableLacks) {
  const int32_t rates[] = {50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
                           4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
  for (int code = 0; code < 20; ++code) {
    EXPECT_EQ(GetBaudCode(rates[code]), code);
    EXPECT_EQ(BaudRateOfCode(code), rates[code]);
  }
  for (int32_t missing : {43000, 56000, 0, -9600, 9601}) EXPECT_EQ(GetBaudCode(missing), -1);
  EXPECT_EQ(BaudRateOfCode(20), -1);
  EXPECT_EQ(BaudRateOfCode(-1), -1);
}
