/*
 * Maps setting rows to metrics, and the metric of a write back to text. DataTypeOf picks the type
 * from the row's format, and ModuleMetric passes that type to ValueOf to convert the logical
 * value, so a new type needs both to agree. WriteText works from the alternative the value holds
 * and uses the declared type to find the sign. No state is kept between calls.
 */
#include "sparkplug/ModuleMetrics.h"

#include <charconv>

namespace kv27::sparkplug {
namespace {

// The shortest text that reads back as `value` in its own type: 12.5, not
// 12.500000; a float's 25.3, not the double 25.299999237060547.
template <typename Number>
std::string ShortestText(Number value) {
  // Room for the longest shortest form of a double, 24 characters. to_chars writes no terminator,
  // so the length comes from its end pointer.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// The caller must have checked that source.logical is set. A logical 125 becomes 12.5 as kDouble;
// kUInt8 and kUInt16 share the 32-bit alternative.
Value ValueOf(const MetricSource& source, DataType type) {
  const int32_t logical = *source.logical;
  switch (type) {
    case DataType::kDouble:
      return logical / 10.0;
    case DataType::kInt16:
      return Int32Value(logical);
    case DataType::kString:
      return std::string(source.text);
    default:
      return static_cast<uint32_t>(logical);
  }
}

PropertyValue Text(std::string_view text) { return PropertyValue{DataType::kString, false, std::string(text)}; }

}  // namespace

DataType DataTypeOf(const SettingRow& row) {
  switch (row.format) {
    case ValueFormat::kScaledReading:
    case ValueFormat::kSignedTenths:
      return DataType::kDouble;
    case ValueFormat::kSigned:
    case ValueFormat::kOffset:
      return DataType::kInt16;
    case ValueFormat::kLowByte:
      return DataType::kUInt8;
    case ValueFormat::kVersion:
      return DataType::kString;
    case ValueFormat::kUnsigned:
    case ValueFormat::kCode:
    case ValueFormat::kModuleType:
    case ValueFormat::kStatusBits:
      break;
  }
  return DataType::kUInt16;
}

Metric ModuleMetric(const MetricSource& source, uint64_t time, MetricForm form) {
  const SettingRow& row = *source.ref.row;
  Metric metric = NamedMetric(SettingKey(row, source.ref.channel), DataTypeOf(row));
  metric.timestamp = time;
  PropertySet properties;
  if (const auto unit = SettingUnit(row); form == MetricForm::kBirth && !unit.empty()) {
    properties.emplace_back(kUnitProperty, Text(unit));
  }
  if (source.logical) {
    // The datatype was set by NamedMetric above, so it can be dereferenced here.
    metric.value = ValueOf(source, *metric.datatype);
  } else {
    // The datatype stays on a null metric, so a host still learns the type in a birth.
    metric.isNull = true;
    if (!source.fault.empty()) properties.emplace_back(kFaultProperty, Text(source.fault));
  }
  // Left unset when empty, as a set that is present is encoded even without entries.
  if (!properties.empty()) metric.properties = std::move(properties);
  return metric;
}

Result<std::string> WriteText(const Metric& metric) {
  if (metric.isNull) return Problem{"a null value cannot be written"};
  const DataType type = metric.datatype.value_or(DataType::kUnknown);
  if (const auto* text = std::get_if<std::string>(&metric.value)) return *text;
  if (std::holds_alternative<bool>(metric.value)) return Problem{"a boolean value cannot be written"};
  // SignedOf answers for unsigned types too, hence the check of the type. An Int16 that arrives as
  // 65533 becomes "-3".
  if (const auto whole = SignedOf(metric.value, type);
      whole && (type == DataType::kInt8 || type == DataType::kInt16 || type == DataType::kInt32)) {
    return std::to_string(*whole);
  }
  // A 64-bit signed value travels as its unsigned bit pattern, so all ones becomes "-1".
  if (type == DataType::kInt64) {
    if (const auto* l = std::get_if<uint64_t>(&metric.value)) return std::to_string(static_cast<int64_t>(*l));
  }
  // Unsigned types and metrics that name no datatype are written as the plain unsigned number.
  if (const auto* v = std::get_if<uint32_t>(&metric.value)) return std::to_string(*v);
  if (const auto* l = std::get_if<uint64_t>(&metric.value)) return std::to_string(*l);
  if (const auto* f = std::get_if<float>(&metric.value)) return ShortestText(*f);
  if (const auto* d = std::get_if<double>(&metric.value)) return ShortestText(*d);
  return Problem{"the metric carries no value"};
}

}  // namespace kv27::sparkplug
