/*
 * Turns the numbers typed for read and write into checked 16-bit values, and registers back into
 * text or JSON. The address, count and value parsers share Number, whose wide signed result lets
 * each apply its own range before narrowing. RegisterLine joins the address, the formatted value
 * and what NamedValue finds.
 */
#include "ctl/RegisterArgs.h"

#include <charconv>
#include <cstdio>

#include "codec/EchoedText.h"
#include "master/ModuleValue.h"

namespace kv27 {

namespace {

// A whole number in decimal, or in hex after "0x": all of `text`.
std::optional<long long> Number(const std::string& text) {
  std::string_view t = text;
  int base = 10;
  bool negative = false;
  // A minus sign leads to the decimal branch, so "-0x5" stops at its "x" and is refused; a bare
  // "0x" is too short for this branch and fails the same way.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    t.remove_prefix(2);
    base = 16;
  } else if (!t.empty() && t[0] == '-') {
    t.remove_prefix(1);
    negative = true;
  }
  // from_chars takes a sign of its own: none is taken twice.
  if (t.empty() || t[0] == '-' || t[0] == '+' || t.size() > 12) return std::nullopt;
  // At most 12 digits are left, which fit in either base (twelve hex digits stay below 2^48), so
  // neither the value nor its negation overflows.
  long long v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  // from_chars stops without an error at the first character it cannot use: "12x" gives 12, and
  // only the end position shows the rest.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return negative ? -v : v;
}

std::string Quoted(const std::string& text) { return "\"" + Echoed(text) + "\""; }

}  // namespace

Result<RegisterFormat> RegisterFormatOf(const std::string& text) {
  if (text == "u16") return RegisterFormat::kU16;
  if (text == "s16") return RegisterFormat::kS16;
  if (text == "hex") return RegisterFormat::kHex;
  return Problem{"a format is u16, s16 or hex"};
}

Result<uint16_t> RegisterAddressOf(const std::string& text) {
  const auto n = Number(text);
  if (!n || *n < 0 || *n > 0xFFFF) {
    return Problem{Quoted(text) + " is no register: 0 ... 65535, in decimal or hex (0x3C)"};
  }
  return uint16_t(*n);
}

Result<uint16_t> RegisterCountOf(const std::string& text, uint16_t first) {
  const auto n = Number(text);
  if (!n || *n < 1 || *n > kMaxReadCount) {
    return Problem{"a count is 1 ... " + std::to_string(kMaxReadCount) + ", not " + Echoed(text)};
  }
  // The last register is first + n - 1: from 0xFFFF a count of 1 just fits, and 2 would reach
  // 0x10000.
  if (first + *n - 1 > 0xFFFF) {
    return Problem{std::to_string(*n) + " registers from " + RegisterText(first) +
                   " run past the last, 0xFFFF"};
  }
  return uint16_t(*n);
}

Result<uint16_t> RegisterValueOf(const std::string& text) {
  const auto n = Number(text);
  if (!n || *n < -32768 || *n > 0xFFFF) {
    return Problem{Quoted(text) +
                   " is no register value: 0 ... 65535, -32768 ... -1, or hex (0x007D)"};
  }
  // The mask keeps the low 16 bits, so -1 and 65535 both give 0xFFFF, and -32768 gives 0x8000.
  return uint16_t(*n & 0xFFFF);
}

std::string RegisterText(uint16_t reg) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", unsigned(reg));
  return text;
}

std::string RegisterValueText(uint16_t value, RegisterFormat format) {
  switch (format) {
    case RegisterFormat::kU16: return std::to_string(value);
    // The cast to int16_t brings the sign back: 0xFFFB shows as -5 rather than 65531.
    case RegisterFormat::kS16: return std::to_string(int16_t(value));
    case RegisterFormat::kHex: return RegisterText(value);
  }
  return std::to_string(value);
}

QJsonValue RegisterValueJson(uint16_t value, RegisterFormat format) {
  switch (format) {
    case RegisterFormat::kU16: return int(value);
    case RegisterFormat::kS16: return int(int16_t(value));
    // JSON has no hex numbers, so this format goes out as a text.
    case RegisterFormat::kHex: return QString::fromStdString(RegisterText(value));
  }
  return int(value);
}

std::string NamedValue(Function function, uint16_t reg, uint16_t value) {
  if (const auto ref = SettingAt(function, reg)) {
    // Readings with a formula are shown without the channel's input type:
    // their counts.
    return SettingKey(*ref->row, ref->channel) + " = " +
           ValueOf(*ref->row, value, std::nullopt).display;
  }
  // A register that belongs to no setting has only its name to show, without a value; when that is
  // "", RegisterLine leaves out the brackets.
  return RegisterName(function, reg);
}

std::string RegisterLine(Function function, uint16_t reg, uint16_t value, RegisterFormat format) {
  std::string line = RegisterText(reg) + " = " + RegisterValueText(value, format);
  if (const std::string named = NamedValue(function, reg, value); !named.empty()) {
    line += " (" + named + ")";
  }
  return line;
}

}  // namespace kv27
