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

constexpr std::array<ReadRequest, 15> kReads = {{
    // button     code function      register          per ch  cleared                     MAV
    {"Command8", 2, kReadHolding, kRegAdc12, true, CF::kText, "CH_data", false},
    {"Command9", 3, kReadHolding, kRegScaled, true, CF::kText, "Conversion_data", false},
    {"Command10", 4, kReadHolding, kRegUpperLimit, true, CF::kText, "Conversion_H", false},
    {"Command12", 5, kReadHolding, kRegLowerLimit, true, CF::kText, "Conversion_L", false},
    {"Command2", 6, kReadHolding, kRegOffset, true, CF::kText, "Fullset", false},
    {"Command30", 7, kReadHolding, kRegInputType, true, CF::kNothing, "", false},
    {"Command29", 8, kReadHolding, kRegHardwareId, false, CF::kText, "random_ID", false},
    {"Command7", 10, kReadHolding, kRegRate, false, CF::kNothing, "", false},
    {"Command32", 11, kReadHolding, kRegAdc16, true, CF::kText, "CH_data16Bit", true},
    {"Command20", 13, kReadHolding, kRegAddress, false, CF::kText, "fhGPRSaddr", false},
    {"Command37", 18, kReadHolding, kRegTemperature, false, CF::kText, "device_Temp", false},
    {"Command39", 20, kReadInput, kRegAdc16, true, CF::kText, "CH_data16BitX2", true},
    {"Command40", 21, kReadHolding, kRegAdc16Orbex, true, CF::kText, "CH_data16BitSU", true},
    {"Command65", 50, kReadHolding, kRegStopBits, false, CF::kSelection, "usart_stop", false},
    {"Command55", 51, kReadHolding, kRegParity, false, CF::kSelection, "usart_PS", false},
}};

using VR = ValueRule;

constexpr std::array<WriteRequest, 9> kWrites = {{
    // button      register        per ch  rule                source          label
    {"Command6", kRegRate, false, VR::kListIndex, "bt", "波特率"},
    {"Command64", kRegStopBits, false, VR::kListIndex, "usart_stop", "停止位"},
    {"Command60", kRegParity, false, VR::kListIndex, "usart_PS", "校验"},
    {"Command31", kRegInputType, true, VR::kListIndex, "IN_Type", "输入类型"},
    {"Command21", kRegAddress, false, VR::kStationAddress, "fhGPRSaddr", "站地址设置"},
    {"Command3", kRegOffset, true, VR::kOffsetLowByte, "Fullset", "满量程偏移值设置"},
    {"Command11", kRegUpperLimit, true, VR::kTenthsTimesTen, "Conversion_H", "物理量设置 上限"},
    {"Command13", kRegLowerLimit, true, VR::kTenthsTimesTen, "Conversion_L", "物理量设置 下限"},
    {"Command38", kRegRestart, false, VR::kRestartCode, "", "重启模块"},
}};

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

uint16_t RegisterFor(uint16_t baseRegister, bool perChannel, int channel) {
  return uint16_t(baseRegister + (perChannel ? channel : 0));
}

std::string RequestText(uint8_t address, uint8_t function, uint16_t reg, uint16_t value) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X", address, function,
                unsigned(reg >> 8), unsigned(reg & 0xFF), unsigned(value >> 8),
                unsigned(value & 0xFF));
  return text;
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
    if (expDigits == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;

  // from_chars ignores the locale; it takes no leading '+'.
  const char* first = t.data();
  if (*first == '+') ++first;
  double v = 0;
  const auto [end, ec] = std::from_chars(first, t.data() + t.size(), v);
  if (end != t.data() + t.size()) return std::nullopt;
  // A number too large for a double ("1e400") is still a number, only out of
  // every range; one too small is zero.
  if (ec == std::errc::result_out_of_range) {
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
  const int64_t lo = bits == 16 ? kInt16Min : kInt32Min;
  const int64_t hi = bits == 16 ? kInt16Max : kInt32Max;
  // nearbyint in the default rounding mode rounds halves to even.
  const double r = std::nearbyint(*v);
  if (!(r >= double(lo) && r <= double(hi))) return {InputProblem::kOutOfRange, 0};
  return {InputProblem::kNone, int64_t(r)};
}

AcceptedRange RangeOf(ValueRule rule) {
  switch (rule) {
    case ValueRule::kListIndex: return {0, 0xFF};
    case ValueRule::kStationAddress: return {kInt32Min, kInt32Max};
    case ValueRule::kOffsetLowByte: return {kInt16Min, kInt16Max};
    case ValueRule::kTenthsTimesTen: return {kInt16Min / 10, kInt16Max / 10};  // -3276 ... 3276
    case ValueRule::kRestartCode: return {kRestartCode, kRestartCode};
  }
  return {0, 0};
}

AcceptedRange AddressRange() { return {0, kMaxStationAddress}; }

Converted ConvertAddress(std::string_view slaveaddrText) {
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
      if (selectedIndex < 0) return {InputProblem::kNoSelection, 0};
      return {InputProblem::kNone, LowByte(selectedIndex)};
    case ValueRule::kStationAddress: {
      Converted c = ConvertInteger(text, 32);
      if (c.problem != InputProblem::kNone) return c;
      // Integer division truncating toward zero and a remainder with the
      // sign of v, each cut to its low eight bits: v itself for 0..65535,
      // 00 FF for -1, 00 00 for 65536.
      const int64_t v = c.value;
      return {InputProblem::kNone, int64_t(LowByte(v / 256)) << 8 | LowByte(v % 256)};
    }
    case ValueRule::kOffsetLowByte: {
      Converted c = ConvertInteger(text, 16);
      if (c.problem != InputProblem::kNone) return c;
      return {InputProblem::kNone, LowByte(c.value)};
    }
    case ValueRule::kTenthsTimesTen: {
      Converted c = ConvertInteger(text, 16);
      if (c.problem != InputProblem::kNone) return c;
      const int64_t product = c.value * 10;
      if (product < kInt16Min || product > kInt16Max) return {InputProblem::kProductOutOfRange, 0};
      return {InputProblem::kNone, int64_t(uint16_t(int16_t(product)))};
    }
    case ValueRule::kRestartCode:
      return {InputProblem::kNone, kRestartCode};
  }
  return {InputProblem::kNotANumber, 0};
}

}  // namespace kv27
