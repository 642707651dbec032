#include "device/ReplyDecoder.h"

#include <gtest/gtest.h>

#include <set>

#include "codec/Crc16.h"
#include "device/RegisterMap.h"

using namespace kv27;

namespace {

// A one-register read reply carrying `hi lo`, with its CRC.
ByteFrame Reply(uint8_t hi, uint8_t lo) { return WithCRC({0x01, 0x03, 0x02, hi, lo}); }
ByteFrame Reply16(uint16_t u) { return Reply(uint8_t(u >> 8), uint8_t(u & 0xFF)); }

}  // namespace

TEST(ReplyDecoder, OneRowPerCode) {
  std::set<int> codes;
  for (const auto& r : ReplyRows()) EXPECT_TRUE(codes.insert(r.pendingCode).second);
  EXPECT_EQ(codes, (std::set<int>{2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 18, 20, 21, 50, 51}));
}

struct TextCase {
  int code;
  uint8_t hi, lo;
  const char* target;
  const char* shown;
};

TEST(ReplyDecoder, TextsShownPerCode) {
  const TextCase cases[] = {
      {2, 0x0F, 0xFF, "CH_data", "4095"},
      {2, 0xFF, 0xFF, "CH_data", "65535"},
      {3, 0x00, 0xFD, "Conversion_data", "25.3"},
      {3, 0xFF, 0x9C, "Conversion_data", "-10"},
      {3, 0xF8, 0x00, "Conversion_data", "错误"},
      {3, 0x00, 0x05, "Conversion_data", "0.5"},
      {3, 0xFF, 0xFB, "Conversion_data", "-0.5"},
      {3, 0x7F, 0xFF, "Conversion_data", "3276.7"},
      {3, 0x80, 0x00, "Conversion_data", "-3276.8"},
      {3, 0x00, 0x00, "Conversion_data", "0"},
      {4, 0x01, 0xF4, "Conversion_H", "50"},
      {5, 0xFF, 0xF6, "Conversion_L", "-1"},
      {6, 0x00, 0xFB, "Fullset", "251"},
      {6, 0xFF, 0xFB, "Fullset", "-5"},
      {8, 0xAB, 0xCD, "random_ID", "43981"},
      {11, 0x80, 0x00, "CH_data16Bit", "32768"},
      {13, 0x01, 0x2C, "fhGPRSaddr", "44"},
      {18, 0x00, 0xFD, "device_Temp", "25.3"},
      {18, 0xFF, 0x38, "device_Temp", "-20"},
      {20, 0x12, 0x34, "CH_data16BitX2", "4660"},
      {21, 0x7D, 0x00, "CH_data16BitSU", "32000"},
  };
  for (const auto& c : cases) {
    const ReplyDisplay d = DecodeReply(c.code, Reply(c.hi, c.lo), kInput4To20mA);
    ASSERT_NE(d.row, nullptr) << c.code;
    EXPECT_EQ(d.row->target, c.target) << c.code;
    EXPECT_EQ(d.text, c.shown) << c.code << " " << int(c.hi) << " " << int(c.lo);
  }
}

TEST(ReplyDecoder, ListSelectionsAreByte4) {
  for (int code : {7, 10, 50, 51}) {
    const ReplyDisplay d = DecodeReply(code, Reply(0x01, 0x02), -1);
    ASSERT_NE(d.row, nullptr);
    EXPECT_EQ(d.row->format, ReplyFormat::kByte4Selection);
    EXPECT_EQ(d.selection, 2) << code;
  }
  // Beyond the list: the window keeps its list as it was.
  EXPECT_EQ(DecodeReply(10, Reply(0x00, 0x0C), -1).selection, 12);
}

TEST(ReplyDecoder, SignedValueKeptForTheCodesThatReadIt) {
  EXPECT_EQ(DecodeReply(3, Reply(0xFF, 0x9C), -1).signedValue, -100.0f);
  EXPECT_EQ(DecodeReply(6, Reply(0xFF, 0xFB), -1).signedValue, -5.0f);
  EXPECT_FALSE(DecodeReply(2, Reply(0xFF, 0xFB), -1).signedValue.has_value());
}

TEST(ReplyDecoder, WriteRepliesAndUnknownCodesShowNothing) {
  for (int code : {0, 1, 9, 99}) {
    const ReplyDisplay d = DecodeReply(code, WithCRC({0x01, 0x06, 0x00, 0x1E, 0x00, 0x05}), 7);
    EXPECT_EQ(d.row, nullptr) << code;
    EXPECT_FALSE(d.engineeringValue);
    EXPECT_FALSE(d.exceptionCode);
  }
}

TEST(ReplyDecoder, FrameTooShortForTheValueChangesNothing) {
  // Three and four bytes that pass the CRC check.
  const ByteFrame three = WithCRC({0x01});
  const ByteFrame four = WithCRC({0x01, 0x03});
  for (const ByteFrame& f : {three, four}) {
    for (int code : {3, 10, 21}) {
      const ReplyDisplay d = DecodeReply(code, f, kInput4To20mA);
      EXPECT_EQ(d.row, nullptr);
      EXPECT_FALSE(d.engineeringValue);
    }
  }
}

