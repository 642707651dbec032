#pragma once
// How the publishing job's events become MQTT messages. The job (Publisher)
// samples the modules and keeps the queue; a format only says what each
// event looks like on the broker: its topics, payloads, QoS and retain flag,
// the will, what to subscribe and what an incoming message asks for. The
// JSON format (JsonFormat.h) is the default; another plugs in beside it.
//
// The job calls a format from the event loop only, one call at a time:
//   Will()                  before every connect (each new session)
//   Subscriptions()         once connected, before anything else is sent
//   Connected(modules)      once connected: the publisher's birth, with every
//                           module's identity and availability as they stand
//   Identity(identity)      a module's identity read at start, after a write
//                           and when it comes back
//   Availability(id, up)    a module went offline or came back online
//   Reading(sample)         a sample the job publishes (deadband passed or
//                           heartbeat due), when it is sent, in order
//   Missed(missed)          a sample without a reply, when it is sent
//   Dropped(count, time)    the samples dropped at the queue's bound, once the
//                           broker is back
//   ParseIncoming(...)      a message on one of the subscribed topics
//   SetResult(outcome)      what came of a write command
//   Stopping(modules)       a clean end: what is said before disconnecting
// Reading and Missed are called when the message goes to the broker, not
// when sampled: a sample that waited in the queue keeps its own time.
#include <QByteArray>
#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/ModuleSettings.h"
#include "mqtt/MqttMessage.h"

namespace kv27 {

// Where the job runs: the topic prefix ("kv27") and the publisher's name
// (its edge node: the host's name unless given).
struct PublisherInfo {
  std::string prefix = "kv27";
  std::string name;
};

// A module: its line's name in topics ("COM3", "hall-a") and its station.
struct ModuleId {
  std::string line;
  int station = 1;
  bool operator==(const ModuleId&) const = default;
};

// One value of a module, as read: its row, the logical value (tenths, a
// code, the number; see ModuleSettings.h), its text, and for readings the
// fault that left it without a value.
struct ModuleReading {
  SettingRef ref;
  std::optional<int32_t> logical;  // none: a fault (fault says which)
  std::string text;                // "12.5", "7"; "" without a value
  std::string fault;               // "measuring error (-2048)"; "" with a value
  std::string key() const { return SettingKey(*ref.row, ref.channel); }
  // The value in the row's unit as a number: 12.5 for 125 tenths.
  std::optional<double> Number() const;
};

// A sample of both channels' readings, taken at `time` (UTC).
struct Sample {
  ModuleId module;
  QDateTime time;
  std::vector<ModuleReading> readings;
};

// A sample the module did not answer: why ("no reply within 1000 ms").
struct MissedSample {
  ModuleId module;
  QDateTime time;
  std::string problem;
};

// What identifies a module: hardware ID, module type, firmware, and every
// setting a backup keeps, each read at `time`.
struct ModuleIdentity {
  ModuleId module;
  QDateTime time;
  std::optional<uint16_t> hardwareId;
  std::string moduleType;  // "0x0027 (KV27)"
  std::string firmware;    // "1.0"
  std::vector<ModuleReading> settings;
};

// A module as it stands, for a birth after each connect.
struct ModuleState {
  ModuleId module;
  bool online = false;
  std::optional<ModuleIdentity> identity;  // none until first read
};

// A write asked for on the broker: the settings by name with their values
// as text ("12.5", "4~20mA"), as kv27ctl set takes them.
struct SetCommand {
  ModuleId module;
  std::vector<std::pair<std::string, std::string>> values;
  std::string request;  // the payload as it came, to answer with
};

// What an incoming message asks for.
struct Incoming {
  enum class Kind { kNone, kSet, kRebirth, kMalformed };
  Kind kind = Kind::kNone;
  SetCommand set;       // kSet, and kMalformed for a command to a module
  std::string problem;  // kMalformed: why it could not be read
};

// One value of a write, and what became of it.
struct SetValueOutcome {
  std::string name;        // as asked ("upper-limit.ch1")
  std::string asked;       // the value as asked
  std::string readBack;    // the value read back, "" when none
  bool ok = false;         // written and read back equal
  std::string problem;     // English, when not ok
};

// What came of a write command: refused whole (refused says why, nothing
// written), or each value written and read back.
struct SetOutcome {
  ModuleId module;
  QDateTime time;
  std::string request;
  std::string refused;
  std::vector<SetValueOutcome> values;
  bool ok() const;
};

class PublishFormat {
 public:
  virtual ~PublishFormat() = default;

  // The will for the next connect: said by the broker when the publisher
  // dies without a word.
  virtual MqttMessage Will() = 0;
  // The topic filters to subscribe to, once connected: the commands to
  // modules among them, also when writes are off (a refused one is answered).
  virtual std::vector<std::string> Subscriptions() = 0;
  virtual std::vector<MqttMessage> Connected(const std::vector<ModuleState>& modules) = 0;
  virtual std::vector<MqttMessage> Identity(const ModuleIdentity& identity) = 0;
  virtual std::vector<MqttMessage> Availability(const ModuleId& module, bool online) = 0;
  virtual std::vector<MqttMessage> Reading(const Sample& sample) = 0;
  virtual std::vector<MqttMessage> Missed(const MissedSample& missed) = 0;
  virtual std::vector<MqttMessage> Dropped(uint64_t count, const QDateTime& time) = 0;
  // `modules` maps a topic back to the modules the job has.
  virtual Incoming ParseIncoming(const std::string& topic, const QByteArray& payload,
                                 const std::vector<ModuleId>& modules) = 0;
  virtual std::vector<MqttMessage> SetResult(const SetOutcome& outcome) = 0;
  virtual std::vector<MqttMessage> Stopping(const std::vector<ModuleState>& modules) = 0;
};

// "2027-01-01T00:32:23.123Z": UTC with milliseconds.
std::string UtcText(const QDateTime& time);

}  // namespace kv27
