// The JSON format's topics and payloads: numbers as numbers, a fault as
// its text, a missed sample with its problem, the will and the births, and
// the write commands it reads.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "publish/JsonFormat.h"

using namespace kv27;

namespace {

// Builds a reading as the format receives it: `logical` is the row's whole number, and its text is
// made by LogicalText only when there is one. With an empty optional the text stays empty and
// `fault` says why. The key has to be one that ParseSettingKey accepts, because its result is
// dereferenced at once.
ModuleReading ReadingOf(const std::string& key, std::optional<int32_t> logical,
                        std::string fault = "") {
  const SettingRef ref = *ParseSettingKey(key);
  return {ref, logical, logical ? LogicalText(*ref.row, *logical) : "", std::move(fault)};
}

// EXPECT and not ASSERT, because gtest's ASSERT macros only work in functions returning void. A
// payload that does not parse is recorded as a failure, and the test goes on with an empty object.
QJsonObject ObjectOf(const QByteArray& payload) {
  QJsonParseError e{};
  const QJsonDocument d = QJsonDocument::fromJson(payload, &e);
  EXPECT_EQ(e.error, QJsonParseError::NoError) << payload.toStdString();
  return d.object();
}

// The 250 ms are there so that a format which cut the time to whole seconds would fail the
// comparison of the text.
const QDateTime kTime = QDateTime::fromString("2027-01-01T08:00:00.250Z", Qt::ISODateWithMs);

class JsonFormatTest : public ::testing::Test {
 protected:
  JsonFormat format{{"plant", "gw-1"}};
  ModuleId module{"hall-a", 5};
};

TEST_F(JsonFormatTest, ASampleCarriesItsTimeNumbersUnitsAndFaults) {
  // Channel 1 holds 253 in tenths, so 25.3 is expected below; channel 2 has no value, only a
  // fault.
  const Sample s{
      module,
      kTime,
      {ReadingOf("reading.ch1", 253), ReadingOf("reading.ch2", {}, "measuring error (-2048)")}};
  const auto m = format.Reading(s);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].topic, "plant/hall-a/5/reading");
  EXPECT_EQ(m[0].qos, 1);
  EXPECT_FALSE(m[0].retain);
  const QJsonObject o = ObjectOf(m[0].payload);
  EXPECT_EQ(o["time"].toString(), "2027-01-01T08:00:00.250Z");
  const QJsonObject ch1 = o["reading.ch1"].toObject();
  EXPECT_TRUE(ch1["value"].isDouble());
  EXPECT_DOUBLE_EQ(ch1["value"].toDouble(), 25.3);
  EXPECT_EQ(ch1["unit"].toString(), "scale");
  // A key that is absent reads as undefined, for which isNull() is false, so the payload must hold
  // "fault" with an explicit null.
  EXPECT_TRUE(ch1["fault"].isNull());
  const QJsonObject ch2 = o["reading.ch2"].toObject();
  EXPECT_TRUE(ch2["value"].isNull());
  EXPECT_EQ(ch2["fault"].toString(), "measuring error (-2048)");
}

TEST_F(JsonFormatTest, AMissedSampleSaysWhy) {
  const auto m = format.Missed({module, kTime, "no reply within 1000 ms"});
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].topic, "plant/hall-a/5/reading");
  const QJsonObject o = ObjectOf(m[0].payload);
  // QJsonObject gives its keys sorted. The exact list shows that a missed sample carries no
  // reading keys at all, not even null ones.
  EXPECT_EQ(o.keys(), (QStringList{"problem", "time"}));
  EXPECT_EQ(o["problem"].toString(), "no reply within 1000 ms");
}

TEST_F(JsonFormatTest, TheWillTheBirthAndTheEndAreRetainedAvailability) {
  const MqttMessage will = format.Will();
  EXPECT_EQ(will.topic, "plant/publisher/gw-1/availability");
  EXPECT_EQ(will.payload, "offline");
  EXPECT_TRUE(will.retain);
  EXPECT_EQ(will.qos, 1);

  ModuleIdentity id{module,          kTime, 0x1234,
                    "0x0027 (KV27)", "1.0", {ReadingOf("input-type.ch1", 7)}};
  const auto birth = format.Connected({{module, true, id}, {{"hall-a", 6}, false, std::nullopt}});
  // One message for the publisher, identity and availability for module 5, and availability alone
  // for module 6, which has no identity: 1 + 2 + 1 = 4.
  ASSERT_EQ(birth.size(), 4u);
  // The same topic as the will, so that the retained "online" replaces an "offline" the broker
  // still keeps from an earlier loss.
  EXPECT_EQ(birth[0].topic, will.topic);
  EXPECT_EQ(birth[0].payload, "online");
  EXPECT_EQ(birth[1].topic, "plant/hall-a/5/identity");
  EXPECT_TRUE(birth[1].retain);
  const QJsonObject o = ObjectOf(birth[1].payload);
  EXPECT_EQ(o["hardware-id"].toInt(), 0x1234);
  EXPECT_EQ(o["firmware"].toString(), "1.0");
  const QJsonObject type = o["settings"].toObject()["input-type.ch1"].toObject();
  // An enumerated setting goes out twice, as its number 7 and as the text that number stands for.
  EXPECT_EQ(type["value"].toInt(), 7);
  EXPECT_EQ(type["text"].toString(), "4~20mA");
  EXPECT_EQ(birth[2].topic, "plant/hall-a/5/availability");
  EXPECT_EQ(birth[2].payload, "online");
  EXPECT_EQ(birth[3].topic, "plant/hall-a/6/availability");
  EXPECT_EQ(birth[3].payload, "offline");

  // The reverse of the birth: the module goes offline first and the publisher last.
  const auto end = format.Stopping({{module, true, id}});
  ASSERT_EQ(end.size(), 2u);
  EXPECT_EQ(end[0].payload, "offline");
  EXPECT_EQ(end[1].topic, will.topic);
  EXPECT_EQ(end[1].payload, "offline");
}

