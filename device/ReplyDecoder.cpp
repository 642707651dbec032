/*
 * Turns a reply frame into what is to be shown, given the code of the awaited read. The reply
 * table is joined once from the read requests and the settings they name, then searched by that
 * code. DecodeReply deals with exception replies first, then finds the row and lets its format
 * decide how bytes 3 and 4 become text or a list selection. The raw value and the selected input
 * type go on to the engineering formula. The table is the only shared state, and nothing changes
 * it once built.
 */
#include "device/ReplyDecoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "codec/SignedValue.h"
#include "device/ModuleSettings.h"
#include "device/RegisterMap.h"
#include "device/RequestCatalogue.h"

namespace kv27 {

namespace {

std::vector<ReplyRow> BuildRows() {
  std::vector<ReplyRow> rows;
  for (const ReadRequest& read : ReadRequests()) {
    const SettingRow* s = SettingOf(read);
    if (!s) continue;  // the catalogue's tests rule this out
    rows.push_back({read.pendingCode, read.shown, ReplyFormatOf(s->format), s->formula, s});
  }
  return rows;
}

// Built on the first call and not altered afterwards, so the row pointers and the span handed out
// stay valid while the program runs.
const std::vector<ReplyRow>& Rows() {
  static const std::vector<ReplyRow> rows = BuildRows();
  return rows;
}

constexpr uint8_t kExceptionBit = 0x80;
// Address, function, exception code, two CRC bytes.
constexpr size_t kExceptionReplySize = 5;
// Bytes 3 and 4 hold the value; the two CRC bytes follow it. A shorter
// frame would have its CRC read as the value.
constexpr size_t kValueEnd = 5;
constexpr size_t kCrcSize = 2;

}  // namespace

ReplyFormat ReplyFormatOf(ValueFormat format) {
  switch (format) {
    case ValueFormat::kUnsigned:
    case ValueFormat::kModuleType:
    case ValueFormat::kVersion:
    case ValueFormat::kStatusBits: return ReplyFormat::kUnsigned;
    case ValueFormat::kScaledReading: return ReplyFormat::kScaledReading;
    case ValueFormat::kSignedTenths: return ReplyFormat::kTenths;
    case ValueFormat::kSigned:
    case ValueFormat::kOffset: return ReplyFormat::kSigned;
    case ValueFormat::kLowByte: return ReplyFormat::kByte4;
    case ValueFormat::kCode: return ReplyFormat::kByte4Selection;
  }
  return ReplyFormat::kUnsigned;
}

std::span<const ReplyRow> ReplyRows() { return Rows(); }

const ReplyRow* FindReplyRow(int pendingCode) {
  const auto& rows = Rows();
  auto it = std::find_if(rows.begin(), rows.end(),
                         [&](const ReplyRow& r) { return r.pendingCode == pendingCode; });
  return it == rows.end() ? nullptr : &*it;
}

// Seven significant digits hide the rounding error of the float: 253 / 10.0f lies slightly below
// 25.3, yet reads "25.3".
std::string RealText(float value) {
  char text[32];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 7);
  if (ec != std::errc()) return {};
  return std::string(text, end);
}

ReplyDisplay DecodeReply(int pendingCode, const ByteFrame& frame, int inputType) {
  ReplyDisplay d;
  // Tested ahead of the row lookup, so an exception is reported even for a code without a row: 01
  // 83 02 and its CRC give function 83, bit 7 kept, and code 02.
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
      // A float holds every 16-bit integer exactly, so equality is reliable here. Under kTenths
      // the same -2048 would read "-204.8".
      d.measuringError = s == float(kScaledError);
      if (!d.measuringError) d.text = RealText(s / 10.0f);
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
  // Takes the unsigned u, not s, and is called for every format, a measuring error included.
  d.engineering = EngineeringOf(row->formula, inputType, u);
  return d;
}

}  // namespace kv27
