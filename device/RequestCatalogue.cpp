/*
 * Holds the tables of read and set buttons and supplies the parts of the Modbus request each one
 * sends. A row is found by button name, and its setting name is resolved through SettingOf at each
 * use to give the register, the function and the value rule. For a write, RuleOf picks the rule,
 * WriteValue turns a list index or typed text into 16 bits, and RequestText prints them behind the
 * target register. Typed numbers go through ParseDecimal and ConvertInteger, so they are rounded
 * and range-checked before being cut to bytes. The tables are constant, and the functions share no
 * changing state.
 */
#include "device/RequestCatalogue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "device/RegisterMap.h"

namespace kv27 {

namespace {

using CF = ClearedField;

// Codes must be unique and not 0: the reply decoder takes the first row with a matching code, and
// 0 is what is pending after a write.
constexpr std::array<ReadRequest, 15> kReads = {{
    // button    code  setting        shown             cleared
    {"Command8", 2, "adc12", "CH_data", CF::kText},
    {"Command9", 3, "reading", "Conversion_data", CF::kText},
    {"Command10", 4, "upper-limit", "Conversion_H", CF::kText},
    {"Command12", 5, "lower-limit", "Conversion_L", CF::kText},
    {"Command2", 6, "offset", "Fullset", CF::kText},
    {"Command30", 7, "input-type", "IN_Type", CF::kNothing},
    {"Command29", 8, "hardware-id", "random_ID", CF::kText},
    {"Command7", 10, "rate", "bt", CF::kNothing},
    {"Command32", 11, "adc16", "CH_data16Bit", CF::kText},
    {"Command20", 13, "address", "fhGPRSaddr", CF::kText},
    {"Command37", 18, "temperature", "device_Temp", CF::kText},
    {"Command39", 20, "adc16-input", "CH_data16BitX2", CF::kText},
    {"Command40", 21, "adc16-fault", "CH_data16BitSU", CF::kText},
    {"Command65", 50, "stop-bits", "usart_stop", CF::kSelection},
    {"Command55", 51, "parity", "usart_PS", CF::kSelection},
}};

// The empty setting marks the restart command, which has no row in Settings() and no source
// control.
constexpr std::array<WriteRequest, 9> kWrites = {{
    // button      setting        source
    {"Command6", "rate", "bt"},
    {"Command64", "stop-bits", "usart_stop"},
    {"Command60", "parity", "usart_PS"},
    {"Command31", "input-type", "IN_Type"},
    {"Command21", "address", "fhGPRSaddr"},
    {"Command3", "offset", "Fullset"},
    {"Command11", "upper-limit", "Conversion_H"},
    {"Command13", "lower-limit", "Conversion_L"},
    {"Command38", "", ""},
}};

// Held in 64 bits so that a value or product beyond a limit can be compared with it instead of
// overflowing.
constexpr int64_t kInt16Min = std::numeric_limits<int16_t>::min();
constexpr int64_t kInt16Max = std::numeric_limits<int16_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// The low eight bits of x, whatever its sign (two's complement).
constexpr uint8_t LowByte(int64_t x) { return uint8_t(uint64_t(x) & 0xFF); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::span<const ReadRequest> ReadRequests() { return kReads; }
std::span<const WriteRequest> WriteRequests() { return kWrites; }

const ReadRequest* FindReadRequest(std::string_view button) {
  auto it = std::find_if(kReads.begin(), kReads.end(),
                         [&](const ReadRequest& r) { return r.button == button; });
  return it == kReads.end() ? nullptr : &*it;
}

const WriteRequest* FindWriteRequest(std::string_view button) {
  auto it = std::find_if(kWrites.begin(), kWrites.end(),
                         [&](const WriteRequest& r) { return r.button == button; });
  return it == kWrites.end() ? nullptr : &*it;
}

const SettingRow* SettingOf(const ReadRequest& row) { return FindSetting(row.setting); }

const SettingRow* SettingOf(const WriteRequest& row) {
  return row.setting.empty() ? nullptr : FindSetting(row.setting);
}

RequestTarget TargetOf(const ReadRequest& row) {
  const SettingRow* s = SettingOf(row);
  return s ? RequestTarget{s->baseRegister, s->perChannel} : RequestTarget{0, false};
}

RequestTarget TargetOf(const WriteRequest& row) {
  const SettingRow* s = SettingOf(row);
  return s ? RequestTarget{s->baseRegister, s->perChannel} : RequestTarget{kRestartRegister, false};
}

uint8_t FunctionOf(const ReadRequest& row) {
  const SettingRow* s = SettingOf(row);
  return uint8_t(s ? s->read : Function::kReadHolding);
}

bool ResetsEngineeringValue(const ReadRequest& row) {
  const SettingRow* s = SettingOf(row);
  return s && s->formula != Formula::kNone;
}

std::optional<ValueRule> RuleOf(const WriteRequest& row) {
  // Tests the empty name itself, not a null SettingOf, so that a name Settings() lacks yields no
  // rule rather than the restart code.
  if (row.setting.empty()) return ValueRule::kRestartCode;
  const SettingRow* s = SettingOf(row);
  if (!s) return std::nullopt;
  switch (s->format) {
    case ValueFormat::kCode: return ValueRule::kListIndex;
    case ValueFormat::kLowByte: return ValueRule::kStationAddress;
    case ValueFormat::kOffset: return ValueRule::kOffsetLowByte;
    case ValueFormat::kSignedTenths: return ValueRule::kTenthsTimesTen;
    case ValueFormat::kScaledReading:
    case ValueFormat::kSigned:
    case ValueFormat::kUnsigned:
    case ValueFormat::kModuleType:
    case ValueFormat::kVersion:
    case ValueFormat::kStatusBits: break;  // no button writes these
  }
  return std::nullopt;
}

// CH2 of the scaled reading is 0x0028 + 1 = 0x0029. The channel is not checked here, so the caller
// must pass 0 or 1.
uint16_t RegisterFor(uint16_t baseRegister, bool perChannel, int channel) {
  return uint16_t(baseRegister + (perChannel ? channel : 0));
}

std::string RequestText(uint8_t address, uint8_t function, uint16_t reg, uint16_t value) {
  // Six pairs of digits, five spaces and the terminator make exactly 18. Each argument must stay
  // within one byte, or the text would be cut short.
  char text[18];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X", address, function,
                unsigned(reg >> 8), unsigned(reg & 0xFF), unsigned(value >> 8),
                unsigned(value & 0xFF));
  return text;
}

std::string DetectionProbeText() {
  return RequestText(0, kReadHolding, kRegAdc16, uint16_t(kRegStatus - kRegAdc16 + 1));
}

std::optional<double> ParseDecimal(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  const std::string_view t = text.substr(b, e - b);

  // Checked by hand first so that only a plain decimal is converted (no hex,
  // "inf" or "nan").
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." and a lone sign do
  // not.
  size_t digits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++expDigits;
    // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
    if (expDigits == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;

  // from_chars ignores the locale; it takes no leading '+'.
  const char* first = t.data();
  // The digit check above guarantees that the text is not empty, so reading its first character is
  // valid.
  if (*first == '+') ++first;
  double v = 0;
  const auto [end, ec] = std::from_chars(first, t.data() + t.size(), v);
  if (end != t.data() + t.size()) return std::nullopt;
  // A number too large for a double ("1e400") is still a number, only out of
  // every range; one too small is zero.
  if (ec == std::errc::result_out_of_range) {
    // The syntax check has made sure that something follows the "e". "1e-400" thus becomes 0,
    // while "1e400" becomes HUGE_VAL, which ConvertInteger then reports as out of range.
    const size_t exp = t.find_first_of("eE");
    if (exp != std::string_view::npos && t[exp + 1] == '-') return 0.0;
    return t.front() == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

Converted ConvertInteger(std::string_view text, int bits) {
  const auto v = ParseDecimal(text);
  if (!v) return {InputProblem::kNotANumber, 0};
  // Any width other than 16 is treated as 32.
  const int64_t lo = bits == 16 ? kInt16Min : kInt32Min;
  const int64_t hi = bits == 16 ? kInt16Max : kInt32Max;
  // nearbyint in the default rounding mode rounds halves to even.
  const double r = std::nearbyint(*v);
  // Must come before the cast, since converting a double that int64_t cannot hold is undefined.
  // Both limits are exact as doubles, so the ends themselves are accepted.
  if (!(r >= double(lo) && r <= double(hi))) return {InputProblem::kOutOfRange, 0};
  return {InputProblem::kNone, int64_t(r)};
}

// WriteValue does not consult these ranges but applies its own tests, so a change to a rule has to
// be made in both places.
AcceptedRange RangeOf(ValueRule rule) {
  switch (rule) {
    case ValueRule::kListIndex: return {0, 0xFF};
    // The bus limit of 247 is not applied to this rule: WriteValue accepts any 32-bit number and
    // splits it into two bytes.
    case ValueRule::kStationAddress: return {kInt32Min, kInt32Max};
    case ValueRule::kOffsetLowByte: return {kInt16Min, kInt16Max};
    // Division truncates toward zero, which keeps both ends inside 16 bits: 3276 x 10 = 32760
    // fits, 3277 x 10 = 32770 does not.
    case ValueRule::kTenthsTimesTen: return {kInt16Min / 10, kInt16Max / 10};  // -3276 ... 3276
    case ValueRule::kRestartCode: return {kRestartCode, kRestartCode};
  }
  return {0, 0};
}

AcceptedRange AddressRange() { return {0, kMaxStationAddress}; }

Converted ConvertAddress(std::string_view slaveaddrText) {
  // Rounding comes before the range test: "246.5" becomes 246 and is accepted, "247.5" becomes 248
  // and is refused.
  Converted c = ConvertInteger(slaveaddrText, 32);
  if (c.problem != InputProblem::kNone) return c;
  // A number beyond the bus's stations, cut to a byte, would reach another
  // station, and 256 address 0, which every module answers.
  const AcceptedRange range = AddressRange();
  if (c.value < range.min || c.value > range.max) return {InputProblem::kOutOfRange, 0};
  return c;
}

Converted WriteValue(ValueRule rule, int selectedIndex, std::string_view text) {
  switch (rule) {
    case ValueRule::kListIndex:
      // Without this guard, -1 for no selection would be cut to FF and written as a code.
      if (selectedIndex < 0) return {InputProblem::kNoSelection, 0};
      return {InputProblem::kNone, LowByte(selectedIndex)};
    case ValueRule::kStationAddress: {
      Converted c = ConvertInteger(text, 32);
      if (c.problem != InputProblem::kNone) return c;
      // Integer division truncating toward zero and a remainder with the
      // sign of v, each cut to its low eight bits: v itself for 0..65535,
      // 00 FF for -1, 00 00 for 65536.
      const int64_t v = c.value;
      // 300 gives quotient 1 and remainder 44, so 01 2C. For a negative v this is not two's
      // complement: -300 gives -1 and -44, so FF D4 instead of FE D4.
      return {InputProblem::kNone, int64_t(LowByte(v / 256)) << 8 | LowByte(v % 256)};
    }
    case ValueRule::kOffsetLowByte: {
      Converted c = ConvertInteger(text, 16);
      if (c.problem != InputProblem::kNone) return c;
      // The high byte is left 00 and the sign is carried in bit 7 of the low byte: -5 is written
      // as 00 FB. Only the low eight bits survive, so 300 is written as 00 2C.
      return {InputProblem::kNone, LowByte(c.value)};
    }
    case ValueRule::kTenthsTimesTen: {
      Converted c = ConvertInteger(text, 16);
      if (c.problem != InputProblem::kNone) return c;
      const int64_t product = c.value * 10;
      // The typed number already fits 16 bits, so a failure here concerns only the product and
      // gets its own problem code.
      if (product < kInt16Min || product > kInt16Max) return {InputProblem::kProductOutOfRange, 0};
      // The cast through uint16_t keeps the result within 0 to 65535 instead of a negative
      // int64_t: -10 gives -100, stored as 0xFF9C.
      return {InputProblem::kNone, int64_t(uint16_t(int16_t(product)))};
    }
    case ValueRule::kRestartCode: return {InputProblem::kNone, kRestartCode};
  }
  return {InputProblem::kNotANumber, 0};
}

}  // namespace kv27
