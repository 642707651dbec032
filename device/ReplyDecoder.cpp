#include "device/ReplyDecoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "codec/SignedValue.h"
#include "device/ModuleSettings.h"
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

Formula FormulaOf(FormulaSet set) {
  switch (set) {
    case FS::kP1: return Formula::kP1;
    case FS::kP2: return Formula::kP2;
    case FS::kP3: return Formula::kP3;
    case FS::kNone: break;
  }
  return Formula::kNone;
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

std::optional<std::string> EngineeringValue(FormulaSet formula, int inputType, uint16_t u) {
  const auto e = EngineeringOf(FormulaOf(formula), inputType, u);
  if (!e) return std::nullopt;
  switch (e->fault) {
    case ConverterFault::kOpenCircuit: return "开路";
    case ConverterFault::kShortCircuit: return "短路错误";
    case ConverterFault::kNone: break;
  }
  return FixedThreeDecimals(e->value) + (e->unit == Unit::kVolt ? "V" : "Ma");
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
