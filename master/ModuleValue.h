#pragma once
// A setting or reading of the module as kv27ctl and the window's tools show
// it, made from its register value with the description's rules.
#include <cstdint>
#include <optional>
#include <string>

#include "device/ModuleSettings.h"

namespace kv27 {

struct ModuleValue {
  // The value in the units `set` takes and a backup holds ("12.5", "-3",
  // "7" for a code); empty when the register holds no value (a measuring
  // error).
  std::string value;
  std::optional<int32_t> logical;
  // List settings: "4~20mA", "9600", "1.5", "odd"; the module type and the
  // status: what the value means (ValueMeaning: "KV27", the bits set).
  std::string listText;
  // Converter readings with a formula: the engineering value, "12.345"
  // (empty on a fault or without the channel's input type), its unit, and
  // the fault in words.
  std::string engineering;
  std::string unit;   // "V", "mA"
  std::string fault;  // "open circuit", "short circuit", "measuring error"
  // All of it as `get` shows it after "name = ":
  //   "12.5", "7 (4~20mA)", "5 (9600)", "12.345 mA (counts 45678)",
  //   "0x0027 (KV27)", "1.0", "0x0004 (restart due: line settings written, not in force)",
  //   "open circuit (counts 65520)", "measuring error (-2048)".
  std::string display;
};

// The value of register value `raw` of `row`. `inputType` is the channel's
// input type, needed for readings with a formula.
ModuleValue ValueOf(const SettingRow& row, uint16_t raw, std::optional<int> inputType);

// True when `row` needs the channel's input type to be shown.
inline bool NeedsInputType(const SettingRow& row) { return row.formula != Formula::kNone; }

}  // namespace kv27
