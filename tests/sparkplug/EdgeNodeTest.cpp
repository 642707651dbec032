/*
 * Checks EdgeNode as its callers see it: the topics and ids it builds, the numbers its messages
 * carry, and the commands it reads back. Messages come out encoded, so the tests decode them with
 * Decoded and pick metrics by name with Find or BdSeqOf. Two counters are followed: bdSeq, which
 * moves on with Will, and seq, which NodeBirth sets to 0 and the device messages advance. That is
 * why Will is called before the births whose numbers are checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sparkplug/EdgeNode.h"

namespace kv27::sparkplug {
namespace {

constexpr uint64_t kNow = 1798761600000;  // 2027-01-01T00:00:00Z

// A payload that does not decode is recorded as a failure and comes back as an empty Payload, so
// the caller runs on with no metrics and no seq instead of reading an empty result.
Payload Decoded(const Message& message) {
  auto payload = Decode(message.payload);
  EXPECT_TRUE(payload.ok()) << message.topic << ": " << (payload ? "" : payload.text());
  return payload ? *payload : Payload{};
}

// The pointer goes into `payload`, which must outlive it; a temporary would leave it dangling. The
// first of several metrics with the name is taken, and nullptr means none has it.
const Metric* Find(const Payload& payload, std::string_view name) {
  for (const auto& metric : payload.metrics) {
    if (metric.name == name) return &metric;
  }
  return nullptr;
}

// On failure it gives the largest uint64_t, which no bdSeq from 0 to 255 equals, so the caller's
// own comparison fails too.
uint64_t BdSeqOf(const Message& message) {
  const Payload payload = Decoded(message);
  const Metric* metric = Find(payload, kBdSeqMetric);
  EXPECT_NE(metric, nullptr) << message.topic;
  if (!metric) return ~uint64_t{0};
  EXPECT_EQ(metric->datatype, DataType::kInt64);
  // The datatype is Int64, but the number is held in the uint64_t alternative of Value.
  const auto* value = std::get_if<uint64_t>(&metric->value);
  EXPECT_NE(value, nullptr);
  return value ? *value : ~uint64_t{0};
}

TEST(EdgeNodeTest, TopicsFollowTheNamespaceOfGroupTypeNodeAndDevice) {
  const EdgeNode node("plant", "bench-pc");
  EXPECT_EQ(node.Topic(MessageType::kNBirth), "spBv1.0/plant/NBIRTH/bench-pc");
  EXPECT_EQ(node.Topic(MessageType::kNDeath), "spBv1.0/plant/NDEATH/bench-pc");
  EXPECT_EQ(node.Topic(MessageType::kDBirth, "COM3-1"), "spBv1.0/plant/DBIRTH/bench-pc/COM3-1");
  EXPECT_EQ(node.Topic(MessageType::kDData, "COM3-1"), "spBv1.0/plant/DDATA/bench-pc/COM3-1");
  EXPECT_EQ(node.Topic(MessageType::kDDeath, "COM3-1"), "spBv1.0/plant/DDEATH/bench-pc/COM3-1");
  // The + matches exactly one topic level, so one subscription covers the commands of all the
  // node's devices.
  EXPECT_EQ(node.Subscriptions(), (std::vector<std::string>{"spBv1.0/plant/NCMD/bench-pc",
                                                            "spBv1.0/plant/DCMD/bench-pc/+"}));
}

TEST(EdgeNodeTest, IdsRefuseTheTopicSeparatorsAndWildcards) {
  struct Case {
    std::string_view id;
    bool valid;
    std::string_view safe;
  };
  // The separator / and the wildcards + and # become _ one for one, so the two slashes of
  // "/dev/ttyUSB0-2" give two underscores. An empty id becomes "_", while a space or a dot is
  // kept.
  const Case cases[] = {{"COM3-1", true, "COM3-1"},
                        {"", false, "_"},
                        {"/dev/ttyUSB0-2", false, "_dev_ttyUSB0-2"},
                        {"a+b", false, "a_b"},
                        {"hall#1", false, "hall_1"},
                        {"hall a.1", true, "hall a.1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidId(c.id), c.valid) << c.id;
    EXPECT_EQ(SafeId(c.id), c.safe) << c.id;
    EXPECT_TRUE(IsValidId(SafeId(c.id))) << c.id;
  }
}

TEST(EdgeNodeTest, EachSessionTakesTheNextBdSeqWhichItsWillAndBirthsShare) {
  EdgeNode node("plant", "pc");
  // There is no number until the first Will takes one.
  EXPECT_FALSE(node.bdSeq().has_value());
  for (uint64_t session = 0; session < 600; ++session) {
    const Message will = node.Will(kNow + session);
    // 600 sessions wrap twice: session 255 has 255, session 256 has 0 again, and so does session
    // 512.
    const uint64_t expected = session % 256;
    ASSERT_EQ(node.bdSeq(), expected);
    EXPECT_EQ(will.topic, "spBv1.0/plant/NDEATH/pc");
    EXPECT_EQ(will.qos, 1);
    EXPECT_FALSE(will.retain);
    EXPECT_EQ(BdSeqOf(will), expected);
    EXPECT_FALSE(Decoded(will).seq.has_value()) << "an NDEATH carries no seq";
    // A birth of the session, and a second one after a rebirth, say the same.
    EXPECT_EQ(BdSeqOf(node.NodeBirth(kNow)), expected);
    EXPECT_EQ(BdSeqOf(node.NodeBirth(kNow)), expected);
    EXPECT_EQ(BdSeqOf(node.NodeDeath(kNow)), expected);
    // The EXPECTs here and in the helpers do not end the test, so it stops after the first bad
    // session rather than repeating the failure hundreds of times.
    if (HasFailure()) return;
  }
}

TEST(EdgeNodeTest, SeqRunsFromTheNodeBirthThroughEveryDeviceMessageAndWrapsAfter255) {
  EdgeNode node("plant", "pc");
  node.Will(kNow);
  const Payload birth = Decoded(node.NodeBirth(kNow));
  EXPECT_EQ(birth.seq, 0u);
  uint64_t expected = 1;
  const std::vector<Metric> metrics{NamedMetric("reading.ch1", DataType::kDouble, 1.5)};
  // Births, data and deaths of two devices, over two wraps.
  for (int i = 0; i < 600; ++i) {
    // The device alternates by 2 and the kind of message goes by 5, so ten rounds give both
    // devices a birth, data and a death. COM3-1 sends data at i = 1, before its birth at i = 5:
    // the numbering does not depend on that order.
    const std::string device = i % 2 ? "COM3-1" : "COM3-2";
    Message message;
    switch (i % 5) {
      case 0: message = node.DeviceBirth(device, metrics, kNow); break;
      case 4: message = node.DeviceDeath(device, kNow); break;
      default: message = node.DeviceData(device, metrics, kNow); break;
    }
    const Payload payload = Decoded(message);
    // Fatal, since one skipped number would put the later ones out of step as well.
    ASSERT_EQ(payload.seq, expected) << i << " " << message.topic;
    EXPECT_EQ(payload.timestamp, kNow);
    EXPECT_EQ(message.qos, 0);
    EXPECT_FALSE(message.retain);
    // The node birth took 0, so i = 0 expects 1, i = 254 expects 255 and i = 255 expects 0.
    expected = (expected + 1) % 256;
  }
  // A rebirth starts again at 0.
  EXPECT_EQ(Decoded(node.NodeBirth(kNow)).seq, 0u);
  // The 1 shows that the rebirth set the counter itself back; the loop ended at 88, so a counter
  // left alone would go on from there.
  EXPECT_EQ(Decoded(node.DeviceBirth("COM3-1", metrics, kNow)).seq, 1u);
}

TEST(EdgeNodeTest, TheNodeBirthCarriesBdSeqAndTheRebirthControlBeforeItsOwnMetrics) {
  EdgeNode node("plant", "pc");
  // Two wills bring bdSeq to 1, which a birth that merely wrote 0 would not match.
  node.Will(kNow);
  node.Will(kNow);
  const Payload birth =
      Decoded(node.NodeBirth(kNow, {NamedMetric("lines", DataType::kUInt32, uint32_t{2})}));
  ASSERT_EQ(birth.metrics.size(), 3u);
  EXPECT_EQ(birth.metrics[0].name, "bdSeq");
  EXPECT_EQ(birth.metrics[0].value, Value(uint64_t{1}));
  EXPECT_EQ(birth.metrics[1].name, "Node Control/Rebirth");
  EXPECT_EQ(birth.metrics[1].datatype, DataType::kBoolean);
  EXPECT_EQ(birth.metrics[1].value, Value(false));
  EXPECT_EQ(birth.metrics[2].name, "lines");
  EXPECT_EQ(birth.timestamp, kNow);
}

TEST(EdgeNodeTest, CommandsAreReadFromThisNodesTopicsOnly) {
  const EdgeNode node("plant", "pc");
  // Writing false to the control is a well-formed command that asks for nothing.
  const auto rebirth = [](bool on) {
    return Encode(MakePayload(kNow, {NamedMetric("Node Control/Rebirth", DataType::kBoolean, on)}));
  };
  const std::string write =
      Encode(MakePayload(kNow, {NamedMetric("upper-limit.ch1", DataType::kDouble, 12.5)}));
  struct Case {
    std::string_view topic;
    std::string payload;
    Command::Kind kind;
    std::string_view device;
  };
  // A topic of another group, node or depth gives kNone whatever its payload, and so does an empty
  // device level. On the node's own topics a payload that does not decode is malformed, as is a
  // device command without metrics; the device is still named then.
  const Case cases[] = {
      {"spBv1.0/plant/NCMD/pc", rebirth(true), Command::Kind::kRebirth, ""},
      {"spBv1.0/plant/NCMD/pc", rebirth(false), Command::Kind::kNone, ""},
      {"spBv1.0/plant/NCMD/other", rebirth(true), Command::Kind::kNone, ""},
      {"spBv1.0/hall/NCMD/pc", rebirth(true), Command::Kind::kNone, ""},
      {"spBv1.0/plant/NCMD/pc", "\x0a", Command::Kind::kMalformed, ""},
      {"spBv1.0/plant/DCMD/pc/COM3-1", write, Command::Kind::kDeviceWrite, "COM3-1"},
      {"spBv1.0/plant/DCMD/pc/COM3-1", Encode(MakePayload(kNow)), Command::Kind::kMalformed,
       "COM3-1"},
      {"spBv1.0/plant/DCMD/pc/COM3-1", "\xff\xff", Command::Kind::kMalformed, "COM3-1"},
      {"spBv1.0/plant/DCMD/pc/", write, Command::Kind::kNone, ""},
      {"spBv1.0/plant/DCMD/pc/a/b", write, Command::Kind::kNone, ""},
      {"spBv1.0/plant/DCMD/other/COM3-1", write, Command::Kind::kNone, ""},
  };
  for (const auto& c : cases) {
    const Command command = node.ParseCommand(c.topic, c.payload);
    EXPECT_EQ(command.kind, c.kind) << c.topic;
    EXPECT_EQ(command.device, c.device) << c.topic;
    // A problem text is there exactly when the kind is kMalformed; a message that is not for this
    // node is no problem.
    EXPECT_EQ(command.problem.empty(), c.kind != Command::Kind::kMalformed)
        << c.topic << ": " << command.problem;
    if (c.kind == Command::Kind::kDeviceWrite) {
      ASSERT_EQ(command.metrics.size(), 1u);
      EXPECT_EQ(command.metrics[0].name, "upper-limit.ch1");
      EXPECT_EQ(command.metrics[0].value, Value(12.5));
    }
  }
}

}  // namespace
}  // namespace kv27::sparkplug
