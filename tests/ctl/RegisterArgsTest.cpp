// What kv27ctl's read and write take by number, and how they show it.
#include "ctl/RegisterArgs.h"

#include <gtest/gtest.h>

#include <optional>

namespace kv27 {
namespace {

// Turns a refusal into an empty optional, so that one comparison covers both the accepted and the
// refused rows of a table.
template <typename T>
std::optional<T> Value(const Result<T>& r) {
  return r ? std::optional<T>(*r) : std::nullopt;
}

// Both readers take decimal and hex up to 0xFFFF, but only a value may be negative. A negative one
// is stored as its 16-bit two's complement: -5 becomes 65536 - 5 = 65531, or 0xFFFB, and -32768 is
// the lowest that fits. The sign goes with decimal only, so -0x5 is refused.
TEST(RegisterArgs, AddressesAndValuesInDecimalSignedOrHex) {
  struct Case {
    const char* text;
    std::optional<uint16_t> address;
    std::optional<uint16_t> value;
  };
  const Case cases[] = {
      {"60", 60, 60},
      {"0x3C", 0x3C, 0x3C},
      {"0X003c", 0x3C, 0x3C},
      {"0", 0, 0},
      {"65535", 0xFFFF, 0xFFFF},
      {"0xFFFF", 0xFFFF, 0xFFFF},
      {"65536", std::nullopt, std::nullopt},
      {"0x10000", std::nullopt, std::nullopt},
      {"-5", std::nullopt, 0xFFFB},
      {"-32768", std::nullopt, 0x8000},
      {"-32769", std::nullopt, std::nullopt},
      {"-0x5", std::nullopt, std::nullopt},
      {"0x-5", std::nullopt, std::nullopt},
      {"--5", std::nullopt, std::nullopt},
      {"+5", std::nullopt, std::nullopt},
      {"0x", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"12.5", std::nullopt, std::nullopt},
      {"1x", std::nullopt, std::nullopt},
      {"0x3G", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Result<uint16_t> address = RegisterAddressOf(c.text);
    const Result<uint16_t> value = RegisterValueOf(c.text);
    EXPECT_EQ(Value(address), c.address) << c.text;
    EXPECT_EQ(Value(value), c.value) << c.text;
    // The two messages differ, so a refusal tells whether the text was wanted as an address or as
    // a value.
    if (!address) {
      EXPECT_NE(address.text().find("is no register"), std::string::npos) << address.text();
    }
    if (!value) {
      EXPECT_NE(value.text().find("is no register value"), std::string::npos) << value.text();
    }
  }
}

// Two limits apply to a count: 1 to 125 registers in one read, and no register past 0xFFFF. From
// 0xFFFF a count of 1 still fits, while 2 would need register 0x10000.
TEST(RegisterArgs, ACountStaysWithinOneReadAndTheLastRegister) {
  EXPECT_EQ(Value(RegisterCountOf("2", 0x3C)), std::optional<uint16_t>(2));
  EXPECT_EQ(Value(RegisterCountOf("0x7D", 0)), std::optional<uint16_t>(kMaxReadCount));
  EXPECT_EQ(Value(RegisterCountOf("1", 0xFFFF)), std::optional<uint16_t>(1));
  // The pairs hold the first register as an int, hence the cast to uint16_t in the call.
  for (const auto& [text, first] : {std::pair{"0", 0}, std::pair{"126", 0}, std::pair{"-1", 0},
                                    std::pair{"x", 0}, std::pair{"2", 0xFFFF}}) {
    const Result<uint16_t> count = RegisterCountOf(text, uint16_t(first));
    EXPECT_FALSE(count) << text << " from " << first;
  }
  // Each limit has its own message, and the one for the last register names the count and the
  // start that caused it.
  EXPECT_EQ(RegisterCountOf("2", 0xFFFF).text(),
            "2 registers from 0xFFFF run past the last, 0xFFFF");
  EXPECT_EQ(RegisterCountOf("126", 0).text(), "a count is 1 ... 125, not 126");
}

TEST(RegisterArgs, ValuesAreShownInTheFormatAskedWithTheirNames) {
  EXPECT_EQ(Value(RegisterFormatOf("u16")), std::optional(RegisterFormat::kU16));
  EXPECT_EQ(Value(RegisterFormatOf("s16")), std::optional(RegisterFormat::kS16));
  EXPECT_EQ(Value(RegisterFormatOf("hex")), std::optional(RegisterFormat::kHex));
  // Format names are matched exactly, including their case.
  EXPECT_FALSE(RegisterFormatOf("int"));
  EXPECT_FALSE(RegisterFormatOf("HEX"));

  constexpr Function k03 = Function::kReadHolding;
  constexpr Function k04 = Function::kReadInput;
  struct Case {
    Function function;
    uint16_t reg, value;
    RegisterFormat format;
    const char* line;
    QJsonValue json;
  };
  // The format changes only the raw value; the reading in parentheses stays the same. 0xFFFB shows
  // as 65531, -5 or 0xFFFB, yet always reads -0.5, since this register holds signed tenths. The
  // function is passed along with the number because a register's name depends on both. Register
  // 0x0005 has no name here and so gets no parentheses, and restart shows its name without a
  // reading.
  const Case cases[] = {
      {k03, kRegUpperLimit, 1000, RegisterFormat::kU16, "0x003C = 1000 (upper-limit.ch1 = 100.0)",
       1000},
      {k03, kRegUpperLimit + 1, 0xFFFB, RegisterFormat::kU16,
       "0x003D = 65531 (upper-limit.ch2 = -0.5)", 65531},
      {k03, kRegUpperLimit + 1, 0xFFFB, RegisterFormat::kS16,
       "0x003D = -5 (upper-limit.ch2 = -0.5)", -5},
      {k03, kRegUpperLimit + 1, 0xFFFB, RegisterFormat::kHex,
       "0x003D = 0xFFFB (upper-limit.ch2 = -0.5)", "0xFFFB"},
      {k03, kRegModuleType, kModuleTypeCode, RegisterFormat::kHex,
       "0x0002 = 0x0027 (module-type = 0x0027 (KV27))", "0x0027"},
      {k04, kRegStatus, kStatusRestartDue, RegisterFormat::kU16,
       "0x0004 = 4 (status = 0x0004 (restart due: line settings written, not in force))", 4},
      {k03, kRegInputType, 7, RegisterFormat::kU16, "0x00C8 = 7 (input-type.ch1 = 7 (4~20mA))", 7},
      {k04, kRegAdc16, 30000, RegisterFormat::kU16,
       "0x0000 = 30000 (adc16-input.ch1 = counts 30000)", 30000},
      {k03, kRegRestart, 0, RegisterFormat::kU16, "0x0025 = 0 (restart)", 0},
      {k03, 0x0005, 7, RegisterFormat::kHex, "0x0005 = 0x0007", "0x0007"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegisterLine(c.function, c.reg, c.value, c.format), c.line);
    // The JSON form depends on the value and format alone: u16 and s16 give a number, hex gives a
    // string with four digits.
    EXPECT_EQ(RegisterValueJson(c.value, c.format), c.json) << c.line;
  }
}

}  // namespace
}  // namespace kv27
