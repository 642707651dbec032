// The Sparkplug B format on the job's calls: births after each connect and
// on a rebirth, data, deaths, the will, and the commands it reads; every
// payload read back with the decoder.
#include <gtest/gtest.h>

#include "publish/SparkplugFormat.h"
#include "sparkplug/SparkplugPayload.h"

using namespace kv27;
namespace sp = kv27::sparkplug;

namespace {

const QDateTime kStart = QDateTime::fromString("2027-01-01T08:00:00.000Z", Qt::ISODateWithMs);

// A number in the row's own units with its text, or, with an empty optional, a fault alone. The
// key must parse, as the result is dereferenced at once.
ModuleReading ReadingOf(const std::string& key, std::optional<int32_t> logical,
                        std::string fault = "") {
  const SettingRef ref = *ParseSettingKey(key);
  return {ref, logical, logical ? LogicalText(*ref.row, *logical) : "", std::move(fault)};
}

// The size is passed along because the payload is binary and may hold zero bytes. If decoding
// fails, the failure is recorded and an empty payload returned, in which Find finds nothing.
sp::Payload PayloadOf(const MqttMessage& message) {
  auto payload = sp::Decode(std::string_view(message.payload.constData(), message.payload.size()));
  EXPECT_TRUE(payload.ok()) << message.topic << ": " << (payload ? "" : payload.text());
  return payload ? *payload : sp::Payload{};
}

// The first metric of that name, or null. The pointer points into `payload`, so a result kept in a
// variable needs a payload that is kept too; a temporary one lasts only to the end of the
// expression that calls Find.
const sp::Metric* Find(const sp::Payload& payload, std::string_view name) {
  for (const auto& metric : payload.metrics) {
    if (metric.name == name) return &metric;
  }
  return nullptr;
}

std::vector<std::string> TopicsOf(const std::vector<MqttMessage>& messages) {
  std::vector<std::string> topics;
  for (const auto& m : messages) topics.push_back(m.topic);
  return topics;
}

// The format reads its clock through the lambda, so a test that moves `now` moves the format's
// time as well. In the topics the node "gw/1" appears as "gw_1", since a slash would add a topic
// level, and a module appears as port and station: "COM3-1".
class SparkplugFormatTest : public ::testing::Test {
 protected:
  QDateTime now = kStart;
  SparkplugFormat format{{"kv27", "gw/1"}, "plant", [this] { return now; }};
  ModuleId a{"COM3", 1};
  ModuleId b{"COM3", 2};

