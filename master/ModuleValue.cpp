/*
 * Turns one register value into the texts shown for it by taking the first case that fits: no
 * logical value, a list code, a value with a meaning, a plain value, and last a converter reading,
 * which needs its channel's input type.
 */
#include "master/ModuleValue.h"

namespace kv27 {

ModuleValue ValueOf(const SettingRow& row, uint16_t raw, std::optional<int> inputType) {
  ModuleValue v;
  v.logical = LogicalOf(row, raw);
  if (!v.logical) {
    v.fault = "measuring error";
    // The register's bits read as signed: raw 0xF800 is shown as -2048.
    v.display = v.fault + " (" + std::to_string(int16_t(raw)) + ")";
    return v;
  }
  v.value = LogicalText(row, *v.logical);
  v.display = v.value;
  if (row.format == ValueFormat::kCode) {
    v.listText = std::string(CodeText(row.list, *v.logical));
    v.display += " (" + (v.listText.empty() ? std::string("unknown code") : v.listText) + ")";
    return v;
  }
  if (const std::string meaning = ValueMeaning(row, raw); !meaning.empty()) {
    v.listText = meaning;
    v.display += " (" + meaning + ")";
    return v;
  }
  if (!NeedsInputType(row)) return v;
  const std::string counts = "counts " + v.value;
  const auto e = inputType ? EngineeringOf(row.formula, *inputType, raw) : std::nullopt;
  if (!e) {
    // Counts alone are shown when no input type was given; one that yields no engineering value is
    // named in the text.
    v.display = counts + (inputType ? ", input type " + std::to_string(*inputType) + " has no range"
                                    : std::string());
    return v;
  }
  v.unit = std::string(UnitSymbol(e->unit));
  if (e->fault != ConverterFault::kNone) {
    v.fault = e->fault == ConverterFault::kOpenCircuit ? "open circuit" : "short circuit";
    v.display = v.fault + " (" + counts + ")";
    return v;
  }
  v.engineering = FixedThreeDecimals(e->value);
  v.display = v.engineering + " " + v.unit + " (" + counts + ")";
  return v;
}

}  // namespace kv27
