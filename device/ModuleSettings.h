#pragma once
// Every setting and reading of the KV27 by name: its register, whether it is
// per channel, the function that reads it, how its value is shown, what may
// be written and whether a backup keeps it; the input types with their
// measuring ranges and the formulas that turn converter counts into
// engineering units. The window's catalogue and decoder, kv27ctl, the trend,
// backup and restore all take these facts from here.
//
// Values have three forms:
//   raw      the 16-bit register value on the line;
//   logical  a whole number in the row's unit: tenths for the tenths formats,
//            the code for list settings, the number itself otherwise;
//   text     what kv27ctl shows and takes, and what a backup file holds:
//            "12.5" for 125 tenths, "-3", "7" (a code).
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "device/RegisterMap.h"

namespace kv27 {

enum class Function : uint8_t {
  kReadHolding = kReadHolding,
  kReadInput = kReadInput,
  kWriteSingle = kWriteSingle,
};

enum class ValueFormat {
  kScaledReading,  // signed tenths; kScaledError reports a measuring error
  kSignedTenths,   // signed 16-bit tenths: 0x007D is 12.5
  kSigned,         // signed 16-bit
  kUnsigned,       // unsigned 16-bit
  kLowByte,        // the low byte, unsigned; written as all 16 bits (station address)
  kOffset,         // written as its low eight bits with high byte 00, read
                   // back as a signed 16-bit value (full-scale offset)
  kCode,           // a code of the row's list
  kModuleType,     // unsigned, shown in hex: "0x0027" (kModuleTypeCode: a KV27)
  kVersion,        // high byte major, low byte minor: 0x0100 is "1.0"
  kStatusBits,     // kStatus* bits, shown in hex: "0x0004"
};

enum class CodeList { kNone, kInputType, kRate, kStopBits, kParity };

// The engineering-value formulas of the three 16-bit converter readings,
// with u the register value and the input type's range (span, offset):
//   kP1 (03 at 0x0000+ch): (u - 32768) * span / 32768 for the zero-based
//        ranges 0-10V and 0~20MA, u * span / 65535 + offset for the others;
//   kP2 (04 at 0x0000+ch): u * span / 65535 + offset;
//   kP3 (0x0190+ch):       u * span / 64000 + offset, with the fault codes
//        of a current input (kOpenCircuit, above kShortCircuitAbove).
enum class Formula { kNone, kP1, kP2, kP3 };

struct SettingRow {
  std::string_view name;  // stable: kv27ctl and backup files use it
  uint16_t baseRegister;  // + channel index when perChannel
  bool perChannel;
  Function read;  // kReadHolding or kReadInput
  ValueFormat format;
  CodeList list;                 // for kCode
  Formula formula;               // for converter readings
  bool writable;                 // function 06
  int32_t min, max;              // writable range, logical units
  bool kept;                     // a backup keeps it
  bool lineSetting;              // address and line: in force after a restart
  std::string_view description;  // one English line for help texts
};

// Every row, in the order kv27ctl lists them: readings, then settings.
std::span<const SettingRow> Settings();
const SettingRow* FindSetting(std::string_view name);

// The unit of a row's value as kv27ctl shows it ("bit/s", "°C"; "scale"
// for the reading and its limits, whose unit the limits give), "" for a
// bare number, a code or an address.
std::string_view SettingUnit(const SettingRow& row);
// What may be written to a row: "-3276.8 to 3276.7", every code with its
// text for a list setting ("0 (1.0), 1 (1.5), 2 (2.0)"); "" for a
// read-only row.
std::string WritableText(const SettingRow& row);

// The register of `row` for channel `channel` (0 = CH1, 1 = CH2); the
// channel is ignored for rows that are not per channel.
uint16_t RegisterOf(const SettingRow& row, int channel);

// "upper-limit.ch1" for a per-channel row, "address" for the others.
std::string SettingKey(const SettingRow& row, int channel);
struct SettingRef {
  const SettingRow* row = nullptr;
  int channel = 0;  // 0 for rows that are not per channel
  // In the description's order (every row is one of Settings()), then by
  // channel: a setting's identity, as a key of a map.
  auto operator<=>(const SettingRef&) const = default;
};
// "upper-limit.ch2" or "address"; a per-channel row needs its channel. No
// value for an unknown name, a missing or extra channel, or a channel other
// than ch1 / ch2.
std::optional<SettingRef> ParseSettingKey(std::string_view key);

// The setting or reading `function` reads at `reg`: the row of that
// function, else for a write (06) and for a register that function 04 reads
// too the row of function 03 there; none where no row has it.
std::optional<SettingRef> SettingAt(Function function, uint16_t reg);
// The register's name in the map: the key of SettingAt ("upper-limit.ch1"),
// "restart" for kRestartRegister, "" for any other.
std::string RegisterName(Function function, uint16_t reg);

// The bits of kRegStatus, in the order of their value.
struct StatusBit {
  uint16_t mask;
  std::string_view name;  // "restart due: line settings written, not in force"
};
std::span<const StatusBit> StatusBits();

// --- Values ----------------------------------------------------------------

// The logical value of a register value: tenths, code, or the number. For
// kScaledReading no value when the module reports a measuring error.
std::optional<int32_t> LogicalOf(const SettingRow& row, uint16_t raw);
// The register value that writes `logical` (which must lie in the row's range).
uint16_t RawOf(const SettingRow& row, int32_t logical);
// "12.5" for 125 of a tenths format (always one decimal), "-3", "7".
std::string LogicalText(const SettingRow& row, int32_t logical);
// What a register value of `row` means beyond its text, for the formats
// that carry one: the module a type code names ("KV27", "not a KV27"), the
// names of the status bits set, "; " between them ("none" for none, "bit 7"
// for one without a name); "" for the other formats.
std::string ValueMeaning(const SettingRow& row, uint16_t raw);
// The list text of a code ("4~20mA", "9600", "1.5", "odd"), "" when the row
// has no list or the code is not in it.
std::string_view CodeText(CodeList list, int code);

// A value as kv27ctl gives it, for writing to `row`: tenths with at most
// one decimal ("12.5", "-3", "100.0"); whole numbers otherwise. A list
// setting takes either of two forms, by one rule for every list:
//   the code, a whole number ("5", "1");
//   the list text, in the setting's unit ("9600", "1.5", "even",
//   "4~20mA"; case ignored, and a number equal to a numeric text is that
//   text: "1" and "1.00" are "1.0").
// A text that is both, for two different entries, is refused as ambiguous,
// with a problem that says how to write each of them: stop-bits "1" is code
// 1 (1.5 stop bits) and the text of code 0 (1.0). So is a text that several
// entries share (input-type "reserved"). Refused as well: a read-only row,
// text that is not such a number, more decimals than the unit holds, a
// value outside the row's range.
// The logical value, or the problem in English. The problem does not name
// the setting: the caller puts the name the user wrote before it
// ("upper-limit.ch1: "). The user's text is quoted printable and short
// (Echoed).
Result<int32_t> ParseValue(const SettingRow& row, std::string_view text);

// What ParseValue and ParseStoredValue refused a text for, as the code of
// their problem (Problem::code), for a caller that says it in another
// language; kOther for the refusals of a list setting's text.
enum class ValueRefusal {
  kOther,
  kReadOnly,
  kMoreThanTenths,  // a tenths value with more than one decimal
  kNotWhole,        // a whole-number value with decimals
  kNotANumber,
  kOutOfRange,  // outside the row's range (min, max)
  kNotACode,    // a stored list setting that is not a whole number
  kCodeOutOfRange,
};

// A value as a backup file holds it: list settings by their code, as a
// whole number (never ambiguous: "1" is stop-bits code 1, 1.5 stop bits),
// every other row as ParseValue takes it. The same refusals as ParseValue.
Result<int32_t> ParseStoredValue(const SettingRow& row, std::string_view text);

// The text a backup file holds for `logical`: LogicalText, the code for
// list settings.
std::string StoredText(const SettingRow& row, int32_t logical);

// --- Input types and engineering units -------------------------------------

enum class Unit { kVolt, kMilliamp };
struct InputRange {
  int code;
  std::string_view name;  // "0-10V", "2-10V", "0~20mA", "4~20mA"
  double span;            // 10 V, 8 V, 20 mA, 16 mA
  double offset;          // 0 or 2 V, 0 or 4 mA
  bool zeroBased;         // P1 reads offset binary for these
  Unit unit;
};
// The measuring range of an input-type code, or none for a reserved code.
std::optional<InputRange> InputRangeOf(int inputType);
// "V" or "mA".
std::string_view UnitSymbol(Unit unit);

enum class ConverterFault { kNone, kOpenCircuit, kShortCircuit };
struct Engineering {
  double value = 0;  // valid when fault is kNone
  Unit unit = Unit::kVolt;
  ConverterFault fault = ConverterFault::kNone;
};
// The engineering value of converter reading `u` under `formula` for input
// type `inputType`; none for kNone or an input type without a range.
std::optional<Engineering> EngineeringOf(Formula formula, int inputType, uint16_t u);

// `value` as "0.000": exactly three decimals, halves in the fourth decimal
// rounded away from zero, "-" for negatives.
std::string FixedThreeDecimals(double value);

// The detection probe of the port and rate search: station address 0 (every
// module answers it), function 03, the registers from kRegAdc16 up to
// kRegStatus.
inline constexpr uint8_t kProbeAddress = 0;
inline constexpr uint16_t kProbeRegister = kRegAdc16;
inline constexpr uint16_t kProbeCount = kRegStatus - kRegAdc16 + 1;

// The restart command: writing kRestartCode to kRegRestart.
inline constexpr uint16_t kRestartRegister = kRegRestart;

}  // namespace kv27