TEST(ReplyDecoder, CrcBytesAreNeverReadAsTheValue) {
  // Five and six bytes that pass the CRC check without an exception bit:
  // bytes 3 and 4 are (partly) the CRC, not a register value.
  const ByteFrame five = WithCRC({0x02, 0x00, 0x08});
  const ByteFrame six = WithCRC({0x01, 0x03, 0x02, 0x00});
  ASSERT_EQ(five.size(), 5u);
  for (const ByteFrame& f : {five, six}) {
    for (int code : {2, 3, 7, 13, 21}) {
      const ReplyDisplay d = DecodeReply(code, f, kInput4To20mA);
      EXPECT_EQ(d.row, nullptr) << code << " " << f.size();
      EXPECT_TRUE(d.text.empty());
      EXPECT_EQ(d.selection, -1);
      EXPECT_FALSE(d.signedValue);
      EXPECT_FALSE(d.engineeringValue);
    }
  }
  // Seven bytes is the shortest reply that holds a value.
  EXPECT_EQ(DecodeReply(3, WithCRC({0x01, 0x03, 0x02, 0x00, 0xFD}), -1).text, "25.3");
}

TEST(ReplyDecoder, ExceptionReplyIsNotAValue) {
  const ByteFrame exception = {0x01, 0x83, 0x02, 0xC0, 0xF1};
  ASSERT_TRUE(CheckCRC(exception, 5));
  const ReplyDisplay d = DecodeReply(3, exception, -1);
  EXPECT_EQ(d.row, nullptr);
  EXPECT_TRUE(d.text.empty());
  EXPECT_EQ(d.exceptionFunction, 0x83);
  EXPECT_EQ(d.exceptionCode, 0x02);
  const ReplyDisplay w = DecodeReply(0, WithCRC({0x01, 0x86, 0x03}), -1);
  EXPECT_EQ(w.exceptionFunction, 0x86);
  EXPECT_EQ(w.exceptionCode, 0x03);
  const ReplyDisplay e = DecodeReply(21, WithCRC({0x01, 0x83, 0x02}), kInput4To20mA);
  EXPECT_FALSE(e.engineeringValue);
}

struct EngineeringCase {
  int code;
  int inputType;
  uint16_t u;
  const char* caption;  // nullptr: MAV left alone
};

TEST(ReplyDecoder, EngineeringValues) {
  const EngineeringCase cases[] = {
      {21, 7, 32000, "12.000Ma"},
      {21, 7, 65520, "开路"},
      {21, 7, 65000, "短路错误"},
      {21, 6, 65520, "开路"},
      {21, 6, 64501, "短路错误"},
      {21, 6, 64500, "20.156Ma"},
      {21, 2, 65520, "10.238V"},  // fault codes only for current inputs
      {21, 3, 32000, "6.000V"},
      {11, 2, 49152, "5.000V"},
      {11, 2, 0, "-10.000V"},
      {11, 2, 33792, "0.313V"},  // the exact half 0.3125 away from zero
      {11, 6, 16384, "-10.000Ma"},
      {11, 3, 65535, "10.000V"},
      {11, 7, 0, "4.000Ma"},
      {11, 7, 65520, "19.996Ma"},  // P1 tests no fault codes
      {20, 2, 65535, "10.000V"},
      {20, 3, 0, "2.000V"},
      {20, 6, 32768, "10.000Ma"},
      {20, 7, 65535, "20.000Ma"},
      {20, -1, 1000, nullptr},
      {20, 0, 1000, nullptr},
      {21, 4, 1000, nullptr},
      {11, 5, 1000, nullptr},
      {3, 7, 1000, nullptr},  // no formula for other codes
  };
  for (const auto& c : cases) {
    const ReplyDisplay d = DecodeReply(c.code, Reply16(c.u), c.inputType);
    if (c.caption) {
      ASSERT_TRUE(d.engineeringValue) << c.code << " " << c.inputType << " " << c.u;
      EXPECT_EQ(*d.engineeringValue, c.caption) << c.code << " " << c.inputType << " " << c.u;
    } else {
      EXPECT_FALSE(d.engineeringValue) << c.code << " " << c.inputType << " " << c.u;
    }
  }
}

TEST(ReplyDecoder, NumberTexts) {
  EXPECT_EQ(RealText(25.3f), "25.3");
  EXPECT_EQ(RealText(-1614.3f), "-1614.3");
  EXPECT_EQ(RealText(251.0f), "251");
  EXPECT_EQ(RealText(-32768.0f), "-32768");
  EXPECT_EQ(RealText(0.1f), "0.1");
  EXPECT_EQ(FixedThreeDecimals(0.3125), "0.313");
  EXPECT_EQ(FixedThreeDecimals(-0.3125), "-0.313");
  EXPECT_EQ(FixedThreeDecimals(0), "0.000");
  EXPECT_EQ(FixedThreeDecimals(20.15625), "20.156");
  EXPECT_EQ(FixedThreeDecimals(12), "12.000");
}