  // `upperLimit` is in tenths, so 125 is published as 12.5, while the rate stays the whole number
  // 3. The identity takes the time `now` has at the call.
  ModuleIdentity IdentityOf(const ModuleId& module, int32_t upperLimit) {
    return {
        module,          now,   uint16_t{0x1234},
        "0x0027 (KV27)", "1.0", {ReadingOf("upper-limit.ch1", upperLimit), ReadingOf("rate", 3)}};
  }
  // Channel 1 is in tenths (253 is 25.3); channel 2 has no value in any sample, so each one also
  // carries a fault.
  Sample SampleOf(const ModuleId& module, int32_t ch1, const QDateTime& time) {
    return {module,
            time,
            {ReadingOf("reading.ch1", ch1), ReadingOf("reading.ch2", {}, "measuring error")}};
  }
  // The next seq of a device message, checked against the one before.
  void ExpectSeq(const MqttMessage& message, uint64_t seq) {
    // The node and its devices share one count: births, data and deaths each take the next number,
    // whichever device they concern.
    EXPECT_EQ(PayloadOf(message).seq, seq) << message.topic;
  }
};

TEST_F(SparkplugFormatTest,
       AConnectBringsTheNodesBirthThenEachOnlineDevicesWithItsIdentityAndUnits) {
  // Will comes before Connected, as an MQTT client must hand over its will when it connects. Each
  // Will opens a session number, which the node's birth then repeats as bdSeq.
  const MqttMessage will = format.Will();
  EXPECT_EQ(will.topic, "spBv1.0/plant/NDEATH/gw_1");
  EXPECT_EQ(will.qos, 1);
  // Module b is offline and has no identity, so only the node and a are born, with seq 0 and 1.
  const auto out = format.Connected({{a, true, IdentityOf(a, 125)}, {b, false, std::nullopt}});
  ASSERT_EQ(TopicsOf(out), (std::vector<std::string>{"spBv1.0/plant/NBIRTH/gw_1",
                                                     "spBv1.0/plant/DBIRTH/gw_1/COM3-1"}));
  const sp::Payload node = PayloadOf(out[0]);
  EXPECT_EQ(node.seq, 0u);
  EXPECT_EQ(Find(node, "bdSeq")->value, sp::Value(uint64_t{0}));
  // Declared in the birth because later NDATA messages report the count under this name.
  ASSERT_NE(Find(node, "queue/dropped"), nullptr);
  const sp::Payload device = PayloadOf(out[1]);
  EXPECT_EQ(device.seq, 1u);
  EXPECT_EQ(device.timestamp, uint64_t(kStart.toMSecsSinceEpoch()));
  const sp::Metric* limit = Find(device, "upper-limit.ch1");
  ASSERT_NE(limit, nullptr);
  // The value is compared with its type: a setting in tenths is a double, one in whole numbers,
  // like the rate below, an unsigned integer.
  EXPECT_EQ(limit->value, sp::Value(12.5));
  ASSERT_TRUE(limit->properties.has_value());
  EXPECT_EQ(limit->properties->at(0).first, "engUnit");
  EXPECT_EQ(Find(device, "rate")->value, sp::Value(uint32_t{3}));
  EXPECT_EQ(Find(device, "hardware-id")->value, sp::Value(uint32_t{0x1234}));
  EXPECT_EQ(Find(device, "firmware")->value, sp::Value(std::string("1.0")));
  // The readings DDATA will carry are declared, without a value yet.
  ASSERT_NE(Find(device, "reading.ch1"), nullptr);
  EXPECT_TRUE(Find(device, "reading.ch1")->isNull);
  EXPECT_NE(Find(device, "write/result"), nullptr);
}

TEST_F(SparkplugFormatTest, SamplesAreDataAfterTheBirthAndAnOfflineModuleDiesAndIsBornAgain) {
  format.Will();
  format.Connected({{a, true, IdentityOf(a, 125)}});
  // The sample below bears the very time the format's clock shows, so it is live data and not
  // historical.
  now = now.addSecs(1);
  auto data = format.Reading(SampleOf(a, 253, now));
  ASSERT_EQ(TopicsOf(data), std::vector<std::string>{"spBv1.0/plant/DDATA/gw_1/COM3-1"});
  const sp::Payload p = PayloadOf(data[0]);
  // The two births took seq 0 and 1.
  EXPECT_EQ(p.seq, 2u);
  EXPECT_EQ(Find(p, "reading.ch1")->value, sp::Value(25.3));
  EXPECT_EQ(Find(p, "reading.ch1")->timestamp, uint64_t(now.toMSecsSinceEpoch()));
  EXPECT_FALSE(Find(p, "reading.ch1")->isHistorical);
  EXPECT_TRUE(Find(p, "reading.ch2")->isNull);

  // A missed sample still names the readings, but as null, with the reason in the metric's first
  // property.
  const auto missed = format.Missed({a, now, "no reply within 1000 ms"});
  ASSERT_EQ(missed.size(), 1u);
  // Kept in a variable because `ch1` points into it for the next two checks.
  const sp::Payload missedPayload = PayloadOf(missed[0]);
  const sp::Metric* ch1 = Find(missedPayload, "reading.ch1");
  EXPECT_TRUE(ch1->isNull);
  EXPECT_EQ(ch1->properties->at(0).second.value, sp::Value(std::string("no reply within 1000 ms")));
  ExpectSeq(missed[0], 3);

  const auto death = format.Availability(a, false);
  ASSERT_EQ(TopicsOf(death), std::vector<std::string>{"spBv1.0/plant/DDEATH/gw_1/COM3-1"});
  ExpectSeq(death[0], 4);
  EXPECT_TRUE(PayloadOf(death[0]).metrics.empty());
  EXPECT_TRUE(format.Availability(a, false).empty()) << "a device dies once";
  EXPECT_TRUE(format.Missed({a, now, "no reply"}).empty()) << "a dead device says nothing";

  // Back: born again, with the last readings it sent.
  const auto back = format.Availability(a, true);
  ASSERT_EQ(TopicsOf(back), std::vector<std::string>{"spBv1.0/plant/DBIRTH/gw_1/COM3-1"});
  // The two calls that returned nothing used up no number: the death had 4, so the new birth has
  // 5.
  ExpectSeq(back[0], 5);
  // The value is that of the last real sample; the missed one after it, which was sent as null,
  // did not wipe it out.
  EXPECT_EQ(Find(PayloadOf(back[0]), "reading.ch1")->value, sp::Value(25.3));
}

TEST_F(SparkplugFormatTest,
       AfterAReconnectTheNewSessionsBirthsComeFirstAndQueuedSamplesAreHistorical) {
  format.Will();
  format.Connected({{a, true, IdentityOf(a, 125)}});
  // Taken at 1 s but handed over after the second session's births at 40 s, as a sample is that
  // waited in the queue.
  const QDateTime sampled = now.addSecs(1);
  now = now.addSecs(40);
  // The second Will starts the next session, so the birth below carries bdSeq 1 where the first
  // had 0.
  EXPECT_EQ(format.Will().topic, "spBv1.0/plant/NDEATH/gw_1");
  const auto births = format.Connected({{a, true, IdentityOf(a, 125)}});
  ASSERT_EQ(births.size(), 2u);
  EXPECT_EQ(Find(PayloadOf(births[0]), "bdSeq")->value, sp::Value(uint64_t{1}));
  // A node's birth starts the count at 0 again, however far the session before had come.
  ExpectSeq(births[0], 0);
  ExpectSeq(births[1], 1);
  const auto late = format.Reading(SampleOf(a, 200, sampled));
  ASSERT_EQ(late.size(), 1u);
  ExpectSeq(late[0], 2);
  const sp::Payload latePayload = PayloadOf(late[0]);
  const sp::Metric* ch1 = Find(latePayload, "reading.ch1");
  EXPECT_TRUE(ch1->isHistorical);
  EXPECT_EQ(ch1->timestamp, uint64_t(sampled.toMSecsSinceEpoch()));

  const auto dropped = format.Dropped(7, now);
  ASSERT_EQ(TopicsOf(dropped), std::vector<std::string>{"spBv1.0/plant/NDATA/gw_1"});
  EXPECT_EQ(Find(PayloadOf(dropped[0]), "queue/dropped")->value, sp::Value(uint64_t{7}));
  // The metric is a running total and not the size of the last loss: 7 and then 3 make 10.
  EXPECT_EQ(Find(PayloadOf(format.Dropped(3, now)[0]), "queue/dropped")->value,
            sp::Value(uint64_t{10}));
}

TEST_F(SparkplugFormatTest, SamplesBeforeTheIdentityWaitForTheBirthThatDeclaresTheSettings) {
  format.Will();
  // With no modules only the node is born, taking seq 0; this is why the device's birth below has
  // seq 1.
  format.Connected({});
  EXPECT_TRUE(format.Availability(b, true).empty()) << "no birth before the identity";
  // The format keeps both samples itself and gives them out with the identity: the first, 100,
  // inside the birth as 10.0, the second, 101, as a DDATA with 10.1.
  EXPECT_TRUE(format.Reading(SampleOf(b, 100, now)).empty());
  EXPECT_TRUE(format.Reading(SampleOf(b, 101, now.addMSecs(10))).empty());
  const auto born = format.Identity(IdentityOf(b, 125));
  ASSERT_EQ(TopicsOf(born), (std::vector<std::string>{"spBv1.0/plant/DBIRTH/gw_1/COM3-2",
                                                      "spBv1.0/plant/DDATA/gw_1/COM3-2"}));
  const sp::Payload birth = PayloadOf(born[0]);
  EXPECT_EQ(Find(birth, "reading.ch1")->value, sp::Value(10.0))
      << "the first sample rides on the birth";
  EXPECT_EQ(Find(birth, "upper-limit.ch1")->value, sp::Value(12.5));
  EXPECT_EQ(Find(PayloadOf(born[1]), "reading.ch1")->value, sp::Value(10.1));
  ExpectSeq(born[0], 1);
  ExpectSeq(born[1], 2);
  // The same settings again, changed: data.
  const auto changed = format.Identity(IdentityOf(b, 130));
  ASSERT_EQ(TopicsOf(changed), std::vector<std::string>{"spBv1.0/plant/DDATA/gw_1/COM3-2"});
  EXPECT_EQ(Find(PayloadOf(changed[0]), "upper-limit.ch1")->value, sp::Value(13.0));
}

TEST_F(SparkplugFormatTest, AModuleWhoseIdentityNeverComesIsBornAtTheBoundOrWhenItGoes) {
  format.Will();
  format.Connected({});
  std::vector<MqttMessage> out;
  // Each sample's value is its own number, 0, 1, 2 and so on, which shows below which one ended up
  // where. The limit of 1000 ends the loop if no birth ever comes.
  int samples = 0;
  while (out.empty() && samples < 1000) out = format.Reading(SampleOf(a, samples++, now));
  ASSERT_FALSE(out.empty());
  // The 50th sample ends the wait for the identity.
  EXPECT_EQ(samples, 50);
  // All held samples come out at once: the first (0) inside the birth, the other 49 as data, so
  // the last message carries number 49, which is 4.9.
  ASSERT_EQ(out.size(), 50u);
  EXPECT_EQ(out[0].topic, "spBv1.0/plant/DBIRTH/gw_1/COM3-1");
  // No identity was known, so the birth could not declare any setting.
  EXPECT_EQ(Find(PayloadOf(out[0]), "upper-limit.ch1"), nullptr);
  EXPECT_EQ(Find(PayloadOf(out[49]), "reading.ch1")->value, sp::Value(4.9));
  // An identity then brings metrics the birth did not declare: a new birth.
  EXPECT_EQ(TopicsOf(format.Identity(IdentityOf(a, 125))),
            std::vector<std::string>{"spBv1.0/plant/DBIRTH/gw_1/COM3-1"});

  // Another that goes before its identity: its samples, then its death.
  format.Reading(SampleOf(b, 7, now));
  const auto gone = format.Availability(b, false);
  // The held sample is not lost: it goes out on a birth, and only then can the device die.
  EXPECT_EQ(TopicsOf(gone), (std::vector<std::string>{"spBv1.0/plant/DBIRTH/gw_1/COM3-2",
                                                      "spBv1.0/plant/DDEATH/gw_1/COM3-2"}));
  EXPECT_TRUE(format.Availability(b, false).empty());
}

TEST_F(SparkplugFormatTest, CommandsAskForARebirthOrWritesInTheTextsTheSetChecksTake) {
  const std::vector<ModuleId> modules{a, b};
  // Encodes a command's metrics as a host would send them, so that ParseIncoming is tested on real
  // payload bytes.
  const auto encode = [](std::vector<sp::Metric> metrics) {
    return QByteArray::fromStdString(sp::Encode(sp::MakePayload(1, std::move(metrics))));
  };
  const auto rebirth = format.ParseIncoming(
      "spBv1.0/plant/NCMD/gw_1",
      encode({sp::NamedMetric("Node Control/Rebirth", sp::DataType::kBoolean, true)}), modules);
  EXPECT_EQ(rebirth.kind, Incoming::Kind::kRebirth);

  // The device part of the topic is matched against the known modules, which turns "COM3-2" back
  // into b.
  const auto write = format.ParseIncoming(
      "spBv1.0/plant/DCMD/gw_1/COM3-2",
      encode({sp::NamedMetric("upper-limit.ch1", sp::DataType::kDouble, 12.5),
              sp::NamedMetric("input-type.ch1", sp::DataType::kString, std::string("4~20mA"))}),
      modules);
  ASSERT_EQ(write.kind, Incoming::Kind::kSet);
  EXPECT_EQ(write.set.module, b);
  // The pairs keep the order of the payload's metrics, and the double 12.5 has become the text
  // "12.5".
  EXPECT_EQ(write.set.values, (std::vector<std::pair<std::string, std::string>>{
                                  {"upper-limit.ch1", "12.5"}, {"input-type.ch1", "4~20mA"}}));
  EXPECT_EQ(write.set.request, "upper-limit.ch1 = 12.5, input-type.ch1 = 4~20mA");

  struct Case {
    std::string topic;
    QByteArray payload;
    Incoming::Kind kind;
  };
  // The first three rows reach a known module but hold something no setting can take: a boolean, a
  // metric without a name, bytes that do not decode. The last two concern another device or
  // another group and are passed over, though their payload is well formed.
  const Case cases[] = {
      {"spBv1.0/plant/DCMD/gw_1/COM3-1",
       encode({sp::NamedMetric("offset.ch1", sp::DataType::kBoolean, true)}),
       Incoming::Kind::kMalformed},
      {"spBv1.0/plant/DCMD/gw_1/COM3-1", encode({sp::NamedMetric("", sp::DataType::kDouble, 1.0)}),
       Incoming::Kind::kMalformed},
      {"spBv1.0/plant/DCMD/gw_1/COM3-1", QByteArray("\x12\x7f", 2), Incoming::Kind::kMalformed},
      {"spBv1.0/plant/DCMD/gw_1/COM9-1",
       encode({sp::NamedMetric("offset.ch1", sp::DataType::kInt16, 1u)}), Incoming::Kind::kNone},
      {"spBv1.0/other/DCMD/gw_1/COM3-1",
       encode({sp::NamedMetric("offset.ch1", sp::DataType::kInt16, 1u)}), Incoming::Kind::kNone},
  };
  for (const auto& c : cases) {
    const Incoming in = format.ParseIncoming(c.topic, c.payload, modules);
    EXPECT_EQ(in.kind, c.kind) << c.topic;
    // A problem is given exactly when the command is malformed.
    EXPECT_EQ(in.problem.empty(), c.kind != Incoming::Kind::kMalformed) << in.problem;
    if (c.kind == Incoming::Kind::kMalformed) {
      // A malformed command still names the module it was meant for; all three such rows are
      // addressed to a.
      EXPECT_EQ(in.set.module, a);
    }
  }
}

TEST_F(SparkplugFormatTest, AWritesResultIsDataAndACleanEndSaysEveryDeathThenTheNodes) {
  format.Will();
  format.Connected({{a, true, IdentityOf(a, 125)}, {b, true, IdentityOf(b, 125)}});
  // A refusal stands for the whole request, so the list of single values is empty and the result
  // is one "refused: ..." text.
  SetOutcome refused{a, now, "upper-limit.ch1 = 12.5", "writes are off (--allow-writes)", {}};
  const auto answer = format.SetResult(refused);
  ASSERT_EQ(TopicsOf(answer), std::vector<std::string>{"spBv1.0/plant/DDATA/gw_1/COM3-1"});
  EXPECT_EQ(Find(PayloadOf(answer[0]), "write/result")->value,
            sp::Value(std::string("refused: writes are off (--allow-writes)")));
  // Here nothing was refused, and one value succeeded while the other failed. The result joins
  // both with "; ", giving the value read back for the first and the problem for the second.
  SetOutcome written{a,
                     now,
                     "",
                     "",
                     {{"upper-limit.ch1", "12.5", "12.5", true, ""},
                      {"offset.ch1", "900", "", false, "out of range"}}};
  EXPECT_EQ(
      Find(PayloadOf(format.SetResult(written)[0]), "write/result")->value,
      sp::Value(std::string(
          "upper-limit.ch1 = 12.5: written, read back 12.5; offset.ch1 = 900: out of range")));

  // The deaths need no identity, as both modules were born above. The node comes last, since its
  // death ends the session for all its devices.
  const auto end = format.Stopping({{a, true, std::nullopt}, {b, true, std::nullopt}});
  EXPECT_EQ(TopicsOf(end), (std::vector<std::string>{"spBv1.0/plant/DDEATH/gw_1/COM3-1",
                                                     "spBv1.0/plant/DDEATH/gw_1/COM3-2",
                                                     "spBv1.0/plant/NDEATH/gw_1"}));
  // The same number as in this session's birth, which lets a host tell which session has ended.
  EXPECT_EQ(Find(PayloadOf(end[2]), "bdSeq")->value, sp::Value(uint64_t{0}));
  // Unlike a device's death, the node's takes no place in the count.
  EXPECT_FALSE(PayloadOf(end[2]).seq.has_value());
}

}  // namespace
