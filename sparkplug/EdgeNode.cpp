/*
 * Turns node and device events into messages ready to publish, and sorts incoming ones into
 * commands. An outgoing metric list goes through MakePayload to an encoded payload under its
 * topic; sending it is left to the caller. Two counters are shared: Will advances bdSeq_, which
 * the births and deaths of the node then read, while TakeSeq hands out nextSeq_, which NodeBirth
 * resets. So the calls go Will, connect, NodeBirth, then device births and data, and the messages
 * must be published in the order they were made.
 */
#include "sparkplug/EdgeNode.h"

#include <algorithm>
#include <array>

namespace kv27::sparkplug {
namespace {

constexpr uint64_t kSequenceSpan = 256;

struct TypeNameRow {
  MessageType type;
  std::string_view name;
};
constexpr std::array<TypeNameRow, 8> kTypeNames = {{
    {MessageType::kNBirth, "NBIRTH"},
    {MessageType::kNDeath, "NDEATH"},
    {MessageType::kNData, "NDATA"},
    {MessageType::kNCmd, "NCMD"},
    {MessageType::kDBirth, "DBIRTH"},
    {MessageType::kDDeath, "DDEATH"},
    {MessageType::kDData, "DDATA"},
    {MessageType::kDCmd, "DCMD"},
}};

bool IsIdCharacter(char c) { return c != '/' && c != '+' && c != '#'; }

}  // namespace

std::string_view TypeName(MessageType type) {
  for (const auto& row : kTypeNames) {
    if (row.type == type) return row.name;
  }
  // A type without a row gives an empty name, which would leave an empty level in a topic.
  return {};
}

bool IsValidId(std::string_view id) { return !id.empty() && std::ranges::all_of(id, IsIdCharacter); }

// Different texts can end up as the same id: "a/b" and "a+b" both become "a_b".
std::string SafeId(std::string_view text) {
  if (text.empty()) return "_";
  std::string id(text);
  std::ranges::replace_if(id, [](char c) { return !IsIdCharacter(c); }, '_');
  return id;
}

// The ids are stored unchecked and go into topics as they are, so a '/' in one would add a topic
// level.
EdgeNode::EdgeNode(std::string group, std::string node) : group_(std::move(group)), node_(std::move(node)) {}

std::string EdgeNode::Topic(MessageType type, std::string_view device) const {
  std::string topic = std::string(kNamespace) + "/" + group_ + "/" + std::string(TypeName(type)) + "/" + node_;
  if (!device.empty()) topic += "/" + std::string(device);
  return topic;
}

// Reads 0 while no session has begun. value_or yields a uint64_t, so the metric holds the 64-bit
// alternative that goes out as the long field.
Metric EdgeNode::BdSeqMetric(uint64_t now) const {
  Metric metric = NamedMetric(std::string(kBdSeqMetric), DataType::kInt64, bdSeq_.value_or(0));
  metric.timestamp = now;
  return metric;
}

Message EdgeNode::Say(MessageType type, std::string_view device, Payload payload, int qos) const {
  return Message{Topic(type, device), Encode(payload), qos, false};
}

// Gives the number before stepping it. Each number taken belongs in a published message, since a
// dropped one looks like a lost message to the host.
uint64_t EdgeNode::TakeSeq() {
  const uint64_t seq = nextSeq_;
  nextSeq_ = (nextSeq_ + 1) % kSequenceSpan;
  return seq;
}

Message EdgeNode::Will(uint64_t now) {
  bdSeq_ = bdSeq_ ? (*bdSeq_ + 1) % kSequenceSpan : 0;
  return Message{Topic(MessageType::kNDeath), Encode(MakePayload(now, {BdSeqMetric(now)})), 1,
                 false};
}

// Leaves bdSeq_ alone, so this death carries the same number as the will the broker holds.
Message EdgeNode::NodeDeath(uint64_t now) const {
  return Say(MessageType::kNDeath, {}, MakePayload(now, {BdSeqMetric(now)}), 1);
}

Message EdgeNode::NodeBirth(uint64_t now, std::vector<Metric> metrics) {
  // Must come before TakeSeq below: the birth then gets 0 and the next message 1.
  nextSeq_ = 0;
  Metric rebirth = NamedMetric(std::string(kRebirthMetric), DataType::kBoolean, false);
  rebirth.timestamp = now;
  std::vector<Metric> all{BdSeqMetric(now), std::move(rebirth)};
  all.insert(all.end(), std::make_move_iterator(metrics.begin()), std::make_move_iterator(metrics.end()));
  return Say(MessageType::kNBirth, {}, MakePayload(now, std::move(all), TakeSeq()));
}

Message EdgeNode::NodeData(std::vector<Metric> metrics, uint64_t now) {
  return Say(MessageType::kNData, {}, MakePayload(now, std::move(metrics), TakeSeq()));
}

Message EdgeNode::DeviceBirth(std::string_view device, std::vector<Metric> metrics, uint64_t now) {
  return Say(MessageType::kDBirth, device, MakePayload(now, std::move(metrics), TakeSeq()));
}

Message EdgeNode::DeviceData(std::string_view device, std::vector<Metric> metrics, uint64_t now) {
  return Say(MessageType::kDData, device, MakePayload(now, std::move(metrics), TakeSeq()));
}

Message EdgeNode::DeviceDeath(std::string_view device, uint64_t now) {
  return Say(MessageType::kDDeath, device, MakePayload(now, {}, TakeSeq()));
}

std::vector<std::string> EdgeNode::Subscriptions() const {
  return {Topic(MessageType::kNCmd), Topic(MessageType::kDCmd) + "/+"};
}

Command EdgeNode::ParseCommand(std::string_view topic, std::string_view payload) const {
  const std::string node = Topic(MessageType::kNCmd);
  // The closing '/' keeps a node "n1" from matching the topics of a node "n10".
  const std::string devicePrefix = Topic(MessageType::kDCmd) + "/";
  const bool toNode = topic == node;
  // The rest must be one whole device level: "m1" passes, while an empty rest or "m1/x" does not.
  const bool toDevice = topic.starts_with(devicePrefix) && IsValidId(topic.substr(devicePrefix.size()));
  if (!toNode && !toDevice) return {};
  Command command;
  if (toDevice) command.device = std::string(topic.substr(devicePrefix.size()));
  // Decoded only once the topic has matched, so a payload on a foreign topic is not reported as
  // malformed.
  auto decoded = Decode(payload);
  if (!decoded) {
    command.kind = Command::Kind::kMalformed;
    command.problem = decoded.text();
    return command;
  }
  if (toDevice) {
    if (decoded->metrics.empty()) {
      command.kind = Command::Kind::kMalformed;
      command.problem = "a DCMD without metrics";
      return command;
    }
    command.kind = Command::Kind::kDeviceWrite;
    command.metrics = std::move(decoded->metrics);
    return command;
  }
  // Only a boolean true counts; an integer 1 under the same name leaves the kind at kNone.
  for (const auto& metric : decoded->metrics) {
    const auto* value = std::get_if<bool>(&metric.value);
    if (metric.name == kRebirthMetric && value && *value) command.kind = Command::Kind::kRebirth;
  }
  return command;
}

}  // namespace kv27::sparkplug
