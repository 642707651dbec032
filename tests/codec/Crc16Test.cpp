/*
 * Checks the CRC of Modbus RTU frames against known values, and the frame check built on it.
 * GetCRC() hands back the two bytes separately, WithCRC() appends them low byte first, and
 * CheckCRC() accepts a frame only if its last two counted bytes match the rest.
 */
#include <gtest/gtest.h>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "testing/Frames.h"

using namespace kv27;

namespace {

TEST(Crc16, StandardCheckValue) {
  const std::string digits = "123456789";
  ByteFrame data(digits.begin(), digits.end());
  uint8_t low = 0, high = 0;
  GetCRC(data, int16_t(data.size()), low, high);
  // The check value for these digits is 0x4B37, so the low byte is 0x37.
  EXPECT_EQ(low, 0x37);
  EXPECT_EQ(high, 0x4B);
}

TEST(Crc16, FramesOnTheWire) {
  struct Case {
    const char* request;
    const char* wire;
  } cases[] = {
      {"01 03 00 1F 00 01", "01 03 00 1F 00 01 B5 CC"},
      {"00 03 00 00 00 05", "00 03 00 00 00 05 84 18"},
      {"01 03 00 29 00 01", "01 03 00 29 00 01 55 C2"},
  };
  for (const auto& c : cases) {
    const ByteFrame wire = WithCRC(Hex(c.request));
    EXPECT_EQ(GetHEXString(wire), c.wire);
    EXPECT_TRUE(CheckCRC(wire, int16_t(wire.size()))) << c.wire;
  }
}

TEST(Crc16, ZeroOrNegativeCountGivesInitialValue) {
  const ByteFrame data = {1, 2, 3};
  for (int16_t count : {int16_t(0), int16_t(-1)}) {
    uint8_t low = 0, high = 0;
    GetCRC(data, count, low, high);
    EXPECT_EQ(low, 0xFF);
    EXPECT_EQ(high, 0xFF);
  }
}

TEST(Crc16, CheckRejectsShortAndDamagedFrames) {
  EXPECT_FALSE(CheckCRC({0xFF, 0xFF}, 2));  // the CRC of nothing, but too short
  const ByteFrame three = WithCRC({0x42});
  EXPECT_TRUE(CheckCRC(three, 3));
  ByteFrame damaged = WithCRC(Hex("01 03 02 00 FD"));
  EXPECT_TRUE(CheckCRC(damaged, int16_t(damaged.size())));
  // Flips one bit in each byte in turn, the two CRC bytes included.
  for (size_t i = 0; i < damaged.size(); ++i) {
    ByteFrame copy = damaged;
    copy[i] ^= 0x01;
    EXPECT_FALSE(CheckCRC(copy, int16_t(copy.size()))) << "byte " << i;
  }
}

TEST(Crc16, CheckCoversOnlyTheCountedBytes) {
  ByteFrame frame = WithCRC(Hex("01 06 00 1E 00 02"));
  frame.push_back(0x99);  // a trailing byte outside the count
  // The frame has 6 + 2 = 8 bytes and the extra one makes 9. A count of 8 passes, 9 takes the
  // extra byte for part of the CRC, and 14 runs past the end.
  EXPECT_TRUE(CheckCRC(frame, int16_t(frame.size() - 1)));
  EXPECT_FALSE(CheckCRC(frame, int16_t(frame.size())));
  EXPECT_FALSE(CheckCRC(frame, int16_t(frame.size() + 5)));  // count beyond the frame
}

}  // namespace
