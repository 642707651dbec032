#pragma once
// The registers and values that kv27ctl read and write take by number, and
// how they show them: an address in decimal or hex, a value unsigned,
// signed or hex, each register with its name where the map has one.
#include <QJsonValue>
#include <cstdint>
#include <string>

#include "base/Result.h"
#include "ctl/CtlOptions.h"
#include "device/ModuleSettings.h"

namespace kv27 {

// "u16", "s16" or "hex".
Result<RegisterFormat> RegisterFormatOf(const std::string& text);

// A register address: decimal ("60") or hex ("0x3C", "0X003c"), 0 ... 65535.
Result<uint16_t> RegisterAddressOf(const std::string& text);
// How many registers a read takes from `first`: 1 ... kMaxReadCount, none
// past 0xFFFF.
Result<uint16_t> RegisterCountOf(const std::string& text, uint16_t first);
// A register value: unsigned ("65535"), signed ("-5", two's complement:
// 0xFFFB) or hex ("0x007D"); -32768 ... 65535.
Result<uint16_t> RegisterValueOf(const std::string& text);

// "0x003C".
std::string RegisterText(uint16_t reg);
// `value` in `format`: "65531", "-5", "0xFFFB".
std::string RegisterValueText(uint16_t value, RegisterFormat format);
// The JSON form of the same: a number, or the hex text.
QJsonValue RegisterValueJson(uint16_t value, RegisterFormat format);

// What the map says of `value` at `reg` read by `function`: the setting
// with its value as get shows it ("upper-limit.ch1 = 100.0"), "restart",
// or "" where the map names no register.
std::string NamedValue(Function function, uint16_t reg, uint16_t value);

// One line of read and write: "0x003C = 1000 (upper-limit.ch1 = 100.0)".
std::string RegisterLine(Function function, uint16_t reg, uint16_t value, RegisterFormat format);

}  // namespace kv27
