#include "device/ReplyDecoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "codec/SignedValue.h"
#include "device/RegisterMap.h"

namespace kv27 {

namespace {

using RF = ReplyFormat;
using FS = FormulaSet;

constexpr std::array<ReplyRow, 15> kRows = {{
    {2, "CH_data", RF::kUnsigned, FS::kNone},
    {3, "Conversion_data", RF::kScaledReading, FS::kNone},
    {4, "Conversion_H", RF::kTenths, FS::kNone},
    {5, "Conversion_L", RF::kTenths, FS::kNone},
    {6, "Fullset", RF::kSigned, FS::kNone},
    {7, "IN_Type", RF::kByte4Selection, FS::kNone},
    {8, "random_ID", RF::kUnsigned, FS::kNone},
    {10, "bt", RF::kByte4Selection, FS::kNone},
    {11, "CH_data16Bit", RF::kUnsigned, FS::kP1},
    {13, "fhGPRSaddr", RF::kByte4, FS::kNone},
    {18, "device_Temp", RF::kTenths, FS::kNone},
    {20, "CH_data16BitX2", RF::kUnsigned, FS::kP2},
    {21, "CH_data16BitSU", RF::kUnsigned, FS::kP3},
    {50, "usart_stop", RF::kByte4Selection, FS::kNone},
    {51, "usart_PS", RF::kByte4Selection, FS::kNone},
}};

constexpr uint8_t kExceptionBit = 0x80;
// Address, function, exception code, two CRC bytes.
constexpr size_t kExceptionReplySize = 5;
// Bytes 3 and 4 hold the value; the two CRC bytes follow it. A shorter
// frame would have its CRC read as the value.
constexpr size_t kValueEnd = 5;
constexpr size_t kCrcSize = 2;

// A formula's divisor and offset for one input type, and its unit.
struct Scale {
  double span;     // the value's full range: 10 V, 8 V, 20 mA, 16 mA
  double offset;   // added after the division (2 V, 4 mA)
  bool bipolar;    // P1 reads u - 32768 for the two ranges that start at 0
  const char* unit;
};

std::optional<Scale> ScaleOf(int inputType) {
  switch (inputType) {
    case kInput0To10V: return Scale{10, 0, true, "V"};
    case kInput2To10V: return Scale{8, 2, false, "V"};
    case kInput0To20mA: return Scale{20, 0, true, "Ma"};
    case kInput4To20mA: return Scale{16, 4, false, "Ma"};
    default: return std::nullopt;
  }
}

bool IsCurrentInput(int inputType) {
  return inputType == kInput0To20mA || inputType == kInput4To20mA;
}

}  // namespace

std::span<const ReplyRow> ReplyRows() { return kRows; }

const ReplyRow* FindReplyRow(int pendingCode) {
  auto it = std::find_if(kRows.begin(), kRows.end(),
                         [&](const ReplyRow& r) { return r.pendingCode == pendingCode; });
  return it == kRows.end() ? nullptr : &*it;
}

std::string RealText(float value) {
  char text[32];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 7);
  if (ec != std::errc()) return {};
  return std::string(text, end);
}

std::string FixedThreeDecimals(double value) {
  // std::round takes halves away from zero.
  const long long thousandths = std::llround(std::abs(value) * 1000.0);
  char text[48];
  std::snprintf(text, sizeof text, "%s%lld.%03lld", value < 0 ? "-" : "", thousandths / 1000,
                thousandths % 1000);
  return text;
}

std::optional<std::string> EngineeringValue(FormulaSet formula, int inputType, uint16_t u) {
  if (formula == FormulaSet::kNone) return std::nullopt;
  const auto scale = ScaleOf(inputType);
  if (!scale) return std::nullopt;
  if (formula == FormulaSet::kP3 && IsCurrentInput(inputType)) {
    if (u == kOpenCircuit) return "开路";
    if (u > kShortCircuitAbove) return "短路错误";
  }
  // The products are whole numbers; the division and the offset are done in
  // double precision. The divisors are those of the module's converters,
  // not 65536.
  double v = 0;
  const auto span = int64_t(scale->span);
  switch (formula) {
    case FormulaSet::kP1:
      v = scale->bipolar ? double((int64_t(u) - 32768) * span) / 32768.0
                         : double(int64_t(u) * span) / 65535.0;
      break;
    case FormulaSet::kP2: v = double(int64_t(u) * span) / 65535.0; break;
    case FormulaSet::kP3: v = double(int64_t(u) * span) / 64000.0; break;
    case FormulaSet::kNone: break;
  }
  v += scale->offset;
  return FixedThreeDecimals(v) + scale->unit;
}

ReplyDisplay DecodeReply(int pendingCode, const ByteFrame& frame, int inputType) {
  ReplyDisplay d;
  if (frame.size() >= kExceptionReplySize && (frame[1] & kExceptionBit) != 0) {
    d.exceptionFunction = frame[1];
    d.exceptionCode = frame[2];
    return d;
  }
  const ReplyRow* row = FindReplyRow(pendingCode);
  if (!row || frame.size() < kValueEnd + kCrcSize) return d;

  const uint8_t hi = frame[3], lo = frame[4];
  const uint16_t u = uint16_t(hi << 8 | lo);
  const float s = SignedRegisterValue(hi, lo);
  d.row = row;
  switch (row->format) {
    case ReplyFormat::kUnsigned: d.text = std::to_string(u); break;
    case ReplyFormat::kScaledReading:
      d.text = s == float(kScaledError) ? std::string("错误") : RealText(s / 10.0f);
      break;
    case ReplyFormat::kTenths: d.text = RealText(s / 10.0f); break;
    case ReplyFormat::kSigned: d.text = RealText(s); break;
    case ReplyFormat::kByte4: d.text = std::to_string(lo); break;
    case ReplyFormat::kByte4Selection: d.selection = lo; break;
  }
  if (row->format == ReplyFormat::kScaledReading || row->format == ReplyFormat::kTenths ||
      row->format == ReplyFormat::kSigned) {
    d.signedValue = s;
  }
  d.engineeringValue = EngineeringValue(row->formula, inputType, u);
  return d;
}

}  // namespace kv27
