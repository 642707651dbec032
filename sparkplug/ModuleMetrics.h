#pragma once
// A module's readings and settings as Sparkplug B metrics: each named by
// its setting's name ("reading.ch1", "upper-limit.ch1", "address"), with the
// data type that holds its value whole, and in a birth its unit as the
// property "engUnit". A value that a write command brings becomes the text
// kv27ctl set takes, so that it meets the same checks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "device/ModuleSettings.h"
#include "sparkplug/SparkplugPayload.h"

namespace kv27::sparkplug {

// The property of a metric's birth that names its unit.
inline constexpr std::string_view kUnitProperty = "engUnit";
// The property of a metric without a value that says why.
inline constexpr std::string_view kFaultProperty = "fault";

// Tenths as Double (12.5), signed rows as Int16, the station address as
// UInt8, counts, codes, the module type and status bits as UInt16, the
// firmware version as String ("1.0").
DataType DataTypeOf(const SettingRow& row);

// What one value of a module is: its row and channel, its logical value
// (see ModuleSettings.h; none when a fault left it without one), its text
// ("1.0" for the firmware) and the fault.
struct MetricSource {
  SettingRef ref;
  std::optional<int32_t> logical;
  std::string_view text;
  std::string_view fault;
};

enum class MetricForm { kBirth, kData };
// The metric of `source` at `time`: no value and is_null for a fault (the
// fault as a property); a birth's with the unit.
Metric ModuleMetric(const MetricSource& source, uint64_t time, MetricForm form);

// The value of a write command's metric as kv27ctl set takes it: a whole
// number ("12", "-3"), a number with its decimals ("12.5"), a text as it
// came ("4~20mA"); a problem for a boolean, a null or a metric without a
// value.
Result<std::string> WriteText(const Metric& metric);

}  // namespace kv27::sparkplug
