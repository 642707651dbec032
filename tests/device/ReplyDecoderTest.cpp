/*
 * Checks how DecodeReply turns a reply frame, the pending code of the request it answers and an
 * input type into what the window shows. The frames are built in memory by Reply, Reply16, WithCRC
 * or OneRegisterReply, so no port or module is involved. The pending code picks a row of
 * ReplyRows, and the row's format decides how the two value bytes are read: as a number text, a
 * list selection or an engineering value. Frames that carry no value must leave the result empty,
 * and exception replies fill only the exception fields.
 */
#include "device/ReplyDecoder.h"

#include <gtest/gtest.h>

#include <set>

#include "codec/Crc16.h"
#include "device/RegisterMap.h"
#include "testing/Frames.h"

using namespace kv27;

namespace {

// A one-register read reply carrying `hi lo`, with its CRC.
ByteFrame Reply(uint8_t hi, uint8_t lo) {
  // The bytes are promoted to int before the shift, so the high byte is not lost, and the shift
  // binds tighter than the OR: 0x00 and 0xFD give 0x00FD, which is 253.
  return OneRegisterReply(0x01, 0x03, uint16_t(hi << 8 | lo));
}
ByteFrame Reply16(uint16_t u) { return Reply(uint8_t(u >> 8), uint8_t(u & 0xFF)); }

}  // namespace

TEST(ReplyDecoder, OneRowPerCode) {
  std::set<int> codes;
  // insert() reports false in `second` for a code already in the set, so a duplicate row fails
  // here; the comparison below then catches a missing or an extra code.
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
  // The same bits read differently by code. 0xFF9C is -100 as a signed 16-bit number, and code 3
  // shows tenths, hence "-10" without a trailing ".0". Code 2 reads 0xFFFF unsigned as 65535, code
  // 6 reads 0xFFFB signed as -5, and code 13 takes only the low byte, so 0x012C gives 44.
  const TextCase cases[] = {
      {2, 0x0F, 0xFF, "CH_data", "4095"},
      {2, 0xFF, 0xFF, "CH_data", "65535"},
      {3, 0x00, 0xFD, "Conversion_data", "25.3"},
      {3, 0xFF, 0x9C, "Conversion_data", "-10"},
      {3, 0xF8, 0x00, "Conversion_data", ""},  // a measuring error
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
    // The measuring error belongs to code 3 with exactly 0xF800; its neighbours in the table, even
    // the extremes 0x7FFF and 0x8000, are ordinary readings.
    EXPECT_EQ(d.measuringError, c.code == 3 && c.hi == 0xF8 && c.lo == 0x00) << c.code;
  }
}

TEST(ReplyDecoder, ListSelectionsAreByte4) {
  for (int code : {7, 10, 50, 51}) {
    const ReplyDisplay d = DecodeReply(code, Reply(0x01, 0x02), -1);
    ASSERT_NE(d.row, nullptr);
    // Counting from zero, byte 4 of the reply is the low byte of the register, after address,
    // function, byte count and high byte. The high byte 0x01 must not leak in: 0x0102 selects 2,
    // not 258.
    EXPECT_EQ(d.row->format, ReplyFormat::kByte4Selection);
    EXPECT_EQ(d.selection, 2) << code;
  }
  // Beyond the list: the window keeps its list as it was.
  EXPECT_EQ(DecodeReply(10, Reply(0x00, 0x0C), -1).selection, 12);
}

TEST(ReplyDecoder, SignedValueKeptForTheCodesThatReadIt) {
  // The signed value is the register before scaling: 0xFF9C is kept as -100 although its text is
  // "-10".
  EXPECT_EQ(DecodeReply(3, Reply(0xFF, 0x9C), -1).signedValue, -100.0f);
  EXPECT_EQ(DecodeReply(6, Reply(0xFF, 0xFB), -1).signedValue, -5.0f);
  EXPECT_FALSE(DecodeReply(2, Reply(0xFF, 0xFB), -1).signedValue.has_value());
}

TEST(ReplyDecoder, WriteRepliesAndUnknownCodesShowNothing) {
  for (int code : {0, 1, 9, 99}) {
    // The write echo has eight bytes, enough to hold a value, so it is the code without a row that
    // keeps the result empty, not the length.
    const ReplyDisplay d = DecodeReply(code, WithCRC({0x01, 0x06, 0x00, 0x1E, 0x00, 0x05}), 7);
    EXPECT_EQ(d.row, nullptr) << code;
    EXPECT_FALSE(d.engineering);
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
      EXPECT_FALSE(d.engineering);
    }
  }
}

