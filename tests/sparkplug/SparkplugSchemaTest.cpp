// The hand-written encoder and decoder held to sparkplug_b.proto through the
// code protoc generates from it: what one writes the other reads, field by
// field, both ways.
#include <gtest/gtest.h>

#include <string>

#include "sparkplug/EdgeNode.h"
#include "sparkplug/SparkplugPayload.h"
#include "sparkplug_b.pb.h"

namespace kv27::sparkplug {
namespace {

using SchemaPayload = org::eclipse::tahu::protobuf::Payload;
using SchemaMetric = org::eclipse::tahu::protobuf::Payload_Metric;
using SchemaProperty = org::eclipse::tahu::protobuf::Payload_PropertyValue;

// Serves metrics and property values alike, since both have the same accessors for these kinds.
// The value is a oneof in the schema, so at most one test holds and their order does not matter.
// With none set the result is the empty Value.
template <typename Schema>
Value SchemaValue(const Schema& value) {
  if (value.has_int_value()) return value.int_value();
  if (value.has_long_value()) return value.long_value();
  if (value.has_float_value()) return value.float_value();
  if (value.has_double_value()) return value.double_value();
  if (value.has_boolean_value()) return value.boolean_value();
  if (value.has_string_value()) return value.string_value();
  return {};
}

// The inverse of SchemaValue. A Value holds one alternative, so at most one setter runs; an empty
// Value sets nothing and leaves the field absent, as a null metric needs.
template <typename Schema>
void SetSchemaValue(const Value& value, Schema& out) {
  if (const auto* v = std::get_if<uint32_t>(&value)) out.set_int_value(*v);
  if (const auto* l = std::get_if<uint64_t>(&value)) out.set_long_value(*l);
  if (const auto* f = std::get_if<float>(&value)) out.set_float_value(*f);
  if (const auto* d = std::get_if<double>(&value)) out.set_double_value(*d);
  if (const auto* b = std::get_if<bool>(&value)) out.set_boolean_value(*b);
  if (const auto* s = std::get_if<std::string>(&value)) out.set_string_value(*s);
}

// The schema's reading of `payload`, field by field in our form.
Payload FromSchema(const SchemaPayload& schema) {
  Payload payload;
  // Optional fields are copied only when present, so an absent one stays empty and does not pass
  // for a written 0.
  if (schema.has_timestamp()) payload.timestamp = schema.timestamp();
  if (schema.has_seq()) payload.seq = schema.seq();
  for (const SchemaMetric& m : schema.metrics()) {
    // NamedMetric wants a datatype, so kUnknown fills the place until the reset below. Without
    // that reset a metric that came without a datatype would look as if it carried one.
    Metric metric = NamedMetric(m.name(), DataType::kUnknown, SchemaValue(m));
    metric.datatype.reset();
    // The two marks are plain bools in our form, so an absent field and a written false read the
    // same.
    metric.isHistorical = m.is_historical();
    metric.isNull = m.is_null();
    if (m.has_alias()) metric.alias = m.alias();
    if (m.has_timestamp()) metric.timestamp = m.timestamp();
    if (m.has_datatype()) metric.datatype = static_cast<DataType>(m.datatype());
    if (m.has_properties()) {
      PropertySet set;
      // Keys and values are two parallel lists paired by index, so their lengths have to agree
      // before the loop reads values by the index of a key.
      EXPECT_EQ(m.properties().keys_size(), m.properties().values_size());
      for (int i = 0; i < m.properties().keys_size(); ++i) {
        const SchemaProperty& v = m.properties().values(i);
        set.emplace_back(m.properties().keys(i), PropertyValue{static_cast<DataType>(v.type()),
                                                               v.is_null(), SchemaValue(v)});
      }
      // Set even when the list is empty, so that empty properties stay distinct from none.
      metric.properties = std::move(set);
    }
    payload.metrics.push_back(std::move(metric));
  }
  return payload;
}

// The inverse of FromSchema. Optional fields are set only when they hold something, and the marks
// only when true, so the schema's writer leaves the others out of the bytes.
SchemaPayload ToSchema(const Payload& payload) {
  SchemaPayload schema;
  if (payload.timestamp) schema.set_timestamp(*payload.timestamp);
  if (payload.seq) schema.set_seq(*payload.seq);
  for (const Metric& metric : payload.metrics) {
    SchemaMetric& m = *schema.add_metrics();
    m.set_name(metric.name);
    if (metric.alias) m.set_alias(*metric.alias);
    if (metric.timestamp) m.set_timestamp(*metric.timestamp);
    if (metric.datatype) m.set_datatype(static_cast<uint32_t>(*metric.datatype));
    if (metric.isHistorical) m.set_is_historical(true);
    if (metric.isNull) m.set_is_null(true);
    SetSchemaValue(metric.value, m);
    if (metric.properties) {
      // Taking the mutable set already marks it as present, even if no key follows.
      auto& set = *m.mutable_properties();
      for (const auto& [key, value] : *metric.properties) {
        // The key and its value are added in the same round, which keeps them at the same index.
        set.add_keys(key);
        SchemaProperty& v = *set.add_values();
        v.set_type(static_cast<uint32_t>(value.type));
        if (value.isNull) v.set_is_null(true);
        SetSchemaValue(value.value, v);
      }
    }
  }
  return schema;
}

// The payloads both tests run over: three the node itself makes, and one built by hand to hold the
// remaining value kinds, an alias, a historical mark and a null metric with properties.
std::vector<Payload> Payloads() {
  EdgeNode node("plant", "pc");
  // A braced list is evaluated from left to right, so the will takes its bdSeq before the birth
  // repeats it.
  std::vector<Message> messages{node.Will(1), node.NodeBirth(2)};
  messages.push_back(node.DeviceDeath("COM3-1", 3));
  std::vector<Payload> payloads;
  for (const auto& message : messages) payloads.push_back(*Decode(message.payload));
  Metric reading = NamedMetric("reading.ch1", DataType::kDouble, 25.3);
  reading.alias = 3;
  reading.timestamp = 4;
  Metric historical = NamedMetric("float", DataType::kFloat, 1.5f);
  historical.isHistorical = true;
  // No value is given, and isNull says so; the datatype and the properties still have to cross.
  Metric fault = NamedMetric("reading.ch2", DataType::kDouble);
  fault.isNull = true;
  fault.properties =
      PropertySet{{"engUnit", PropertyValue{DataType::kString, false, std::string("scale")}},
                  {"fault", PropertyValue{DataType::kString, false, std::string("open")}},
                  {"n", PropertyValue{DataType::kInt64, true, {}}},
                  {"v", PropertyValue{DataType::kUInt32, false, uint32_t{9}}}};
  // The values are picked for their encoding: -128 is a negative in a small signed type, 2^63 has
  // only its top bit set and takes all ten bytes of a varint, and the false flag must be written
  // out, since a skipped one would read back as no value at all.
  const Payload every =
      MakePayload(1798761600123,
                  {reading, NamedMetric("offset.ch1", DataType::kInt16, Int32Value(-128)),
                   NamedMetric("address", DataType::kUInt8, uint32_t{247}),
                   NamedMetric("long", DataType::kUInt64, uint64_t{1} << 63), historical,
                   NamedMetric("flag", DataType::kBoolean, false),
                   NamedMetric("firmware", DataType::kString, std::string("1.0")), fault},
                  200);
  payloads.push_back(every);
  return payloads;
}

TEST(SparkplugSchemaTest, WhatTheEncoderWritesTheSchemaReadsFieldByField) {
  for (const Payload& payload : Payloads()) {
    SchemaPayload schema;
    // protobuf does not fail on a field number it doesn't know, or on one with an unexpected wire
    // type; it sets the field aside. So a successful parse alone proves little, and the payload's
    // unknown fields are checked next.
    ASSERT_TRUE(schema.ParseFromString(Encode(payload)));
    EXPECT_TRUE(schema.unknown_fields().empty());
    EXPECT_EQ(FromSchema(schema), payload) << schema.DebugString();
  }
}

// The other direction: protobuf writes the bytes and Decode reads them, so an error that Encode
// and Decode share, which a round trip between those two would hide, shows up here.
TEST(SparkplugSchemaTest, WhatTheSchemaWritesTheDecoderReadsFieldByField) {
  for (const Payload& payload : Payloads()) {
    const auto decoded = Decode(ToSchema(payload).SerializeAsString());
    // Fatal, because the result is dereferenced next.
    ASSERT_TRUE(decoded.ok()) << decoded.text();
    EXPECT_EQ(*decoded, payload);
  }
}

}  // namespace
}  // namespace kv27::sparkplug
