/*
 * Turns module readings, identities, availabilities and write results into Sparkplug messages, and
 * parses incoming commands into settings to write. What is known of a module is kept in devices_
 * under its device id, and the born flag there decides whether data goes out at once or has to
 * follow a birth. Events for an unborn device pass through BornThen, which puts the birth and the
 * held samples ahead of new data. Connected opens each session: it sets birthTime_, against which
 * samples are judged historical, and clears the born flags. The returned messages have to be sent
 * in order, because the flags change as soon as they are built.
 */
#include "publish/SparkplugFormat.h"

#include <algorithm>

#include "sparkplug/ModuleMetrics.h"

namespace kv27 {

namespace sp = sparkplug;

namespace {

constexpr std::string_view kDroppedMetric = "queue/dropped";
constexpr std::string_view kWriteResultMetric = "write/result";
// The samples of a device held until its identity is read, so that its
// birth declares its settings too; at most this many, then it is born
// without them.
constexpr size_t kHeldBeforeBirth = 50;

MqttMessage ToMqtt(sp::Message message) {
  return {std::move(message.topic), QByteArray::fromStdString(message.payload), message.qos, message.retain};
}

uint64_t MsOf(const QDateTime& time) { return static_cast<uint64_t>(time.toMSecsSinceEpoch()); }

sp::Metric MetricOf(const ModuleReading& reading, const QDateTime& time, sp::MetricForm form) {
  return sp::ModuleMetric({reading.ref, reading.logical, reading.text, reading.fault}, MsOf(time), form);
}

sp::Metric TextMetric(std::string_view name, std::string text, const QDateTime& time) {
  sp::Metric metric = sp::NamedMetric(std::string(name), sp::DataType::kString, std::move(text));
  metric.timestamp = MsOf(time);
  return metric;
}

// The identity's metrics: hardware ID, module type, firmware, the settings.
std::vector<sp::Metric> IdentityMetrics(const ModuleIdentity& identity, sp::MetricForm form) {
  std::vector<sp::Metric> metrics;
  // Without a hardware ID the metric is left out instead of sent as null, so the list of names
  // changes once the ID is read, and Identity then asks for a new birth.
  if (identity.hardwareId) {
    sp::Metric id = sp::NamedMetric("hardware-id", sp::DataType::kUInt16, uint32_t{*identity.hardwareId});
    id.timestamp = MsOf(identity.time);
    metrics.push_back(std::move(id));
  }
  metrics.push_back(TextMetric("module-type", identity.moduleType, identity.time));
  metrics.push_back(TextMetric("firmware", identity.firmware, identity.time));
  for (const ModuleReading& setting : identity.settings) metrics.push_back(MetricOf(setting, identity.time, form));
  return metrics;
}

// Keeps the order of the metrics, so two lists with the same names in a different order compare as
// different.
std::vector<std::string> NamesOf(const std::vector<sp::Metric>& metrics) {
  std::vector<std::string> names;
  for (const sp::Metric& metric : metrics) names.push_back(metric.name);
  return names;
}

// Both channels' readings without a value: what a birth declares before
// the first sample.
std::vector<ModuleReading> NoReadings() {
  std::vector<ModuleReading> readings;
  const SettingRow* row = FindSetting("reading");
  // Channels count from 0. If the setting is not found, row is null, the loop never runs and the
  // list stays empty.
  for (int channel = 0; row && channel < 2; ++channel) readings.push_back({SettingRef{row, channel}, {}, "", ""});
  return readings;
}

// One line for a whole write: a refusal gives only its reason, otherwise the values are joined, as
// in "upper-limit.ch1 = 12.5: written, read back 12.5; ..." with the problem in place of the
// read-back for a value that failed.
std::string ResultText(const SetOutcome& outcome) {
  if (!outcome.refused.empty()) return "refused: " + outcome.refused;
  std::string text;
  for (const SetValueOutcome& value : outcome.values) {
    if (!text.empty()) text += "; ";
    text += value.name + " = " + value.asked + ": ";
    text += value.ok ? "written, read back " + value.readBack : value.problem;
  }
  return text;
}

std::string RequestText(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text;
  for (const auto& [name, value] : values) text += (text.empty() ? "" : ", ") + name + " = " + value;
  return text;
}

}  // namespace

SparkplugFormat::SparkplugFormat(PublisherInfo info, std::string group, Now now)
    : node_(sp::SafeId(group), sp::SafeId(info.name)), now_(std::move(now)) {}

// Serves as the key of devices_, as the id in topics and as the match for incoming commands, so
// all three change together.
std::string SparkplugFormat::DeviceId(const ModuleId& module) {
  return sp::SafeId(module.line + "-" + std::to_string(module.station));
}

uint64_t SparkplugFormat::NowMs() const { return MsOf(now_()); }

// The first mention of a module creates its entry, offline and unborn. References into a std::map
// survive later insertions, so callers may hold one while calling methods that look the device up
// again.
SparkplugFormat::Device& SparkplugFormat::DeviceOf(const ModuleId& module) { return devices_[DeviceId(module)]; }

MqttMessage SparkplugFormat::Will() { return ToMqtt(node_.Will(NowMs())); }

std::vector<std::string> SparkplugFormat::Subscriptions() { return node_.Subscriptions(); }

MqttMessage SparkplugFormat::Birth(const ModuleId& module) {
  Device& device = DeviceOf(module);
  std::vector<sp::Metric> metrics;
  // Without an identity the birth declares only the readings and the write result; when the
  // identity arrives, Identity finds new names and has the device born again.
  if (device.identity) metrics = IdentityMetrics(*device.identity, sp::MetricForm::kBirth);
  const auto readings = device.readings.empty() ? NoReadings() : device.readings;
  const QDateTime readingsTime = device.readings.empty() ? birthTime_ : device.readingsTime;
  for (const ModuleReading& reading : readings) metrics.push_back(MetricOf(reading, readingsTime, sp::MetricForm::kBirth));
  // Declared empty so that a later SetResult can send this metric as data.
  metrics.push_back(TextMetric(kWriteResultMetric, "", birthTime_));
  device.born = true;
  return ToMqtt(node_.DeviceBirth(DeviceId(module), std::move(metrics), NowMs()));
}

MqttMessage SparkplugFormat::Data(const Sample& sample) {
  std::vector<sp::Metric> metrics;
  for (const ModuleReading& reading : sample.readings) {
    metrics.push_back(MetricOf(reading, sample.time, sp::MetricForm::kData));
    // With a birth at 10:00:05, a sample taken at 10:00:03 is historical; one taken at exactly
    // 10:00:05 is not.
    metrics.back().isHistorical = sample.time < birthTime_;
  }
  return ToMqtt(node_.DeviceData(DeviceId(sample.module), std::move(metrics), NowMs()));
}

std::vector<MqttMessage> SparkplugFormat::BornThen(const ModuleId& module, std::vector<sp::Metric> data,
                                                   bool evenWithoutIdentity) {
  std::vector<MqttMessage> out;
  Device& device = DeviceOf(module);
  if (!device.born) {
    const bool ready = device.identity || device.held.size() >= kHeldBeforeBirth ||
                       (evenWithoutIdentity && !device.held.empty());
    // Returning here discards `data`, while held samples stay for a later call. A missed sample or
    // a write result for a device that cannot be born yet is therefore not sent.
    if (!device.online || !ready) return out;
    // Born with the first sample held, the others after it as data.
    std::vector<Sample> held = std::move(device.held);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before samples
    // are held again.
    device.held.clear();
    // Birth reads the device's readings, so the oldest held sample must be in place before it is
    // called. With three samples held, the birth carries the first, two data messages follow, and
    // the third is remembered.
    if (!held.empty()) {
      device.readings = held.front().readings;
      device.readingsTime = held.front().time;
    }
    out.push_back(Birth(module));
    for (size_t i = 1; i < held.size(); ++i) out.push_back(Data(held[i]));
    if (!held.empty()) {
      // The newest sample becomes the last known one, which the next birth will declare.
      device.readings = held.back().readings;
      device.readingsTime = held.back().time;
    }
  }
  if (!data.empty()) out.push_back(ToMqtt(node_.DeviceData(DeviceId(module), std::move(data), NowMs())));
  return out;
}

std::vector<MqttMessage> SparkplugFormat::Connected(const std::vector<ModuleState>& modules) {
  birthTime_ = now_();
  // The total runs on across sessions, so each node birth repeats all the drops counted so far.
  sp::Metric dropped = sp::NamedMetric(std::string(kDroppedMetric), sp::DataType::kUInt64, dropped_);
  dropped.timestamp = MsOf(birthTime_);
  std::vector<MqttMessage> out{ToMqtt(node_.NodeBirth(MsOf(birthTime_), {std::move(dropped)}))};
  // A node birth voids the device births before it, so every device has to be declared again,
  // including those not in `modules`.
  for (auto& [id, device] : devices_) device.born = false;
  for (const ModuleState& state : modules) {
    Device& device = DeviceOf(state.module);
    device.online = state.online;
    // An identity already known is kept when the state brings none.
    if (state.identity) device.identity = state.identity;
    // Calls Birth directly, so an online module is declared here even if its identity is still
    // unread.
    if (device.online) out.push_back(Birth(state.module));
  }
  return out;
}

std::vector<MqttMessage> SparkplugFormat::Identity(const ModuleIdentity& identity) {
  Device& device = DeviceOf(identity.module);
  const auto metrics = IdentityMetrics(identity, sp::MetricForm::kData);
  // Only names are compared: a changed firmware text goes out as data, while a setting not
  // declared before needs a birth.
  const bool sameMetrics =
      device.identity && NamesOf(IdentityMetrics(*device.identity, sp::MetricForm::kData)) == NamesOf(metrics);
  device.identity = identity;
  device.online = true;
  // A birth declares every metric; new ones need a new birth.
  if (device.born && !sameMetrics) device.born = false;
  // The birth already carries the new identity, so no data is passed along with it.
  if (!device.born) return BornThen(identity.module, {});
  return BornThen(identity.module, metrics);
}

std::vector<MqttMessage> SparkplugFormat::Availability(const ModuleId& module, bool online) {
  Device& device = DeviceOf(module);
  device.online = online;
  if (online) return BornThen(module, {});
  // The samples it gave before it went are said before its death.
  std::vector<MqttMessage> out;
  if (!device.born && !device.held.empty()) {
    // BornThen does nothing for an offline device, so the flag is raised just for this call, which
    // lets even a single held sample out.
    device.online = true;
    out = BornThen(module, {}, true);
    device.online = false;
  }
  // A device whose birth was never said gets no death either.
  if (!device.born) return out;
  device.born = false;
  out.push_back(ToMqtt(node_.DeviceDeath(DeviceId(module), NowMs())));
  return out;
}

std::vector<MqttMessage> SparkplugFormat::Reading(const Sample& sample) {
  Device& device = DeviceOf(sample.module);
  device.online = true;
  if (!device.born) {
    // Added before the check in BornThen, so the 50th held sample itself triggers the birth when
    // no identity has come.
    device.held.push_back(sample);
    return BornThen(sample.module, {});
  }
  device.readings = sample.readings;
  device.readingsTime = sample.time;
  return {Data(sample)};
}

std::vector<MqttMessage> SparkplugFormat::Missed(const MissedSample& missed) {
  const Device& device = DeviceOf(missed.module);
  std::vector<sp::Metric> metrics;
  // Takes only the setting references from the last readings, or both channels if there are none.
  // The stored readings stay unchanged, so a later birth still declares the last values read.
  for (const ModuleReading& reading : device.readings.empty() ? NoReadings() : device.readings) {
    metrics.push_back(
        MetricOf({reading.ref, std::nullopt, "", missed.problem}, missed.time, sp::MetricForm::kData));
    metrics.back().isHistorical = missed.time < birthTime_;
  }
  return BornThen(missed.module, std::move(metrics));
}

std::vector<MqttMessage> SparkplugFormat::Dropped(uint64_t count, const QDateTime& time) {
  // Sent as a running total: drops of 5 and then 3 are published as 5 and 8.
  dropped_ += count;
  sp::Metric dropped = sp::NamedMetric(std::string(kDroppedMetric), sp::DataType::kUInt64, dropped_);
  dropped.timestamp = MsOf(time);
  return {ToMqtt(node_.NodeData({std::move(dropped)}, NowMs()))};
}

Incoming SparkplugFormat::ParseIncoming(const std::string& topic, const QByteArray& payload,
                                        const std::vector<ModuleId>& modules) {
  const sp::Command command = node_.ParseCommand(topic, payload.toStdString());
  Incoming in;
  if (command.kind == sp::Command::Kind::kRebirth) in.kind = Incoming::Kind::kRebirth;
  // A command that names no device has nothing to write and ends here, as a rebirth or with the
  // default kind.
  if (command.device.empty()) return in;
  const auto module = std::find_if(modules.begin(), modules.end(),
                                   [&](const ModuleId& m) { return DeviceId(m) == command.device; });
  if (module == modules.end()) return in;  // not one of ours
  // Set before any metric is checked, so a malformed command still names the module it was meant
  // for.
  in.set.module = *module;
  const auto malformed = [&in](std::string why) {
    in.kind = Incoming::Kind::kMalformed;
    in.problem = std::move(why);
    in.set.request = "DCMD: " + in.problem;
    return in;
  };
  if (command.kind == sp::Command::Kind::kMalformed) return malformed(command.problem);
  // One bad metric makes the whole command malformed, whatever was parsed before it.
  for (const sp::Metric& metric : command.metrics) {
    if (metric.name.empty()) return malformed("a metric without a name (aliases are not used)");
    const auto text = sp::WriteText(metric);
    if (!text) return malformed(metric.name + ": " + text.text());
    in.set.values.emplace_back(metric.name, *text);
  }
  in.kind = Incoming::Kind::kSet;
  in.set.request = RequestText(in.set.values);
  return in;
}

std::vector<MqttMessage> SparkplugFormat::SetResult(const SetOutcome& outcome) {
  return BornThen(outcome.module, {TextMetric(kWriteResultMetric, ResultText(outcome), outcome.time)});
}

std::vector<MqttMessage> SparkplugFormat::Stopping(const std::vector<ModuleState>& modules) {
  std::vector<MqttMessage> out;
  for (const ModuleState& state : modules) {
    for (MqttMessage& death : Availability(state.module, false)) out.push_back(std::move(death));
  }
  // The node's death comes last, after the samples still held and the deaths of its devices.
  out.push_back(ToMqtt(node_.NodeDeath(NowMs())));
  return out;
}

}  // namespace kv27
