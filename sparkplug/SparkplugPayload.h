#pragma once
// A Sparkplug B payload in memory, and its Protocol Buffers form: exactly the
// fields of sparkplug_b.proto that kv27ctl sends and takes (the payload's
// timestamp, metrics and seq; a metric's name, alias, timestamp, data type,
// historical and null marks, properties and scalar value; a property's type, null mark and
// scalar value). A decoded payload skips what it does not keep (metadata,
// data sets, templates, uuid, body) as any reader of the schema does.
//
// Written by hand instead of by protoc, so that neither platform's build
// needs libprotobuf; the tests hold every byte to the schema by decoding
// with protoc's own code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/Result.h"

namespace kv27::sparkplug {

// The data types of metrics and properties, by their numbers in the schema.
enum class DataType : uint32_t {
  kUnknown = 0,
  kInt8 = 1,
  kInt16 = 2,
  kInt32 = 3,
  kInt64 = 4,
  kUInt8 = 5,
  kUInt16 = 6,
  kUInt32 = 7,
  kUInt64 = 8,
  kFloat = 9,
  kDouble = 10,
  kBoolean = 11,
  kString = 12,
  kDateTime = 13,
  kText = 14,
};

// A scalar value, in the field of the schema's oneof that holds it:
// uint32 int_value (Int8..Int32 as two's complement, UInt8..UInt32),
// uint64 long_value (Int64, UInt64, DateTime), float, double, boolean,
// string (String, Text). monostate: no value field.
using Value = std::variant<std::monostate, uint32_t, uint64_t, float, double, bool, std::string>;

struct PropertyValue {
  DataType type = DataType::kUnknown;
  bool isNull = false;
  Value value;
  friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

// The keys and values of a PropertySet, pair by pair.
using PropertySet = std::vector<std::pair<std::string, PropertyValue>>;

struct Metric {
  std::string name;
  std::optional<uint64_t> alias;
  std::optional<uint64_t> timestamp;  // ms since 1970-01-01 UTC
  std::optional<DataType> datatype;
  bool isHistorical = false;  // a value of the past, sent late
  bool isNull = false;
  std::optional<PropertySet> properties;
  Value value;
  friend bool operator==(const Metric&, const Metric&) = default;
};

struct Payload {
  std::optional<uint64_t> timestamp;  // ms since 1970-01-01 UTC
  std::vector<Metric> metrics;
  std::optional<uint64_t> seq;
  friend bool operator==(const Payload&, const Payload&) = default;
};

// The payload's bytes on the wire.
std::string Encode(const Payload& payload);
// The payload in `bytes`, or why they are not one (a cut field, a wire type
// the schema does not use there, a value of the wrong kind).
Result<Payload> Decode(std::string_view bytes);

// A metric of `name` and `type` holding `value`, its other fields unset.
Metric NamedMetric(std::string name, DataType type, Value value = {});
// A payload of `timestamp` and `seq` with `metrics`.
Payload MakePayload(std::optional<uint64_t> timestamp, std::vector<Metric> metrics = {},
                    std::optional<uint64_t> seq = std::nullopt);

// Values of the common types, in the field the schema keeps them in.
Value Int32Value(int32_t value);  // Int8, Int16, Int32
// An Int8/Int16/Int32 value read back: the two's complement in the type's
// width of the uint32's low bits, so that both the sign-extended form and
// the form cut to the width read as the same number; none for a value of
// another field.
std::optional<int32_t> SignedOf(const Value& value, DataType type);
// A number of any numeric field as a double (booleans as 0/1); none for a
// string or no value.
std::optional<double> NumberOf(const Value& value);

}  // namespace kv27::sparkplug
