#pragma once
// The Sparkplug B format (--format sparkplug): the publisher is an edge node
// of a Sparkplug group, each module one of its devices, named
// "<line>-<station>" ("COM3-1"):
//   spBv1.0/<group>/NBIRTH/<node>           after each connect and on a
//       rebirth: bdSeq, "Node Control/Rebirth", "queue/dropped"
//   spBv1.0/<group>/NDEATH/<node>           the will (QoS 1), and said
//       before a clean end
//   spBv1.0/<group>/NDATA/<node>            "queue/dropped": the samples
//       dropped at the queue's bound so far
//   spBv1.0/<group>/DBIRTH/<node>/<device>  a module online, once its
//       identity is read (the samples before it are held, then sent after
//       the birth): its identity, settings, last readings and
//       "write/result", each with its unit
//   spBv1.0/<group>/DDATA/<node>/<device>   a sample (its readings at the
//       sample's time; marked historical when it was taken before the
//       current birth), a missed one (the readings null with the
//       problem), settings after a write, a write's result
//   spBv1.0/<group>/DDEATH/<node>/<device>  a module offline
//   spBv1.0/<group>/NCMD/<node>             taken: "Node Control/Rebirth"
//   spBv1.0/<group>/DCMD/<node>/<device>    taken: settings to write, as
//       metrics of their names ("upper-limit.ch1" = 12.5)
// Sequence numbers, QoS and retain as sparkplug/EdgeNode.h has them.
#include <functional>
#include <map>

#include "publish/PublishFormat.h"
#include "sparkplug/EdgeNode.h"

namespace kv27 {

class SparkplugFormat : public PublishFormat {
 public:
  using Now = std::function<QDateTime()>;
  // The group id and the publisher's name (its edge node id) are made valid
  // ids (sparkplug::SafeId). `now` gives the time of sending (UTC).
  SparkplugFormat(PublisherInfo info, std::string group, Now now = &QDateTime::currentDateTimeUtc);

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

  // A module's device id: "<line>-<station>", made a valid id.
  static std::string DeviceId(const ModuleId& module);
  const sparkplug::EdgeNode& node() const { return node_; }

 private:
  // What the format knows of a device: its identity, its last readings as
  // sent, whether it is online and whether its birth has been said in this
  // birth of the node.
  struct Device {
    std::optional<ModuleIdentity> identity;
    std::vector<ModuleReading> readings;
    QDateTime readingsTime;
    std::vector<Sample> held;  // samples before its birth
    bool online = false;
    bool born = false;
  };
  Device& DeviceOf(const ModuleId& module);
  // The device's birth, with every metric it has; it is born from then on.
  MqttMessage Birth(const ModuleId& module);
  // The device's birth when it is online and not yet born, with the samples
  // held for it after it, then `data`. A device is born once its identity
  // is known, or with kHeldBeforeBirth samples held (or any, when
  // `evenWithoutIdentity`).
  std::vector<MqttMessage> BornThen(const ModuleId& module, std::vector<sparkplug::Metric> data,
                                    bool evenWithoutIdentity = false);
  // A sample as the device's data.
  MqttMessage Data(const Sample& sample);
  uint64_t NowMs() const;

  sparkplug::EdgeNode node_;
  Now now_;
  QDateTime birthTime_;
  uint64_t dropped_ = 0;
  std::map<std::string, Device> devices_;
};

}  // namespace kv27
