/*
 * Converts frames to spaced hex text and back, and pins down which texts are refused. The round
 * trip holds only for the form that GetHEXString() writes, two upper-case digits per byte with
 * single spaces. The reader accepts more than that, so its looser forms are tested in one
 * direction only.
 */
#include <gtest/gtest.h>

#include <string>

#include "codec/HexText.h"

using namespace kv27;

namespace {

struct TextCase {
  const char* text;
  ByteFrame bytes;
};

class HexTextRoundTrip : public ::testing::TestWithParam<TextCase> {};

TEST_P(HexTextRoundTrip, ConvertsBothWays) {
  const auto& c = GetParam();
  const auto bytes = GetByteArrForHexString(c.text, " ");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, c.bytes);
  EXPECT_EQ(GetHEXString(c.bytes), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, HexTextRoundTrip,
    ::testing::Values(TextCase{"01 03 00 1F 00 01", {0x01, 0x03, 0x00, 0x1F, 0x00, 0x01}},
                      TextCase{"00 03 00 00 00 05", {0x00, 0x03, 0x00, 0x00, 0x00, 0x05}},
                      TextCase{"0A", {0x0A}}, TextCase{"FF", {0xFF}},
                      TextCase{"01 AB", {0x01, 0xAB}}),
    // Named by the text ("ConvertsBothWays/01_03_00_1F_00_01").
    [](const ::testing::TestParamInfo<TextCase>& info) {
      std::string name = info.param.text;
      // Test names may hold only letters, digits and underscores, so the spaces are replaced.
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

TEST(HexText, ReadsLowerCaseSingleDigitsAndLeadingZeros) {
  // The value of a group counts, not its length: "0001" is the single byte 0x01.
  EXPECT_EQ(GetByteArrForHexString("a 0ff 0001", " "), (ByteFrame{0x0A, 0xFF, 0x01}));
}

TEST(HexText, IgnoresOuterSpacesButNotInnerDoubles) {
  EXPECT_EQ(GetByteArrForHexString("  01 02  ", " "), (ByteFrame{0x01, 0x02}));
  EXPECT_FALSE(GetByteArrForHexString("01  02", " ").has_value());
}

TEST(HexText, ReportsTextsThatAreNotFrames) {
  // "100" is 256 and does not fit a byte. One bad group, as in "FF 1FF", rejects the whole text.
  for (const char* bad : {"1G", "100", "01,02", "0x01", "01 -1", "FF 1FF"}) {
    EXPECT_FALSE(GetByteArrForHexString(bad, " ").has_value()) << bad;
  }
}

TEST(HexText, EmptyTextIsAnEmptyFrameAndEmptyFrameIsEmptyText) {
  EXPECT_EQ(GetByteArrForHexString("", " "), ByteFrame{});
  EXPECT_EQ(GetByteArrForHexString("   ", " "), ByteFrame{});
  EXPECT_EQ(GetHEXString({}), "");
}

TEST(HexText, SplitsAtAnyDelimiter) {
  EXPECT_EQ(GetByteArrForHexString("01,02,FE", ","), (ByteFrame{0x01, 0x02, 0xFE}));
  EXPECT_FALSE(GetByteArrForHexString("01,,02", ",").has_value());
}

}  // namespace
