// Any frame under any awaited reply code and any input type through the reply
// decoder. The input is: one byte choosing the awaited code (every code the
// decoder has a row for, and codes it has none for: 0 after a write, -1
// during a detection, and others), one byte choosing the IN_Type index (-1
// for none ... 8), one byte of which bit 0 asks for the rest to be framed
// with a valid CRC (so that most runs look like real replies), then the frame.
//
// What is decoded must follow from the frame and the code's row alone: the
// row is the code's own, the text, selection, signed value and MAV caption
// are those of bytes 3 and 4 under that row's format and formula, an
// exception reply yields no value, and a value is never read from the CRC.
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/Crc16.h"
#include "codec/SignedValue.h"
#include "device/RegisterMap.h"
#include "device/ReplyDecoder.h"
#include "fuzz/Require.h"
#include "ui/OperatorTexts.h"

using namespace kv27;

namespace {

std::vector<int> Codes() {
  std::vector<int> codes;
  for (const ReplyRow& row : ReplyRows()) codes.push_back(row.pendingCode);
  for (int other : {0, -1, 1, 9, 12, 19, 22, 49, 52, 255, 256, INT_MIN, INT_MAX}) {
    codes.push_back(other);
  }
  return codes;
}

// The text of a number the decoder wrote: an optional "-", digits, and an
// optional point with digits after it, no trailing zero after the point.
bool PlainNumber(const std::string& text) {
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  const size_t fraction = ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i == text.size() && i > fraction && text.back() != '0';
}

// `text` is the real text of exactly `value`.
bool RealTextOf(const std::string& text, float value) {
  return PlainNumber(text) && std::strtof(text.c_str(), nullptr) == value;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The MAV caption for u under `formula` and input type `type`, checked
// against the formulas directly.
void CheckCaption(const std::string& caption, Formula formula, int type, uint16_t u) {
  const bool current = type == kInput0To20mA || type == kInput4To20mA;
  if (formula == Formula::kP3 && current && u == kOpenCircuit) {
    REQUIRE(caption == "开路");
    return;
  }
  if (formula == Formula::kP3 && current && u > kShortCircuitAbove) {
    REQUIRE(caption == "短路错误");
    return;
  }
  const std::string unit = current ? "Ma" : "V";
  REQUIRE(EndsWith(caption, unit));
  const std::string number = caption.substr(0, caption.size() - unit.size());
  REQUIRE(PlainNumber(number + "1"));  // "1" so that a trailing zero is allowed
  const size_t point = number.find('.');
  REQUIRE(point != std::string::npos && number.size() - point - 1 == 3);
  const double span = type == kInput0To10V    ? 10
                      : type == kInput2To10V  ? 8
                      : type == kInput0To20mA ? 20
                                              : 16;
  const double offset = type == kInput2To10V ? 2 : type == kInput4To20mA ? 4 : 0;
  const bool bipolar = type == kInput0To10V || type == kInput0To20mA;
  double v = 0;
  switch (formula) {
    case Formula::kP1:
      v = bipolar ? (double(u) - 32768) * span / 32768.0 : double(u) * span / 65535.0;
      break;
    case Formula::kP2: v = double(u) * span / 65535.0; break;
    case Formula::kP3: v = double(u) * span / 64000.0; break;
    case Formula::kNone: std::abort();
  }
  v += offset;
  REQUIRE(std::fabs(std::strtod(number.c_str(), nullptr) - v) <= 0.0005 + 1e-9);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<int> codes = Codes();
  if (size < 3) return 0;
  const int code = codes[data[0] % codes.size()];
  const int inputType = int(data[1] % 10) - 1;
  ByteFrame frame(data + 3, data + size);
  if (data[2] & 1) frame = WithCRC(std::move(frame));

  const ReplyDisplay d = DecodeReply(code, frame, inputType);

  const bool exception = frame.size() >= 5 && (frame[1] & 0x80) != 0;
  // A read reply holds its value in bytes 3 and 4, ahead of its two CRC bytes.
  const bool holdsValue = frame.size() >= 7;
  const ReplyRow* row = FindReplyRow(code);
  REQUIRE(row == nullptr || row->pendingCode == code);

  if (exception) {
    REQUIRE(d.exceptionFunction == frame[1] && d.exceptionCode == frame[2]);
  } else {
    REQUIRE(!d.exceptionFunction && !d.exceptionCode);
  }
  if (exception || !row || !holdsValue) {
    // Nothing to show: no value of any kind.
    REQUIRE(d.row == nullptr && d.text.empty() && !d.measuringError && d.selection == -1 &&
            !d.engineering && !d.signedValue);
    return 0;
  }

  REQUIRE(d.row == row);
  const uint8_t hi = frame[3], lo = frame[4];
  const uint16_t u = uint16_t(hi << 8 | lo);
  const float s = SignedRegisterValue(hi, lo);
  REQUIRE(s == float(int16_t(u)));
  const bool readsSigned = row->format == ReplyFormat::kScaledReading ||
                           row->format == ReplyFormat::kTenths ||
                           row->format == ReplyFormat::kSigned;
  REQUIRE(d.signedValue.has_value() == readsSigned);
  if (readsSigned) REQUIRE(*d.signedValue == s);
  REQUIRE((row->format == ReplyFormat::kByte4Selection) == (d.selection != -1));
  switch (row->format) {
    case ReplyFormat::kUnsigned: REQUIRE(d.text == std::to_string(u)); break;
    case ReplyFormat::kScaledReading:
      REQUIRE(d.measuringError == (s == float(kScaledError)));
      REQUIRE(d.measuringError ? d.text.empty() && ReplyFieldText(d).toStdString() == "错误"
                               : RealTextOf(d.text, s / 10.0f));
      break;
    case ReplyFormat::kTenths: REQUIRE(RealTextOf(d.text, s / 10.0f)); break;
    case ReplyFormat::kSigned: REQUIRE(RealTextOf(d.text, s)); break;
    case ReplyFormat::kByte4: REQUIRE(d.text == std::to_string(lo)); break;
    case ReplyFormat::kByte4Selection: REQUIRE(d.text.empty() && d.selection == lo); break;
  }

  const bool hasFormula = inputType == kInput0To10V || inputType == kInput2To10V ||
                          inputType == kInput0To20mA || inputType == kInput4To20mA;
  REQUIRE(d.engineering.has_value() == (row->formula != Formula::kNone && hasFormula));
  if (d.engineering) {
    CheckCaption(EngineeringCaption(*d.engineering).toStdString(), row->formula, inputType, u);
  }
  return 0;
}
