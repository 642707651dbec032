/*
 * Describes the module's settings as a table of rows and converts their values between register
 * contents, logical numbers and text. A key is resolved to a row and a channel, RegisterOf turns
 * those into a register, LogicalOf and RawOf convert the 16 bits, and ParseValue and LogicalText
 * convert the text, steered by the row's format. Tenths are carried as whole numbers, so 12.5 is
 * 125 between these steps. Converter counts take a path of their own through EngineeringOf, which
 * also needs the channel's input type.
 */
#include "device/ModuleSettings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "codec/EchoedText.h"

#include "device/LineSettings.h"
#include "device/ReadPlan.h"

namespace kv27 {

namespace {

using VF = ValueFormat;
using CL = CodeList;
using F = Formula;
constexpr Function k03 = Function::kReadHolding;
constexpr Function k04 = Function::kReadInput;
constexpr int32_t kI16Min = std::numeric_limits<int16_t>::min();
constexpr int32_t kI16Max = std::numeric_limits<int16_t>::max();
constexpr int32_t kU16Max = std::numeric_limits<uint16_t>::max();
// The highest codes are derived from the counts in LineSettings.h, so the ranges accepted for
// rate, stop bits and parity follow those tables.
constexpr int32_t kLastRateCode = kModuleRateCount - 1;
constexpr int32_t kLastStopBitsCode = kStopBitCodeCount - 1;
constexpr int32_t kLastParityCode = kParityCodeCount - 1;
constexpr int32_t kLastInputType = kInputTypeCount - 1;

// name, register, per channel, read, format, list, formula, writable, min, max, kept, line.
constexpr std::array<SettingRow, 18> kRows = {{
    {"reading", kRegScaled, true, k03, VF::kScaledReading, CL::kNone, F::kNone, false, 0, 0, false,
     false, "scaled reading, between the lower and upper limit"},
    {"adc12", kRegAdc12, true, k03, VF::kUnsigned, CL::kNone, F::kNone, false, 0, 0, false, false,
     "12-bit converter counts"},
    {"adc16", kRegAdc16, true, k03, VF::kUnsigned, CL::kNone, F::kP1, false, 0, 0, false, false,
     "16-bit converter counts (holding register)"},
    {"adc16-input", kRegAdc16, true, k04, VF::kUnsigned, CL::kNone, F::kP2, false, 0, 0, false,
     false, "16-bit converter counts (input register)"},
    {"adc16-fault", kRegAdc16Orbex, true, k03, VF::kUnsigned, CL::kNone, F::kP3, false, 0, 0, false,
     false, "16-bit converter counts with open/short-circuit codes"},
    {"temperature", kRegTemperature, false, k03, VF::kSignedTenths, CL::kNone, F::kNone, false, 0,
     0, false, false, "device temperature, degrees Celsius"},
    {"hardware-id", kRegHardwareId, false, k03, VF::kUnsigned, CL::kNone, F::kNone, false, 0, 0,
     false, false, "hardware ID"},
    {"module-type", kRegModuleType, false, k03, VF::kModuleType, CL::kNone, F::kNone, false, 0, 0,
     false, false, "module type (0x0027: a KV27)"},
    {"firmware", kRegFirmware, false, k03, VF::kVersion, CL::kNone, F::kNone, false, 0, 0, false,
     false, "firmware version, major.minor"},
    {"status", kRegStatus, false, k03, VF::kStatusBits, CL::kNone, F::kNone, false, 0, 0, false,
     false, "status bits: a reading in error, a restart due"},
    {"upper-limit", kRegUpperLimit, true, k03, VF::kSignedTenths, CL::kNone, F::kNone, true,
     kI16Min, kI16Max, true, false, "reading at the top of the input range"},
    {"lower-limit", kRegLowerLimit, true, k03, VF::kSignedTenths, CL::kNone, F::kNone, true,
     kI16Min, kI16Max, true, false, "reading at the bottom of the input range"},
    {"offset", kRegOffset, true, k03, VF::kOffset, CL::kNone, F::kNone, true, -128, 127, true,
     false, "full-scale offset"},
    {"input-type", kRegInputType, true, k03, VF::kCode, CL::kInputType, F::kNone, true, 0,
     kLastInputType, true, false, "input type"},
    {"address", kRegAddress, false, k03, VF::kLowByte, CL::kNone, F::kNone, true,
     kMinStationAddress, kMaxStationAddress, true, true, "station address"},
    {"rate", kRegRate, false, k03, VF::kCode, CL::kRate, F::kNone, true, 0, kLastRateCode, true,
     true, "line rate, bit/s"},
    {"stop-bits", kRegStopBits, false, k03, VF::kCode, CL::kStopBits, F::kNone, true, 0,
     kLastStopBitsCode, true, true, "stop bits"},
    {"parity", kRegParity, false, k03, VF::kCode, CL::kParity, F::kNone, true, 0, kLastParityCode,
     true, true, "parity"},
}};

// The rows' units, by name; a row not named has none.
struct RowUnit {
  // Has to equal the name in kRows exactly, since SettingUnit joins the two tables by this text.
  std::string_view name;
  std::string_view unit;
};
constexpr std::array<RowUnit, 10> kUnits = {{
    {"reading", "scale"},
    {"adc12", "counts"},
    {"adc16", "counts"},
    {"adc16-input", "counts"},
    {"adc16-fault", "counts"},
    {"temperature", "\u00b0C"},
    {"upper-limit", "scale"},
    {"lower-limit", "scale"},
    {"rate", "bit/s"},
    {"stop-bits", "bits"},
}};

// code, name, span, offset, zero-based, unit.
constexpr std::array<InputRange, 4> kInputRanges = {{
    {kInput0To10V, "0-10V", 10, 0, true, Unit::kVolt},
    {kInput2To10V, "2-10V", 8, 2, false, Unit::kVolt},
    {kInput0To20mA, "0~20mA", 20, 0, true, Unit::kMilliamp},
    {kInput4To20mA, "4~20mA", 16, 4, false, Unit::kMilliamp},
}};

// mask, name.
constexpr std::array<StatusBit, 3> kStatusBits = {{
    {kStatusCh1Fault, "CH1 reading in error"},
    {kStatusCh2Fault, "CH2 reading in error"},
    {kStatusRestartDue, "restart due: line settings written, not in force"},
}};

// The name of the command register, which no setting has.
constexpr std::string_view kRestartName = "restart";

// SettingKey writes this and ParseSettingKey expects it. The parser splits a key at its first dot,
// so the prefix must begin with the dot and row names must not contain one.
constexpr std::string_view kChannelPrefix = ".ch";

// Both ParseValue and LogicalText ask this, which keeps reading and printing at the same scale.
bool IsTenths(ValueFormat f) { return f == VF::kSignedTenths || f == VF::kScaledReading; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has. Only
  // ASCII letters are folded.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

int CodeCount(CodeList list) {
  switch (list) {
    case CL::kInputType: return kInputTypeCount;
    case CL::kRate: return int(ModuleRates().size());
    case CL::kStopBits: return int(StopBitsRows().size());
    case CL::kParity: return int(ParityRows().size());
    case CL::kNone: break;
  }
  // A count of 0 makes loops over the list do nothing and makes CodeText return an empty text for
  // every code.
  return 0;
}

// A decimal number with `maxDecimals` decimals at most, as a whole number
// of 10^-maxDecimals units. Blanks around it are allowed.
struct Scaled {
  // Empty with tooManyDecimals false means the text is not a number; empty with it true means a
  // number that is too precise.
  std::optional<int64_t> units;
  bool tooManyDecimals = false;
};
// With one decimal allowed, "-12.5" is split into 12 and 5 and gives -125, "12" gives 120 and ".5"
// gives 5.
Scaled ParseFixed(std::string_view t, int maxDecimals) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  const size_t point = t.find('.');
  std::string_view whole = t.substr(0, point);
  std::string_view frac =
      point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
  const auto allDigits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // A lone sign or an empty text leaves both parts empty. A second sign fails the digit test.
  if ((whole.empty() && frac.empty()) || !allDigits(whole) || !allDigits(frac)) return {};
  if (point != std::string_view::npos && frac.empty()) return {};  // "12."
  // Trailing zeros add no precision: "12.50" is 12.5.
  while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
  // Since trailing zeros are gone by now, "12.00" still passes where no decimals are allowed,
  // while "12.5" does not.
  if (int(frac.size()) > maxDecimals) return {std::nullopt, true};
  if (whole.size() > 12) return {int64_t(negative ? -1 : 1) * (int64_t(1) << 50), false};
  int64_t v = 0;
  for (char c : whole) v = v * 10 + (c - '0');
  // Runs maxDecimals times even when fewer decimals were given, filling up with zeros, so the
  // result has the same scale for "12" as for "12.0".
  for (int i = 0; i < maxDecimals; ++i) {
    v = v * 10 + (i < int(frac.size()) ? frac[size_t(i)] - '0' : 0);
  }
  return {negative ? -v : v, false};
}

std::string RangeText(const SettingRow& row) {
  // The limits are printed in the form a user types: the upper limit's range reads -3276.8 to
  // 3276.7, not -32768 to 32767.
  return LogicalText(row, row.min) + " to " + LogicalText(row, row.max);
}

std::string Quoted(std::string_view text) { return "\"" + Echoed(text) + "\""; }

std::string_view Trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

std::optional<double> AsNumber(std::string_view s) {
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed, so "1.5x" is no number. std::from_chars does not depend on
  // the locale and takes no leading plus sign.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// What a text given for a list setting can mean: the code it is, written as
// a whole number within the row's range, and the entries whose list text it
// is.
struct ListMeaning {
  std::optional<int32_t> code;
  std::vector<int32_t> texts;
  // The one entry meant, or none when it means none or more than one.
  std::optional<int32_t> Single() const {
    // For stop bits, "1" is code 1 (1.5) but also equals the text "1.0" of code 0, so it has no
    // single meaning. "2" is code 2 and equals the text of that same code, so it stands.
    if (texts.size() > 1 || (texts.size() == 1 && code && *code != texts[0])) return std::nullopt;
    if (texts.size() == 1) return texts[0];
    return code;
  }
};

// Collects both readings of the text without choosing between them; Single() decides. For the
// rate, "9600" is too large to be a code but matches the text of code 5, while "5" is only a code.
ListMeaning MeaningOf(const SettingRow& row, std::string_view text) {
  ListMeaning m;
  const std::string_view t = Trimmed(text);
  // A text with a point is never read as a code. ParseFixed would take "1.0" as 1, and the
  // stop-bit entry "1.0", which is code 0, would then clash with code 1.
  if (t.find('.') == std::string_view::npos) {
    const Scaled s = ParseFixed(t, 0);
    if (s.units && *s.units >= row.min && *s.units <= row.max) m.code = int32_t(*s.units);
  }
  const auto given = AsNumber(t);
  for (int code = 0; code < CodeCount(row.list); ++code) {
    const std::string_view entry = CodeText(row.list, code);
    const auto entryNumber = AsNumber(entry);
    // Comparing as numbers too lets "2" find the entry "2.0", which a comparison of characters
    // would miss.
    if (EqualsIgnoringCase(entry, t) || (given && entryNumber && *given == *entryNumber)) {
      m.texts.push_back(code);
    }
  }
  return m;
}

// "code 1 (1.5)".
std::string CodeAndText(const SettingRow& row, int32_t code) {
  return "code " + std::to_string(code) + " (" + std::string(CodeText(row.list, code)) + ")";
}

// The ways to write `code` that mean nothing else: "0 or 1.0", "1.5".
std::string Spellings(const SettingRow& row, int32_t code) {
  std::string out;
  for (const std::string& s : {std::to_string(code), std::string(CodeText(row.list, code))}) {
    // Each candidate is parsed again and kept only if it leads back to this code. For stop-bit
    // code 1 that drops "1" and leaves "1.5".
    if (MeaningOf(row, s).Single() != code || out == s) continue;
    out += (out.empty() ? "" : " or ") + s;
  }
  return out;
}

// "0 (reserved), 1 (reserved), 2 (0-10V), ...": every code with its text.
std::string ListText(const SettingRow& row) {
  std::string out;
  for (int code = 0; code < CodeCount(row.list); ++code) {
    out += (out.empty() ? "" : ", ") + std::to_string(code) + " (" +
           std::string(CodeText(row.list, code)) + ")";
  }
  return out;
}

// Given "1" for the stop bits, the refusal names code 1 (1.5) and the text of code 0 (1.0), then
// advises 1.5 for code 1 and 0 or 1.0 for code 0.
Result<int32_t> ParseListValue(const SettingRow& row, std::string_view text) {
  const ListMeaning m = MeaningOf(row, text);
  if (const auto code = m.Single()) return *code;
  // Single() has already returned a lone code, so without texts there is no meaning at all here.
  if (m.texts.empty()) {
    return Problem{Quoted(text) + " is neither a code nor a text of the list: " + ListText(row)};
  }
  // Every entry it can mean, the code first.
  std::vector<int32_t> meant;
  std::string what;
  if (m.code) {
    meant.push_back(*m.code);
    what = CodeAndText(row, *m.code) + " or ";
  }
  what += "the text of ";
  for (int32_t code : m.texts) {
    // An entry can match both as code and as text; it is already in the list then.
    if (code == m.code) continue;
    // The comma is left out before the first text entry. At that point meant holds one element if
    // there is a code and none otherwise.
    what += (meant.size() > (m.code ? 1u : 0u) ? ", " : "") + CodeAndText(row, code);
    meant.push_back(code);
  }
  std::string how;
  for (int32_t code : meant) {
    const std::string spellings = Spellings(row, code);
    how += (how.empty() ? "" : "; ") + spellings + " for code " + std::to_string(code);
  }
  return Problem{Quoted(text) + " is ambiguous: it is " + what + ". Write " + how};
}

}  // namespace

std::span<const SettingRow> Settings() { return kRows; }

const SettingRow* FindSetting(std::string_view name) {
  // The match is exact, including case, unlike that of list texts in MeaningOf.
  auto it =
      std::find_if(kRows.begin(), kRows.end(), [&](const SettingRow& r) { return r.name == name; });
  return it == kRows.end() ? nullptr : &*it;
}

std::string_view SettingUnit(const SettingRow& row) {
  for (const RowUnit& u : kUnits) {
    if (u.name == row.name) return u.unit;
  }
  return {};
}

std::string WritableText(const SettingRow& row) {
  if (!row.writable) return {};
  return row.format == VF::kCode ? ListText(row) : RangeText(row);
}

uint16_t RegisterOf(const SettingRow& row, int channel) {
  // Channels count from 0 and occupy consecutive registers. For a row that is not per channel the
  // argument is ignored.
  return uint16_t(row.baseRegister + (row.perChannel ? channel : 0));
}

std::string SettingKey(const SettingRow& row, int channel) {
  std::string key(row.name);
  // Keys count channels from 1, so channel 0 of the offset is "offset.ch1".
  if (row.perChannel) key += std::string(kChannelPrefix) + std::to_string(channel + 1);
  return key;
}

std::optional<SettingRef> ParseSettingKey(std::string_view key) {
  const size_t dot = key.find('.');
  const SettingRow* row = FindSetting(key.substr(0, dot));
  if (!row) return std::nullopt;
  if (dot == std::string_view::npos) {
    // A per-channel row needs its channel named: "offset" alone is refused, and so is
    // "address.ch1" further down, because the address has no channels.
    if (row->perChannel) return std::nullopt;
    return SettingRef{row, 0};
  }
  const std::string_view suffix = key.substr(dot);
  if (!row->perChannel) return std::nullopt;
  for (int ch = 0; ch < kChannelCount; ++ch) {
    // The whole suffix is compared, so "offset.ch01" and "offset.ch1x" are refused.
    if (suffix == std::string(kChannelPrefix) + std::to_string(ch + 1)) return SettingRef{row, ch};
  }
  return std::nullopt;
}

namespace {

// Finds the row and channel whose value is read from this register with exactly this function. The
// first match in table order wins.
std::optional<SettingRef> RowReading(Function function, uint16_t reg) {
  for (const SettingRow& row : kRows) {
    // Skipping registers below the base keeps the channel computed next from being negative.
    if (row.read != function || reg < row.baseRegister) continue;
    const int channel = reg - row.baseRegister;
    if (channel < (row.perChannel ? kChannelCount : 1)) return SettingRef{&row, channel};
  }
  return std::nullopt;
}

}  // namespace

std::optional<SettingRef> SettingAt(Function function, uint16_t reg) {
  if (function == Function::kReadInput) {
    // A register of both tables holds one value: its row may be one of 03.
    if (const auto ref = RowReading(function, reg)) return ref;
    // The fallback to a 03 row is allowed only if the module really offers the register as an
    // input register; otherwise a name would be given to something that cannot be read.
    if (!ModuleHasRegister(function, reg)) return std::nullopt;
  }
  // Functions other than 04, writes included, are looked up among the rows read with 03.
  return RowReading(Function::kReadHolding, reg);
}

std::string RegisterName(Function function, uint16_t reg) {
  if (const auto ref = SettingAt(function, reg)) return SettingKey(*ref->row, ref->channel);
  // Reached only when no row claims the register. An empty result means the register has no name.
  if (reg == kRestartRegister && function != Function::kReadInput) return std::string(kRestartName);
  return {};
}

std::span<const StatusBit> StatusBits() { return kStatusBits; }

std::optional<int32_t> LogicalOf(const SettingRow& row, uint16_t raw) {
  switch (row.format) {
    case VF::kScaledReading:
      // The error marker counts only for scaled readings. The same bits in a limit register are an
      // ordinary number.
      if (int16_t(raw) == kScaledError) return std::nullopt;
      return int16_t(raw);
    case VF::kSignedTenths:
    case VF::kSigned:
    // The cast restores the sign: 0xFF85 becomes -123, which prints as -12.3 in a row of tenths.
    case VF::kOffset: return int16_t(raw);
    case VF::kUnsigned:
    case VF::kCode:
    case VF::kModuleType:
    case VF::kVersion:
    case VF::kStatusBits: return raw;
    // The high byte is ignored, so 0x0105 reads as address 5.
    case VF::kLowByte: return raw & 0xFF;
  }
  return std::nullopt;
}

// Does not check the range; the value should have passed ParseValue or ParseStoredValue, or higher
// bits are silently cut off.
uint16_t RawOf(const SettingRow& row, int32_t logical) {
  if (row.format == VF::kOffset) return uint16_t(uint32_t(logical) & 0xFF);
  // Going through uint32_t gives negative numbers their two's complement bits: -125 becomes
  // 0xFF83.
  return uint16_t(uint32_t(logical) & 0xFFFF);
}

std::string LogicalText(const SettingRow& row, int32_t logical) {
  if (row.format == VF::kModuleType || row.format == VF::kStatusBits) {
    // Masking to 16 bits limits the text to six characters and the terminator, which fits.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(logical) & 0xFFFF);
    return text;
  }
  if (row.format == VF::kVersion) {
    // The high byte is the major number and the low byte the minor one, both in decimal: 0x010A
    // gives "1.10".
    return std::to_string((logical >> 8) & 0xFF) + "." + std::to_string(logical & 0xFF);
  }
  if (!IsTenths(row.format)) return std::to_string(logical);
  // The sign is handled apart because integer division would lose it: -5 / 10 is 0, yet the text
  // must be "-0.5".
  const int32_t magnitude = logical < 0 ? -logical : logical;
  return (logical < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
         std::to_string(magnitude % 10);
}

std::string ValueMeaning(const SettingRow& row, uint16_t raw) {
  if (row.format == VF::kModuleType) return raw == kModuleTypeCode ? "KV27" : "not a KV27";
  if (row.format != VF::kStatusBits) return {};
  std::string names;
  // Goes from the lowest bit up. A set bit without a table entry appears as "bit 7", for example,
  // so it is not lost from the text.
  for (int bit = 0; bit < 16; ++bit) {
    const uint16_t mask = uint16_t(1u << bit);
    if (!(raw & mask)) continue;
    const auto known = std::find_if(kStatusBits.begin(), kStatusBits.end(),
                                    [&](const StatusBit& b) { return b.mask == mask; });
    names += (names.empty() ? "" : "; ") +
             (known != kStatusBits.end() ? std::string(known->name) : "bit " + std::to_string(bit));
  }
  // "none" says that no status bit is set, while an empty text is what formats without a meaning
  // return.
  return names.empty() ? "none" : names;
}

std::string_view CodeText(CodeList list, int code) {
  // The function returns a view, so the rate texts need storage that outlives the call. They are
  // built once, on first use, with the module code as index.
  static const std::array<std::string, kModuleRateCount> rateTexts = [] {
    std::array<std::string, kModuleRateCount> t;
    for (size_t i = 0; i < t.size(); ++i) {
      t[i] = std::to_string(ModuleRates()[i]);
    }
    return t;
  }();
  // Has to come before the switch, which uses the code as an index without further checks.
  if (code < 0 || code >= CodeCount(list)) return {};
  switch (list) {
    case CL::kInputType: {
      const auto range = InputRangeOf(code);
      // A code without an input range still gets a text. As several codes can share it, typing
      // "reserved" may be refused as ambiguous.
      return range ? range->name : std::string_view("reserved");
    }
    case CL::kRate: return rateTexts[size_t(code)];
    case CL::kStopBits: return Row(StopBits(code)).moduleText;
    case CL::kParity: return Row(Parity(code)).name;
    case CL::kNone: break;
  }
  return {};
}

Result<int32_t> ParseValue(const SettingRow& row, std::string_view text) {
  using R = ValueRefusal;
  // The reason travels as a number beside the message, so a caller can tell refusals apart without
  // reading the text.
  const auto refuse = [](std::string problem, R refusal) {
    return Problem{std::move(problem), 0, int(refusal)};
  };
  if (!row.writable) return refuse("cannot be written (it is read only)", R::kReadOnly);
  // List settings accept a code or a list text and may be ambiguous; the rest are plain numbers.
  if (row.format == VF::kCode) return ParseListValue(row, text);
  const Scaled s = ParseFixed(text, IsTenths(row.format) ? 1 : 0);
  // Tested before the check for missing units, since too many decimals also leave units empty and
  // would be reported as not a number.
  if (s.tooManyDecimals) {
    if (IsTenths(row.format)) {
      return refuse(Quoted(text) + ": takes one decimal at most (tenths)", R::kMoreThanTenths);
    }
    return refuse(Quoted(text) + ": takes no decimals, whole numbers only", R::kNotWhole);
  }
  if (!s.units) return refuse(Quoted(text) + " is not a number", R::kNotANumber);
  if (*s.units < row.min || *s.units > row.max) {
    return refuse(Echoed(text) + " is out of range (" + RangeText(row) + ")", R::kOutOfRange);
  }
  return int32_t(*s.units);
}

// Stored list settings are codes only, so "1" for the stop bits plainly means code 1 here, where
// ParseValue refuses it as ambiguous. Other rows follow the same rules as typed input.
Result<int32_t> ParseStoredValue(const SettingRow& row, std::string_view text) {
  if (!row.writable || row.format != VF::kCode) return ParseValue(row, text);
  const Scaled s = ParseFixed(text, 0);
  if (!s.units) {
    return Problem{Quoted(text) + " is not a code (a whole number)", 0,
                   int(ValueRefusal::kNotACode)};
  }
  if (*s.units < row.min || *s.units > row.max) {
    return Problem{"code " + Echoed(text) + " is out of range (" + RangeText(row) + ")", 0,
                   int(ValueRefusal::kCodeOutOfRange)};
  }
  return int32_t(*s.units);
}

// For a list setting this is the bare code, the form ParseStoredValue reads back.
std::string StoredText(const SettingRow& row, int32_t logical) { return LogicalText(row, logical); }

std::optional<InputRange> InputRangeOf(int inputType) {
  auto it = std::find_if(kInputRanges.begin(), kInputRanges.end(),
                         [&](const InputRange& r) { return r.code == inputType; });
  if (it == kInputRanges.end()) return std::nullopt;
  return *it;
}

std::string_view UnitSymbol(Unit unit) { return unit == Unit::kVolt ? "V" : "mA"; }

std::optional<Engineering> EngineeringOf(Formula formula, int inputType, uint16_t u) {
  if (formula == Formula::kNone) return std::nullopt;
  const auto range = InputRangeOf(inputType);
  // Without a known range there is no span to scale by, so a reserved input type yields no value
  // and not 0.
  if (!range) return std::nullopt;
  Engineering e;
  e.unit = range->unit;
  // Only the current ranges under kP3 have fault codes. On a voltage range the same counts are
  // converted like others.
  if (formula == Formula::kP3 && range->unit == Unit::kMilliamp) {
    // The exact open-circuit count is tested before the threshold, so it cannot be taken for a
    // short circuit.
    if (u == kOpenCircuit) {
      e.fault = ConverterFault::kOpenCircuit;
      return e;
    }
    if (u > kShortCircuitAbove) {
      e.fault = ConverterFault::kShortCircuit;
      return e;
    }
  }
  // The products are whole numbers; the division and the offset are done in
  // double precision. The divisors are those of the module's converters,
  // not 65536.
  const auto span = int64_t(range->span);
  switch (formula) {
    case Formula::kP1:
      // Zero-based ranges have their zero at 32768: on 0-10V, 49152 gives 16384 * 10 / 32768 = 5
      // V, and smaller counts than 32768 give negative values. The other ranges use the full 0 to
      // 65535.
      e.value = range->zeroBased ? double((int64_t(u) - 32768) * span) / 32768.0
                                 : double(int64_t(u) * span) / 65535.0;
      break;
    case Formula::kP2: e.value = double(int64_t(u) * span) / 65535.0; break;
    // Full scale is 64000 here: on 4~20mA, 32000 gives 8, and the offset added below makes it 12
    // mA.
    case Formula::kP3: e.value = double(int64_t(u) * span) / 64000.0; break;
    case Formula::kNone: break;
  }
  // Lifts the result to the start of the range. It adds 0 for the zero-based ranges.
  e.value += range->offset;
  return e;
}

std::string FixedThreeDecimals(double value) {
  // std::llround takes halves away from zero.
  const long long thousandths = std::llround(std::abs(value) * 1000.0);
  char text[48];
  // The sign comes from the value because the whole part may be 0: -0.25 is 250 thousandths and
  // prints as "-0.250". Padding to three digits keeps 4.05 from becoming "4.50".
  std::snprintf(text, sizeof text, "%s%lld.%03lld", value < 0 ? "-" : "", thousandths / 1000,
                thousandths % 1000);
  return text;
}

}  // namespace kv27