TEST_F(JsonFormatTest, ACommandToAModuleIsReadAsItsValues) {
  const std::vector<ModuleId> modules{module, {"hall-b", 1}};
  // "+" matches exactly one topic level, so this filter does not bring back the results the format
  // itself publishes one level deeper, on ".../set/result".
  EXPECT_EQ(format.Subscriptions(), std::vector<std::string>{"plant/+/+/set"});
  Incoming in = format.ParseIncoming(
      "plant/hall-a/5/set", R"({"upper-limit.ch1": 12.5, "input-type.ch2": "4~20mA"})", modules);
  ASSERT_EQ(in.kind, Incoming::Kind::kSet);
  EXPECT_EQ(in.set.module, module);
  // The pairs come in key order, not in the order sent, and the number 12.5 has become text like
  // the other value.
  EXPECT_EQ(in.set.values, (std::vector<std::pair<std::string, std::string>>{
                               {"input-type.ch2", "4~20mA"}, {"upper-limit.ch1", "12.5"}}));

  struct Case {
    const char* topic;
    const char* payload;
    Incoming::Kind kind;
    const char* problem;
  };
  // The first row has the same "{}" that is malformed further down: a module not in the list is
  // passed over whatever its payload.
  for (const Case& c : std::initializer_list<Case>{
           {"plant/hall-c/1/set", "{}", Incoming::Kind::kNone, ""},
           {"plant/hall-b/1/set", "{1", Incoming::Kind::kMalformed, "not JSON"},
           {"plant/hall-b/1/set", "[1]", Incoming::Kind::kMalformed, "not a JSON object"},
           {"plant/hall-b/1/set", "{}", Incoming::Kind::kMalformed, "no settings"},
           {"plant/hall-b/1/set", R"({"offset.ch1": [1]})", Incoming::Kind::kMalformed,
            "offset.ch1: a number or a text"}}) {
    in = format.ParseIncoming(c.topic, c.payload, modules);
    EXPECT_EQ(in.kind, c.kind) << c.topic << " " << c.payload;
    // Searching for an empty text succeeds at position 0, so the kNone row is judged by its kind
    // alone.
    EXPECT_NE(in.problem.find(c.problem), std::string::npos) << c.payload << ": " << in.problem;
  }
}

TEST_F(JsonFormatTest, AResultEchoesTheRequestAndEachValue) {
  SetOutcome refused{module, kTime, R"({"offset.ch1":3})", "writes are off (--allow-writes)", {}};
  QJsonObject o = ObjectOf(format.SetResult(refused)[0].payload);
  EXPECT_FALSE(o["ok"].toBool());
  EXPECT_EQ(o["refused"].toString(), "writes are off (--allow-writes)");
  // The request is embedded as JSON, not as a quoted string, for which toObject() would be empty.
  EXPECT_EQ(o["request"].toObject()["offset.ch1"].toInt(), 3);

  SetOutcome done{module, kTime, R"({"offset.ch1":3})", "", {{"offset.ch1", "3", "3", true, ""}}};
  const auto m = format.SetResult(done);
  EXPECT_EQ(m[0].topic, "plant/hall-a/5/set/result");
  o = ObjectOf(m[0].payload);
  EXPECT_TRUE(o["ok"].toBool());
  EXPECT_EQ(o["written"].toArray()[0].toObject()["readBack"].toString(), "3");
}

TEST_F(JsonFormatTest, TheDroppedCountIsANumber) {
  const QJsonObject o = ObjectOf(format.Dropped(4711, kTime)[0].payload);
  // toInteger() gives 0 for a string, so 4711 comes back only if the count was written as a
  // number.
  EXPECT_EQ(o["dropped"].toInteger(), 4711);
}

}  // namespace
