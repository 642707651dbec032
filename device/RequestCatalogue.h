#pragma once
// The main window's register requests: one row per read or set button. Each
// request is one Modbus RTU frame for exactly one register, written first as
// frame text without the CRC: the address byte, the function code, the
// register high and low byte, then for reads the count 00 01 and for writes
// the value, high byte first ("01 03 00 29 00 01").
//
// Nothing here knows about widgets: a row names the window's controls by
// their object names, and the window reads and writes them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv27 {

// What a read button clears before it sends.
enum class ClearedField {
  kNothing,
  kText,       // the text field named `cleared` gets the text " "
  kSelection,  // the list named `cleared` gets no selection (index -1)
};

struct ReadRequest {
  std::string_view button;     // "Command9"
  int pendingCode;             // the reply code the window then awaits
  uint8_t function;            // kReadHolding or kReadInput
  uint16_t baseRegister;       // register address; + channel when perChannel
  bool perChannel;
  ClearedField clearedKind;
  std::string_view cleared;    // object name of the field cleared, or ""
  bool resetsEngineeringValue; // the engineering-value caption MAV becomes "---"
};

// How a set button forms the 16-bit value it writes.
enum class ValueRule {
  kListIndex,       // 00, index of the list `source`; guard: the list has a selection
  kStationAddress,  // v \ 256, v Mod 256, v = `source` as a signed 32-bit integer
  kOffsetLowByte,   // 00, low 8 bits of w, w = `source` as a signed 16-bit integer
  kTenthsTimesTen,  // 16-bit two's complement of w x 10, w = `source` as signed 16-bit
  kRestartCode,     // kRestartCode; no source
};

struct WriteRequest {
  std::string_view button;    // "Command21"
  uint16_t baseRegister;      // + channel when perChannel
  bool perChannel;
  ValueRule rule;
  std::string_view source;    // object name of the list or text field read, or ""
  std::string_view label;     // how the operator knows that field, for messages
};

// The read buttons (15 rows) and the set buttons (9 rows).
std::span<const ReadRequest> ReadRequests();
std::span<const WriteRequest> WriteRequests();
// The row of `button`, or nullptr.
const ReadRequest* FindReadRequest(std::string_view button);
const WriteRequest* FindWriteRequest(std::string_view button);

// The register a row addresses for channel `channel` (0 = CH1, 1 = CH2).
uint16_t RegisterFor(uint16_t baseRegister, bool perChannel, int channel);

// "AA FF RH RL VH VL": six byte pairs, upper-case hex. For reads `value` is
// the register count, 1.
std::string RequestText(uint8_t address, uint8_t function, uint16_t reg, uint16_t value);

// --- Numbers typed by the operator ---------------------------------------

// Why a text could not be used.
enum class InputProblem {
  kNone,
  kNoSelection,        // a list guard: nothing selected
  kNotANumber,         // empty, or not a decimal number
  kOutOfRange,         // the rounded value lies outside the conversion's range
  kProductOutOfRange,  // w x 10 lies outside the signed 16-bit range
};

struct Converted {
  InputProblem problem = InputProblem::kNone;
  int64_t value = 0;  // valid when problem is kNone
};

// A decimal number as the operator types it: optional blanks, an optional
// sign, digits with an optional point and fraction, an optional exponent.
// No value for anything else (empty text, hex, "inf", thousands separators).
std::optional<double> ParseDecimal(std::string_view text);

// The text as a whole number of `bits` (16 or 32) bits, two's complement:
// a fraction is rounded to the nearest whole number, halves to even, before
// the range test (2147483647.5 is out of range, 32767.4 is in).
Converted ConvertInteger(std::string_view text, int bits);

// The smallest and largest value a rule accepts from its source text, after
// rounding (kTenthsTimesTen: those whose product x 10 fits in 16 bits).
struct AcceptedRange {
  int64_t min;
  int64_t max;
};
AcceptedRange RangeOf(ValueRule rule);
// The station address `Slaveaddr` accepts 0 (the address every module
// answers, whatever its own) and the stations of the bus, 1 ... 247.
AcceptedRange AddressRange();

// The address byte of the station address typed in `Slaveaddr`, rounded as
// ConvertInteger does; kOutOfRange outside AddressRange.
Converted ConvertAddress(std::string_view slaveaddrText);

// The value a set button writes. For kListIndex `selectedIndex` is the
// list's selection (-1 for none) and `text` is unused; for the text rules
// `text` is the field's text; kRestartCode uses neither. On success
// `value` holds the 16-bit register value.
Converted WriteValue(ValueRule rule, int selectedIndex, std::string_view text);

}  // namespace kv27
