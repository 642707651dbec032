/*
 * Pairs of register bytes, high byte first, must read as signed 16-bit numbers: 0xFF9C is 65436 -
 * 65536 = -100.
 */
#include <gtest/gtest.h>

#include "codec/SignedValue.h"

using namespace kv27;

TEST(SignedValue, TwoComplementOfBigEndianRegister) {
  struct Case {
    uint8_t high, low;
    float value;
  } cases[] = {{0xF8, 0x00, -2048},  {0x00, 0xFB, 251}, {0x7F, 0xFF, 32767}, {0xFF, 0xFF, -1},
               {0x80, 0x00, -32768}, {0x00, 0x00, 0},   {0x00, 0xFD, 253},   {0xFF, 0x9C, -100}};
  for (const auto& c : cases) {
    EXPECT_EQ(SignedRegisterValue(c.high, c.low), c.value) << int(c.high) << " " << int(c.low);
  }
}