TEST(ReplyDecoder, CrcBytesAreNeverReadAsTheValue) {
  // Five and six bytes that pass the CRC check without an exception bit:
  // bytes 3 and 4 are (partly) the CRC, not a register value.
  const ByteFrame five = WithCRC({0x02, 0x00, 0x08});
  const ByteFrame six = WithCRC({0x01, 0x03, 0x02, 0x00});
  ASSERT_EQ(five.size(), 5u);
  // In the five-byte frame both value positions hold the CRC; in the six-byte one byte 3 is data
  // and byte 4 is the first CRC byte. A check that only asks whether byte 4 exists would accept
  // both.
  for (const ByteFrame& f : {five, six}) {
    for (int code : {2, 3, 7, 13, 21}) {
      const ReplyDisplay d = DecodeReply(code, f, kInput4To20mA);
      EXPECT_EQ(d.row, nullptr) << code << " " << f.size();
      EXPECT_TRUE(d.text.empty());
      EXPECT_EQ(d.selection, -1);
      EXPECT_FALSE(d.signedValue);
      EXPECT_FALSE(d.engineering);
    }
  }
  // Seven bytes is the shortest reply that holds a value.
  EXPECT_EQ(DecodeReply(3, OneRegisterReply(0x01, 0x03, 0x00FD), -1).text, "25.3");
}

TEST(ReplyDecoder, ExceptionReplyIsNotAValue) {
  const ByteFrame exception = {0x01, 0x83, 0x02, 0xC0, 0xF1};
  ASSERT_TRUE(CheckCRC(exception, 5));
  const ReplyDisplay d = DecodeReply(3, exception, -1);
  EXPECT_EQ(d.row, nullptr);
  EXPECT_TRUE(d.text.empty());
  EXPECT_EQ(d.exceptionFunction, 0x83);
  EXPECT_EQ(d.exceptionCode, 0x02);
  // Pending code 0 has no reply row, yet the exception is still reported, so a refused write is
  // noticed too. The function comes back with its high bit set: 0x06 becomes 0x86.
  const ReplyDisplay w = DecodeReply(0, WithCRC({0x01, 0x86, 0x03}), -1);
  EXPECT_EQ(w.exceptionFunction, 0x86);
  EXPECT_EQ(w.exceptionCode, 0x03);
  const ReplyDisplay e = DecodeReply(21, WithCRC({0x01, 0x83, 0x02}), kInput4To20mA);
  EXPECT_FALSE(e.engineering);
}

// The engineering values themselves; their captions: tests/ui/OperatorTextsTest.cpp.
TEST(ReplyDecoder, EngineeringValuesFollowTheRowsFormula) {
  // 32000 lands in the middle of the 4 to 20 mA span, 4 + 16 / 2 = 12.
  const ReplyDisplay p3 = DecodeReply(21, Reply16(32000), kInput4To20mA);
  ASSERT_TRUE(p3.engineering);
  EXPECT_DOUBLE_EQ(p3.engineering->value, 12.0);
  EXPECT_EQ(p3.engineering->unit, Unit::kMilliamp);
  EXPECT_EQ(DecodeReply(21, Reply16(kOpenCircuit), kInput4To20mA).engineering->fault,
            ConverterFault::kOpenCircuit);
  const ReplyDisplay p1 = DecodeReply(11, Reply16(49152), kInput0To10V);
  ASSERT_TRUE(p1.engineering);
  EXPECT_DOUBLE_EQ(p1.engineering->value, 5.0);
  EXPECT_EQ(p1.engineering->unit, Unit::kVolt);
  // Code 3 has no formula, so even a known input type gives no engineering value.
  EXPECT_FALSE(DecodeReply(3, Reply16(1000), kInput4To20mA).engineering);
}

TEST(ReplyDecoder, NumberTexts) {
  // 25.3f is really about 25.2999992; the text must be the short decimal that names the float, not
  // the digits of its widened double.
  EXPECT_EQ(RealText(25.3f), "25.3");
  EXPECT_EQ(RealText(-1614.3f), "-1614.3");
  EXPECT_EQ(RealText(251.0f), "251");
  EXPECT_EQ(RealText(-32768.0f), "-32768");
  EXPECT_EQ(RealText(0.1f), "0.1");
  // 0.3125 is exact in binary, so this is a true tie, and it rounds away from zero on both sides;
  // rounding half to even would give 0.312.
  EXPECT_EQ(FixedThreeDecimals(0.3125), "0.313");
  EXPECT_EQ(FixedThreeDecimals(-0.3125), "-0.313");
  EXPECT_EQ(FixedThreeDecimals(0), "0.000");
  EXPECT_EQ(FixedThreeDecimals(20.15625), "20.156");
  EXPECT_EQ(FixedThreeDecimals(12), "12.000");
}
