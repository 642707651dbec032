#pragma once
// The publishing job: the stations of several lines sampled again and
// again, as watch samples them, each sample handed to the broker through a
// format, with its own time.
//
// The serial side never waits for the broker. Every sample goes into one
// queue, in order, and is sent from there while a session is up (QoS 1);
// it leaves the queue once the broker has acknowledged it. While the broker
// is away the queue grows up to its bound (samples, or bytes); at the bound
// the oldest samples not yet handed over are dropped and counted, and the
// count is published once the broker is back. What was handed over and not
// acknowledged when a session ended is sent again, as it was, before the
// rest.
//
// A module is online from its first answer and offline after
// kMissesForOffline samples in a row without one; its identity (hardware
// ID, type, firmware, settings) is read whenever it comes online and after
// each write to it. The births, identities and availabilities are no part
// of the queue: they say how things stand, and are said again at each
// connect.
#include <QDateTime>
#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/Result.h"
#include "master/ModbusMaster.h"
#include "master/ModuleClient.h"
#include "mqtt/MessageBroker.h"
#include "publish/PublishFormat.h"
#include "runtime/Runtime.h"

namespace kv27 {

// One line the job samples: its name in topics, its master, its stations.
struct PublishedLine {
  std::string name;
  ModbusMaster* master = nullptr;
  std::vector<int> stations;
};

struct PublisherOptions {
  int intervalMs = 1000;  // 0: as fast as the line allows
  // A sample is published when a reading moved by at least this much (in
  // its unit) since the last one published, or its fault changed; 0: every
  // sample.
  double deadband = 0;
  // ...and at least this often, in ms, whatever the deadband says; 0: never.
  int heartbeatMs = 0;
  // The queue's bound: samples, and bytes (0: no bound in bytes).
  size_t queueSamples = 100000;
  size_t queueBytes = 0;
  bool allowWrites = false;
  // Each module's samples; none: until stopped.
  std::optional<long> count;
  int retries = -1;  // each request's retries (ModuleClient::SetRetries)
};

// What kv27ctl set checks before it writes, for a write command: the
// values to write, or why the command is refused (nothing is written).
using WriteChecker =
    std::function<Result<std::vector<std::pair<SettingRef, int32_t>>>(const SetCommand& command)>;

class Publisher : public QObject {
 public:
  static constexpr int kMissesForOffline = 3;
  // The most messages handed to the broker and not yet acknowledged.
  static constexpr size_t kMostInFlight = 1000;
  // How long a stop waits for the broker to acknowledge what is queued.
  static constexpr int kFlushMs = 5000;
  // What one queued sample is taken to hold, beside its payload.
  static constexpr size_t kEntryBytes = 512;

  Publisher(Runtime& runtime, MessageBroker& broker, PublishFormat& format,
            std::vector<PublishedLine> lines, PublisherOptions options, WriteChecker checker,
            QObject* parent = nullptr);
  ~Publisher() override;

  // Starts sampling every station and the broker's first attempt.
  void Start();
  // Stops sampling, says the modules and the publisher are going, and
  // waits up to kFlushMs for the queue to be acknowledged; then `done`.
  void Stop(std::function<void()> done);
  // Every module reached its count (PublisherOptions::count).
  std::function<void()> onCounted;
  // The wall clock the samples are stamped with (UTC); the system's unless
  // given.
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
  // The lines the job writes to its log ("broker: connected").
  std::function<void(const std::string& line)> log;
  // A session ended or an attempt failed (BrokerClient::onLost), and
  // whether one was ever up.
  std::function<void(const std::string& why, bool refused, bool everConnected)> onBrokerLost;

  struct ModuleFigures {
    ModuleId module;
    long samples = 0;     // taken
    long published = 0;   // acknowledged by the broker
    long suppressed = 0;  // within the deadband
    bool online = false;
  };
  std::vector<ModuleFigures> Figures() const;
  uint64_t dropped() const { return dropped_; }
  size_t queued() const { return queue_.size(); }
  size_t queuedBytes() const { return queueBytes_; }

 private:
  struct Module;
  // What waits in the queue.
  using Event = std::variant<Sample, MissedSample, SetOutcome>;
  struct Entry {
    Event event;
    Module* module = nullptr;  // whose figures it counts in (none for a write's result)
    bool sample = false;       // a sample: may be dropped at the bound
    std::vector<MqttMessage> messages;  // once formatted
    int unacked = 0;                    // messages handed over, not acknowledged
    bool sent = false;
    size_t bytes = kEntryBytes;
  };

  void TakeSample(Module& m);
  void Sampled(Module& m, const QDateTime& time, std::vector<SettingReading> readings);
  bool Passes(Module& m, const kv27::Sample& sample, const std::string& problem);
  void SetOnline(Module& m, bool online);
  void ReadIdentity(Module& m);
  void OnConnected();
  void OnLost(const std::string& why, bool refused);
  void OnDelivered(int id);
  void OnMessage(const std::string& topic, const QByteArray& payload);
  void Write(Module& m, const SetCommand& command);
  void Enqueue(Entry entry);
  void Send();
  void SendNow(const std::vector<MqttMessage>& messages);
  std::vector<ModuleState> States() const;
  std::vector<ModuleId> Ids() const;
  Module* Find(const ModuleId& id);
  void Say(const std::string& line);
  void Flushed();
  void Delivered(int id);

  Runtime& runtime_;
  MessageBroker& broker_;
  PublishFormat& format_;
  PublisherOptions o_;
  WriteChecker checker_;
  std::vector<std::unique_ptr<Module>> modules_;
  bool sampling_ = false;
  bool stopping_ = false;
  std::function<void()> stopped_;
  std::unique_ptr<Timer> flush_;

  std::deque<Entry> queue_;
  uint64_t frontSeq_ = 0;   // the sequence number of queue_.front()
  size_t sentPrefix_ = 0;   // the queue's first entries that are handed over
  size_t samplesQueued_ = 0;
  size_t queueBytes_ = 0;
  std::map<int, uint64_t> inFlight_;  // message id -> its entry's sequence number
  uint64_t dropped_ = 0;
  uint64_t droppedUntold_ = 0;
  std::optional<int> droppedMessage_;  // the id of the count being told
  uint64_t droppedTelling_ = 0;
  bool everConnected_ = false;
  bool finished_ = false;
  // Acknowledgements that come while a message is being handed over (QoS 0
  // is done once written), dealt with once its id is known.
  bool handing_ = false;
  std::vector<int> deliveredWhileHanding_;
};

}  // namespace kv27
