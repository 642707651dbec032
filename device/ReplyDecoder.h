#pragma once
// What the main window shows for a reply: one row per awaited reply code,
// that is per read button of the catalogue, whose setting gives the format
// and the formula.
// The frame given here has already passed its CRC check. The layout relied on
// is that of a one-register read reply: byte 0 address, byte 1 function,
// byte 2 byte count, bytes 3 and 4 the register value (high, low), then the
// CRC. Address, function and count are not examined, except that a function
// byte with bit 7 set marks a Modbus exception reply, which carries no value.
//
// Nothing here knows about widgets: targets are the window's object names.
// Nor does it hold the operator's words: a measuring error and the
// engineering value come back as facts, which the window puts in its texts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codec/ByteFrame.h"
#include "device/ModuleSettings.h"

namespace kv27 {

// How the register value becomes what is shown; it follows from the format
// of the setting read (ReplyFormatOf).
enum class ReplyFormat {
  kUnsigned,        // kUnsigned: decimal of u = byte3 * 256 + byte4
  kScaledReading,   // kScaledReading: a measuring error for s = -2048, else
                    // the real text of s / 10
  kTenths,          // kSignedTenths: real text of s / 10
  kSigned,          // kSigned, kOffset: real text of s
  kByte4,           // kLowByte: decimal of byte 4 alone
  kByte4Selection,  // kCode: the list's selected index becomes byte 4
};
ReplyFormat ReplyFormatOf(ValueFormat format);

struct ReplyRow {
  int pendingCode;
  std::string_view target;  // object name of the text field or list
  ReplyFormat format;
  Formula formula;            // kNone: the caption MAV is left alone
  const SettingRow* setting;  // the setting read
};

// One row per read button of the catalogue, in its order.
std::span<const ReplyRow> ReplyRows();
const ReplyRow* FindReplyRow(int pendingCode);

struct ReplyDisplay {
  // The row that applies; nullptr for a code without one (0 after a write)
  // and for a frame too short to hold the value ahead of its CRC (fewer than
  // seven bytes: in a five- or six-byte frame bytes 3 and 4 are CRC bytes).
  const ReplyRow* row = nullptr;
  std::string text;  // for the text formats; empty for a measuring error
  // kScaledReading: the module reports a measuring error (s = -2048).
  bool measuringError = false;
  int selection = -1;  // for kByte4Selection; the window keeps its list as it
                       // was when this lies beyond the list's last index
  // The engineering value for the caption MAV, when the row's formula
  // applies to the selected input type; none leaves MAV as it is.
  std::optional<Engineering> engineering;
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

}  // namespace kv27
