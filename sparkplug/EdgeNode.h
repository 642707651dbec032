#pragma once
// The publisher as a Sparkplug B edge node, and its modules as its devices:
// the topics (spBv1.0/<group>/<type>/<edge node>[/<device>]), the birth and
// death certificates, and the two sequence numbers a Sparkplug host checks.
//
//   bdSeq  one number per MQTT session: each Will() (said before a connect)
//          takes the next, 0 first, 0-255 wrapping; the session's NDEATH
//          (the will) and its NBIRTHs carry the same number, so that a host
//          tells which session died.
//   seq    every NBIRTH is seq 0; each DBIRTH, DDATA and DDEATH after it
//          (and NDATA) takes the next, 255 followed by 0.
//
// Births, data and commands are QoS 0 without retain and the will is QoS 1
// without retain, as Sparkplug B has them. No Qt: the caller gives the time
// (ms since 1970-01-01 UTC).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sparkplug/SparkplugPayload.h"

namespace kv27::sparkplug {

inline constexpr std::string_view kNamespace = "spBv1.0";
// The metrics of every NBIRTH and NDEATH, and the command a host sends for
// a new birth.
inline constexpr std::string_view kBdSeqMetric = "bdSeq";
inline constexpr std::string_view kRebirthMetric = "Node Control/Rebirth";

enum class MessageType { kNBirth, kNDeath, kNData, kNCmd, kDBirth, kDDeath, kDData, kDCmd };
std::string_view TypeName(MessageType type);  // "NBIRTH"

// A group, edge node or device id as Sparkplug B allows it: not empty, none
// of '/', '+', '#'.
bool IsValidId(std::string_view id);
// `text` made a valid id: each '/', '+' and '#' turned to '_', "_" for "".
std::string SafeId(std::string_view text);

struct Message {
  std::string topic;
  std::string payload;  // the encoded Payload
  int qos = 0;
  bool retain = false;
};

// What a command on one of Subscriptions() asks for.
struct Command {
  enum class Kind { kNone, kRebirth, kDeviceWrite, kMalformed };
  Kind kind = Kind::kNone;
  std::string device;           // kDeviceWrite, and kMalformed for a DCMD
  std::vector<Metric> metrics;  // kDeviceWrite: the metrics to write
  std::string problem;          // kMalformed: why it could not be read
};

class EdgeNode {
 public:
  // Both ids must be valid (IsValidId).
  EdgeNode(std::string group, std::string node);

  const std::string& group() const { return group_; }
  const std::string& node() const { return node_; }

  // "spBv1.0/<group>/<TYPE>/<node>", and "/<device>" for a device's type.
  std::string Topic(MessageType type, std::string_view device = {}) const;

  // A new session: the next bdSeq, and the NDEATH that the broker is to
  // say for it (the will of the connect that follows).
  Message Will(uint64_t now);
  // The NBIRTH of the current session: seq 0, bdSeq, the rebirth control
  // (false), then `metrics`.
  Message NodeBirth(uint64_t now, std::vector<Metric> metrics = {});
  // The node's changed metrics (those of its birth), taking the next seq.
  Message NodeData(std::vector<Metric> metrics, uint64_t now);
  // A device's birth with every one of its metrics, a device's changed
  // metrics, a device gone; each takes the next seq.
  Message DeviceBirth(std::string_view device, std::vector<Metric> metrics, uint64_t now);
  Message DeviceData(std::string_view device, std::vector<Metric> metrics, uint64_t now);
  Message DeviceDeath(std::string_view device, uint64_t now);
  // The current session's NDEATH, said by the node itself before a clean
  // disconnect.
  Message NodeDeath(uint64_t now) const;

  // The command topics: this node's NCMD and every DCMD of its devices.
  std::vector<std::string> Subscriptions() const;
  // What a message on `topic` asks for: a rebirth (NCMD with the rebirth
  // control true), a write to a device (DCMD with metrics), nothing (a
  // topic of another node, an NCMD of something else), or a payload that is
  // not Sparkplug B.
  Command ParseCommand(std::string_view topic, std::string_view payload) const;

  // The current session's bdSeq (none before the first Will()), and the seq
  // the next device message takes.
  std::optional<uint64_t> bdSeq() const { return bdSeq_; }
  uint64_t nextSeq() const { return nextSeq_; }

 private:
  uint64_t TakeSeq();
  Metric BdSeqMetric(uint64_t now) const;
  Message Say(MessageType type, std::string_view device, Payload payload, int qos = 0) const;

  std::string group_;
  std::string node_;
  std::optional<uint64_t> bdSeq_;
  uint64_t nextSeq_ = 0;
};

}  // namespace kv27::sparkplug
