#pragma once
// The JSON format, the default. Under the prefix ("kv27"):
//   <prefix>/<line>/<station>/reading       a sample, QoS 1:
//       {"time": "2027-01-01T08:00:00.000Z",
//        "reading.ch1": {"value": 25.3, "unit": "scale", "fault": null}, ...}
//     a missed one: {"time": "...", "problem": "no reply within 1000 ms"}
//   <prefix>/<line>/<station>/identity      retained, QoS 1: hardware ID,
//       module type, firmware, the settings
//   <prefix>/<line>/<station>/availability  retained, QoS 1: online, offline
//   <prefix>/<line>/<station>/set           taken: {"upper-limit.ch1": 12.5}
//   <prefix>/<line>/<station>/set/result    QoS 1: what came of it
//   <prefix>/publisher/<name>/availability  retained, QoS 1: online; the will
//       says offline
//   <prefix>/publisher/<name>/dropped       QoS 1: {"time": ..., "dropped": N}
#include "publish/PublishFormat.h"

namespace kv27 {

class JsonFormat : public PublishFormat {
 public:
  explicit JsonFormat(PublisherInfo info) : info_(std::move(info)) {}

  MqttMessage Will() override;
  std::vector<std::string> Subscriptions() override;
  std::vector<MqttMessage> Connected(const std::vector<ModuleState>& modules) override;
  std::vector<MqttMessage> Identity(const ModuleIdentity& identity) override;
  std::vector<MqttMessage> Availability(const ModuleId& module, bool online) override;
  std::vector<MqttMessage> Reading(const Sample& sample) override;
  std::vector<MqttMessage> Missed(const MissedSample& missed) override;
  std::vector<MqttMessage> Dropped(uint64_t count, const QDateTime& time) override;
  Incoming ParseIncoming(const std::string& topic, const QByteArray& payload,
                         const std::vector<ModuleId>& modules) override;
  std::vector<MqttMessage> SetResult(const SetOutcome& outcome) override;
  std::vector<MqttMessage> Stopping(const std::vector<ModuleState>& modules) override;

  // "<prefix>/<line>/<station>/" + `leaf`.
  std::string ModuleTopic(const ModuleId& module, const std::string& leaf) const;
  // "<prefix>/publisher/<name>/" + `leaf`.
  std::string PublisherTopic(const std::string& leaf) const;

 private:
  PublisherInfo info_;
};

}  // namespace kv27
