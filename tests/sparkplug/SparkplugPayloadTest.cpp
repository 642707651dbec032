#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "sparkplug/SparkplugPayload.h"

namespace kv27::sparkplug {
namespace {

// A metric with a few of its other fields set.
Metric Marked(Metric metric, bool historical, bool null = false) {
  metric.isHistorical = historical;
  metric.isNull = null;
  return metric;
}

// Every value kind, the marks and properties, in one payload.
Payload EveryKind() {
  Metric int16 = NamedMetric("int16", DataType::kInt16, Int32Value(-3));
  int16.alias = 7;
  int16.timestamp = 1;
  Metric null = Marked(NamedMetric("null", DataType::kDouble), false, true);
  null.properties =
      PropertySet{{"engUnit", PropertyValue{DataType::kString, false, std::string("scale")}},
                  {"limit", PropertyValue{DataType::kDouble, false, 1e300}},
                  {"none", PropertyValue{DataType::kInt32, true, {}}}};
  return MakePayload(
      1798761600123,
      {int16, NamedMetric("uint32", DataType::kUInt32, std::numeric_limits<uint32_t>::max()),
       NamedMetric("int64", DataType::kInt64, std::numeric_limits<uint64_t>::max()),
       NamedMetric("float", DataType::kFloat, -0.25f),
       Marked(NamedMetric("double", DataType::kDouble, 25.3), true),
       NamedMetric("bool", DataType::kBoolean, true),
       NamedMetric("string", DataType::kString, std::string("4~20mA \u00b0C")), null},
      255);
}

TEST(SparkplugPayloadTest, EveryKindReadsBackAsItWasWritten) {
  const Payload payload = EveryKind();
  const auto decoded = Decode(Encode(payload));
  ASSERT_TRUE(decoded.ok()) << decoded.text();
  EXPECT_EQ(*decoded, payload);
  EXPECT_EQ(SignedOf(decoded->metrics[0].value, DataType::kInt16), -3);
  EXPECT_EQ(Encode(Payload{}), "");
}

TEST(SparkplugPayloadTest, SmallSignedTypesReadTheSameCutOrSignExtended) {
  struct Case {
    uint32_t stored;
    DataType type;
    int32_t value;
  };
  const Case cases[] = {
      {0xFFFFFFFD, DataType::kInt16, -3},  {0xFFFD, DataType::kInt16, -3},
      {0x7FFF, DataType::kInt16, 32767},   {0xFF, DataType::kInt8, -1},
      {0xFFFFFF80, DataType::kInt8, -128}, {0x80000000, DataType::kInt32, INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(SignedOf(Value(c.stored), c.type), c.value) << c.stored;
  EXPECT_FALSE(SignedOf(Value(1.0), DataType::kInt16).has_value());
}

TEST(SparkplugPayloadTest, FieldsItDoesNotKeepAreSkipped) {
  // uuid (4) and body (5) of the payload; is_transient (6), metadata (8)
  // and a data set (17) of a metric; field 40 as a fixed32 and a fixed64.
  std::string metric = "\x0a\x01m";                      // name "m"
  metric += "\x30\x01";                                  // is_transient
  metric += std::string("\x42\x02\x08\x01", 4);          // metadata {is_multi_part}
  metric += std::string("\x8a\x01\x00", 3);              // dataset_value {}
  metric += "\xc5\x02\x01\x02\x03\x04";                  // field 40, fixed32
  metric += "\xc1\x02\x01\x02\x03\x04\x05\x06\x07\x08";  // field 40, fixed64
  metric += "\x50\x2a";                                  // int_value 42
  std::string bytes =
      "\x22\x03"
      "abc"
      "\x2a\x01x";
  bytes += "\x12" + std::string(1, static_cast<char>(metric.size())) + metric;
  bytes += "\x18\x05";  // seq 5
  const auto decoded = Decode(bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.text();
  ASSERT_EQ(decoded->metrics.size(), 1u);
  EXPECT_EQ(decoded->metrics[0].name, "m");
  EXPECT_EQ(decoded->metrics[0].value, Value(uint32_t{42}));
  EXPECT_EQ(decoded->seq, 5u);
}

TEST(SparkplugPayloadTest, BytesThatAreNoPayloadAreRefusedWithTheirReason) {
  struct Case {
    std::string bytes;
    std::string_view reason;
  };
  const Case cases[] = {
      {std::string("\x08", 1), "cut short"},                        // timestamp without its varint
      {std::string("\x12\x05\x0a", 3), "cut short"},                // a metric longer than the rest
      {std::string("\x00\x01", 2), "valid tag"},                    // field 0
      {std::string("\x0b", 1), "wire type"},                        // a group
      {std::string("\x0a\x00", 2), "wrong wire type"},              // timestamp as bytes
      {std::string("\x12\x02\x08\x01", 4), "wrong wire type"},      // a metric's name as a varint
      {std::string("\x12\x02\x65\x00", 4), "cut short"},            // a float cut short
      {"\x08" + std::string(10, '\xff') + "\x01", "cut short"},     // a varint of eleven bytes
      {std::string("\x12\x04\x4a\x02\x0a\x00", 6), "do not pair"},  // a key without a value
  };
  for (const auto& c : cases) {
    const auto decoded = Decode(c.bytes);
    ASSERT_FALSE(decoded.ok()) << testing::PrintToString(c.bytes);
    EXPECT_NE(decoded.text().find(c.reason), std::string::npos) << decoded.text();
    EXPECT_TRUE(decoded.text().starts_with("not a Sparkplug B payload: ")) << decoded.text();
  }
}

}  // namespace
}  // namespace kv27::sparkplug
