/*
 * Checks the two directions between a module's settings and Sparkplug metrics. ModuleMetric turns
 * a reading into a typed metric, with properties in a birth and none in plain data, and a reading
 * without a value into a null metric. WriteText turns a written metric into text, which ParseValue
 * then accepts or refuses as it would for the setting. The tests find settings by their key
 * through Ref.
 */
#include <gtest/gtest.h>

#include <string>

#include "device/ModuleSettings.h"
#include "sparkplug/ModuleMetrics.h"

namespace kv27::sparkplug {
namespace {

// An unknown key is recorded as a failure and gives a default SettingRef, so a mistyped key shows
// up under its own name.
SettingRef Ref(std::string_view key) {
  const auto ref = ParseSettingKey(key);
  EXPECT_TRUE(ref.has_value()) << key;
  return ref.value_or(SettingRef{});
}

TEST(ModuleMetricsTest, EachRowTakesTheTypeThatHoldsItsValueWhole) {
  struct Case {
    std::string_view key;
    int32_t logical;
    std::string_view text;
    DataType type;
    Value value;
  };
  // Values in tenths go out as doubles, so logical 253 with text "25.3" must equal the literal
  // 25.3 exactly. Small unsigned types share the uint32_t alternative of Value, and only the
  // datatype tells UInt8 from UInt16. Firmware keeps its text, not the number 0x0100.
  const Case cases[] = {
      {"reading.ch1", 253, "25.3", DataType::kDouble, 25.3},
      {"upper-limit.ch2", -32768, "-3276.8", DataType::kDouble, -3276.8},
      {"temperature", 215, "21.5", DataType::kDouble, 21.5},
      {"offset.ch1", -128, "-128", DataType::kInt16, Int32Value(-128)},
      {"address", 247, "247", DataType::kUInt8, uint32_t{247}},
      {"input-type.ch1", 3, "3", DataType::kUInt16, uint32_t{3}},
      {"adc16.ch1", 65535, "65535", DataType::kUInt16, uint32_t{65535}},
      {"module-type", 0x27, "0x0027", DataType::kUInt16, uint32_t{0x27}},
      {"status", 4, "0x0004", DataType::kUInt16, uint32_t{4}},
      {"firmware", 0x0100, "1.0", DataType::kString, std::string("1.0")},
  };
  for (const auto& c : cases) {
    const Metric metric = ModuleMetric({Ref(c.key), c.logical, c.text, ""}, 17, MetricForm::kData);
    EXPECT_EQ(metric.name, c.key);
    EXPECT_EQ(metric.datatype, c.type) << c.key;
    EXPECT_EQ(metric.value, c.value) << c.key;
    EXPECT_EQ(metric.timestamp, 17u);
    EXPECT_FALSE(metric.isNull);
    EXPECT_FALSE(metric.properties.has_value()) << c.key << ": data carries no properties";
  }
}

TEST(ModuleMetricsTest, ABirthNamesTheUnitAndAFaultLeavesTheValueNullWithItsReason) {
  const Metric birth = ModuleMetric({Ref("rate"), 3, "9600", ""}, 1, MetricForm::kBirth);
  ASSERT_TRUE(birth.properties.has_value());
  // Fatal, because at(0) would throw on an empty set.
  ASSERT_EQ(birth.properties->size(), 1u);
  EXPECT_EQ(birth.properties->at(0).first, "engUnit");
  EXPECT_EQ(birth.properties->at(0).second,
            (PropertyValue{DataType::kString, false, std::string("bit/s")}));
  EXPECT_FALSE(
      ModuleMetric({Ref("address"), 1, "1", ""}, 1, MetricForm::kBirth).properties.has_value())
      << "a bare number has no unit";

  // No logical value and a reason in the last field make this reading a fault.
  const Metric fault = ModuleMetric({Ref("reading.ch2"), std::nullopt, "", "measuring error"}, 1,
                                    MetricForm::kBirth);
  EXPECT_TRUE(fault.isNull);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(fault.value));
  // The type still comes from the setting, though there is no value to take it from.
  EXPECT_EQ(fault.datatype, DataType::kDouble);
  ASSERT_TRUE(fault.properties.has_value());
  EXPECT_EQ(fault.properties->at(0).first, "engUnit");
  // The order matters here: the unit comes first, the fault after it.
  EXPECT_EQ(fault.properties->at(1),
            (std::pair<std::string, PropertyValue>{
                "fault", PropertyValue{DataType::kString, false, std::string("measuring error")}}));
}

// Has neither a value nor a clear null mark; the last case below differs in that it has no value
// but is not marked null.
Metric Null(DataType type) {
  Metric metric = NamedMetric("", type);
  metric.isNull = true;
  return metric;
}

TEST(ModuleMetricsTest, AWrittenValueBecomesTheTextThatTheSetChecksTake) {
  struct Case {
    std::string_view key;
    Metric metric;
    std::string_view text;           // "" when refused before the checks
    std::optional<int32_t> logical;  // what the setting's check makes of it; none: refused there
  };
  // 12.5 becomes "12.5" and then 125 in tenths. 25.3f must give "25.3", although widened to double
  // it is about 25.2999992. 12.55 is finer than a tenth, so the text is made but the setting's
  // check refuses it. An Int16 stored as 0xFFFD is 65533 - 65536 = -3, and uint64_t(-5) wraps to
  // 2^64 - 5, which reads back as -5.
  const Case cases[] = {
      {"upper-limit.ch1", NamedMetric("", DataType::kDouble, 12.5), "12.5", 125},
      {"upper-limit.ch1", NamedMetric("", DataType::kFloat, 25.3f), "25.3", 253},
      {"upper-limit.ch1", NamedMetric("", DataType::kDouble, 12.55), "12.55", std::nullopt},
      {"upper-limit.ch1", NamedMetric("", DataType::kDouble, 4000.0), "4000", std::nullopt},
      {"offset.ch1", NamedMetric("", DataType::kInt16, Int32Value(-3)), "-3", -3},
      {"offset.ch1", NamedMetric("", DataType::kInt16, uint32_t{0xFFFD}), "-3", -3},
      {"offset.ch1", NamedMetric("", DataType::kInt64, uint64_t(-5)), "-5", -5},
      {"address", NamedMetric("", DataType::kUInt8, uint32_t{12}), "12", 12},
      {"address", NamedMetric("", DataType::kUInt64, uint64_t{300}), "300", std::nullopt},
      {"input-type.ch1", NamedMetric("", DataType::kString, std::string("4~20mA")), "4~20mA",
       kInput4To20mA},
      {"input-type.ch1", NamedMetric("", DataType::kBoolean, true), "", std::nullopt},
      {"upper-limit.ch1", Null(DataType::kDouble), "", std::nullopt},
      {"upper-limit.ch1", NamedMetric("", DataType::kDouble), "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto text = WriteText(c.metric);
    // An empty text in the table stands for a refusal by WriteText itself, as for a boolean, a
    // null or a missing value.
    EXPECT_EQ(text.ok(), !c.text.empty()) << c.key << " " << c.text;
    if (!text) continue;
    EXPECT_EQ(*text, c.text);
    const auto parsed = ParseValue(*Ref(c.key).row, *text);
    EXPECT_EQ(parsed.ok(), c.logical.has_value()) << c.key << " " << *text;
    // A mismatch was recorded just above; this guard keeps either side from being read when it is
    // empty.
    if (parsed && c.logical) {
      EXPECT_EQ(*parsed, *c.logical) << c.key;
    }
  }
}

}  // namespace
}  // namespace kv27::sparkplug
