#pragma once
// What the main window shows for a reply: one row per awaited reply code.
// The frame given here has already passed its CRC check. The layout relied on
// is that of a one-register read reply: byte 0 address, byte 1 function,
// byte 2 byte count, bytes 3 and 4 the register value (high, low), then the
// CRC. Address, function and count are not examined, except that a function
// byte with bit 7 set marks a Modbus exception reply, which carries no value.
//
// Nothing here knows about widgets: targets are the window's object names.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codec/ByteFrame.h"
#include "device/ModuleSettings.h"

namespace kv27 {

// How the register value becomes what is shown.
enum class ReplyFormat {
  kUnsigned,        // decimal of u = byte3 * 256 + byte4
  kScaledReading,   // "错误" for s = -2048, else the real text of s / 10
  kTenths,          // real text of s / 10
  kSigned,          // real text of s
  kByte4,           // decimal of byte 4 alone
  kByte4Selection,  // the list's selected index becomes byte 4
};

// The engineering-value formulas of the three 16-bit readings.
enum class FormulaSet { kNone, kP1, kP2, kP3 };

struct ReplyRow {
  int pendingCode;
  std::string_view target;  // object name of the text field or list
  ReplyFormat format;
  FormulaSet formula;       // kNone: the caption MAV is left alone
};

std::span<const ReplyRow> ReplyRows();
const ReplyRow* FindReplyRow(int pendingCode);

struct ReplyDisplay {
  // The row that applies; nullptr for a code without one (0 after a write)
  // and for a frame too short to hold the value ahead of its CRC (fewer than
  // seven bytes: in a five- or six-byte frame bytes 3 and 4 are CRC bytes).
  const ReplyRow* row = nullptr;
  std::string text;    // for the text formats
  int selection = -1;  // for kByte4Selection; the window keeps its list as it
                       // was when this lies beyond the list's last index
  // The new caption of MAV, when the row's formula applies to the selected
  // input type; none leaves MAV as it is.
  std::optional<std::string> engineeringValue;
  // The signed value s of bytes 3 and 4, for the formats that read it.
  std::optional<float> signedValue;
  // For an exception reply: its function byte and exception code. Nothing
  // is shown for it (row stays nullptr).
  std::optional<uint8_t> exceptionFunction;
  std::optional<uint8_t> exceptionCode;
};

// Decodes `frame` (CRC already checked) under `pendingCode`. `inputType` is
// the selected index of the input-type list IN_Type (-1 for none), read when
// the reply is decoded.
ReplyDisplay DecodeReply(int pendingCode, const ByteFrame& frame, int inputType);

// The real text of a single-precision value: at most seven significant
// digits, no trailing zeros or point, "." as the point, "0.5", "-10", "25.3".
std::string RealText(float value);


// The MAV caption for a 16-bit reading u under `formula` and input type
// `inputType`, or none when the input type has no formula (no selection, or
// an index other than 0-10V, 2-10V, 0~20MA, 4~20MA).
std::optional<std::string> EngineeringValue(FormulaSet formula, int inputType, uint16_t u);

}  // namespace kv27
