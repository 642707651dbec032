#pragma once
// The main window's register requests: one row per read or set button. Each
// request is one Modbus RTU frame for exactly one register, written first as
// frame text without the CRC: the address byte, the function code, the
// register high and low byte, then for reads the count 00 01 and for writes
// the value, high byte first ("01 03 00 29 00 01").
//
// A row names the setting it reads or writes (a name of Settings()), which
// gives its register, whether it is per channel and its function. Nothing
// here knows about widgets: a row names the window's controls by their
// object names, and the window reads and writes them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/ModuleSettings.h"

namespace kv27 {

// What a read button clears before it sends: the field its reply fills.
enum class ClearedField {
  kNothing,
  kText,       // the text field `shown` gets the text " "
  kSelection,  // the list `shown` gets no selection (index -1)
};

struct ReadRequest {
  std::string_view button;   // "Command9"
  int pendingCode;           // the reply code the window then awaits
  std::string_view setting;  // the setting read: "reading"
  std::string_view shown;    // object name of the field or list its reply fills
  ClearedField cleared;
};

// How a set button forms the 16-bit value it writes.
// It follows from the format of the setting written.
enum class ValueRule {
  kListIndex,       // kCode: 00, index of the list `source`; guard: the list has a selection
  kStationAddress,  // kLowByte: high byte the quotient v / 256 truncated toward zero,
                    // low byte the remainder, each cut to eight bits;
                    // v = `source` as a signed 32-bit integer
  kOffsetLowByte,   // kOffset: 00, low 8 bits of w, w = `source` as a signed 16-bit integer
  kTenthsTimesTen,  // kSignedTenths: 16-bit two's complement of w x 10, w = `source`
                    // as a signed 16-bit integer
  kRestartCode,     // the restart command: kRestartCode; no source
};

struct WriteRequest {
  std::string_view button;   // "Command21"
  std::string_view setting;  // the setting written: "address"; "" for the restart command
  std::string_view source;   // object name of the list or text field read, or ""
};

// The read buttons (15 rows) and the set buttons (9 rows).
std::span<const ReadRequest> ReadRequests();
std::span<const WriteRequest> WriteRequests();
// The row of `button`, or nullptr.
const ReadRequest* FindReadRequest(std::string_view button);
const WriteRequest* FindWriteRequest(std::string_view button);

// The setting a row names; nullptr for the restart command (and for a name
// Settings() lacks, which the catalogue's tests rule out).
const SettingRow* SettingOf(const ReadRequest& row);
const SettingRow* SettingOf(const WriteRequest& row);

// Where a row's request goes: its register (+ channel when per channel) and
// the function of a read.
struct RequestTarget {
  uint16_t baseRegister;
  bool perChannel;
};
RequestTarget TargetOf(const ReadRequest& row);
RequestTarget TargetOf(const WriteRequest& row);  // kRestartRegister for the restart
uint8_t FunctionOf(const ReadRequest& row);       // kReadHolding or kReadInput
// True for the readings with an engineering value: before they are sent the
// caption MAV becomes "---".
bool ResetsEngineeringValue(const ReadRequest& row);
// How a set button forms its value: from the format of its setting. No value
// for a row whose setting Settings() lacks or whose format no rule writes.
std::optional<ValueRule> RuleOf(const WriteRequest& row);

// The register a row addresses for channel `channel` (0 = CH1, 1 = CH2).
uint16_t RegisterFor(uint16_t baseRegister, bool perChannel, int channel);

// "AA FF RH RL VH VL": six byte pairs, upper-case hex. For reads `value` is
// the register count, 1.
std::string RequestText(uint8_t address, uint8_t function, uint16_t reg, uint16_t value);

// The detection's probe, without its CRC: station address 0 (every module
// answers it), function 03, the five registers kRegAdc16 ... kRegStatus
// ("00 03 00 00 00 05").
std::string DetectionProbeText();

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
