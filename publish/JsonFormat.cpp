/*
 * Turns module states, samples and write results into MQTT messages, and incoming set messages
 * into requests. Payloads are compact JSON, apart from the plain online and offline. Availability
 * and identity are retained, so that a late subscriber gets them at once; readings, drop counts
 * and write results are events and are not. ParseIncoming compares topics with those ModuleTopic
 * builds, the method that also names the outgoing module topics.
 */
#include "publish/JsonFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv27 {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QByteArray Bytes(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QJsonValue NumberOrNull(const std::optional<double>& v) {
  return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue TextOrNull(const std::string& s) {
  return s.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(Q(s));
}

// {"value": 25.3, "unit": "scale", "fault": null}, with the list text of a
// code ("text": "4~20mA") where it has one.
QJsonObject ValueObject(const ModuleReading& r) {
  // These three keys are present even when null, so a subscriber finds the same shape in a good
  // reading and a faulty one.
  QJsonObject o{{"value", NumberOrNull(r.Number())},
                {"unit", Q(std::string(SettingUnit(*r.ref.row)))},
                {"fault", TextOrNull(r.fault)}};
  // Without a logical value there is no code to look up, so the text is left out.
  if (r.logical && r.ref.row->list != CodeList::kNone) {
    o.insert("text", Q(std::string(CodeText(r.ref.row->list, *r.logical))));
  }
  return o;
}

MqttMessage Message(std::string topic, const QByteArray& payload, bool retain) {
  // QoS 1 delivers at least once, so a subscriber may see the same message twice.
  return {std::move(topic), payload, 1, retain};
}

}  // namespace

std::string JsonFormat::ModuleTopic(const ModuleId& m, const std::string& leaf) const {
  // Prefix plant, line a, station 3 and leaf reading give plant/a/3/reading.
  return info_.prefix + "/" + m.line + "/" + std::to_string(m.station) + "/" + leaf;
}

std::string JsonFormat::PublisherTopic(const std::string& leaf) const {
  return info_.prefix + "/publisher/" + info_.name + "/" + leaf;
}

// Uses the topic and retain flag of the online message in Connected, so that the broker's offline
// replaces it when the session is lost.
MqttMessage JsonFormat::Will() { return Message(PublisherTopic("availability"), "offline", true); }

// Each plus sign matches one topic level, here line and station. The set/result topic has a level
// more and does not come back through this filter.
std::vector<std::string> JsonFormat::Subscriptions() { return {info_.prefix + "/+/+/set"}; }

std::vector<MqttMessage> JsonFormat::Connected(const std::vector<ModuleState>& modules) {
  std::vector<MqttMessage> out{Message(PublisherTopic("availability"), "online", true)};
  for (const ModuleState& m : modules) {
    // A module whose identity is not known still gets its availability.
    if (m.identity) {
      for (MqttMessage& i : Identity(*m.identity)) out.push_back(std::move(i));
    }
    for (MqttMessage& a : Availability(m.module, m.online)) out.push_back(std::move(a));
  }
  return out;
}

std::vector<MqttMessage> JsonFormat::Identity(const ModuleIdentity& id) {
  QJsonObject settings;
  for (const ModuleReading& r : id.settings) settings.insert(Q(r.key()), ValueObject(r));
  QJsonObject o{{"time", Q(UtcText(id.time))},
                {"hardware-id", id.hardwareId ? QJsonValue(int(*id.hardwareId))
                                              : QJsonValue(QJsonValue::Null)},
                {"module-type", TextOrNull(id.moduleType)},
                {"firmware", TextOrNull(id.firmware)},
                {"settings", settings}};
  return {Message(ModuleTopic(id.module, "identity"), Bytes(o), true)};
}

std::vector<MqttMessage> JsonFormat::Availability(const ModuleId& module, bool online) {
  return {Message(ModuleTopic(module, "availability"), online ? "online" : "offline", true)};
}

std::vector<MqttMessage> JsonFormat::Reading(const Sample& sample) {
  QJsonObject o{{"time", Q(UtcText(sample.time))}};
  for (const ModuleReading& r : sample.readings) o.insert(Q(r.key()), ValueObject(r));
  return {Message(ModuleTopic(sample.module, "reading"), Bytes(o), false)};
}

std::vector<MqttMessage> JsonFormat::Missed(const MissedSample& missed) {
  const QJsonObject o{{"time", Q(UtcText(missed.time))}, {"problem", Q(missed.problem)}};
  // Shares the reading topic; the problem key in place of values marks the miss.
  return {Message(ModuleTopic(missed.module, "reading"), Bytes(o), false)};
}

std::vector<MqttMessage> JsonFormat::Dropped(uint64_t count, const QDateTime& time) {
  // QJsonValue has no unsigned 64-bit form, hence the conversion.
  const QJsonObject o{{"time", Q(UtcText(time))}, {"dropped", qint64(count)}};
  return {Message(PublisherTopic("dropped"), Bytes(o), false)};
}

Incoming JsonFormat::ParseIncoming(const std::string& topic, const QByteArray& payload,
                                   const std::vector<ModuleId>& modules) {
  Incoming in;
  for (const ModuleId& m : modules) {
    if (topic == ModuleTopic(m, "set")) in.set.module = m, in.kind = Incoming::Kind::kSet;
  }
  if (in.kind == Incoming::Kind::kNone) return in;  // not one of ours
  // Kept before parsing, so that a malformed message can still be quoted in its answer.
  in.set.request = payload.toStdString();
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
  // Returns a copy that still holds the module and the request, and also the values gathered
  // before the bad one.
  const auto malformed = [&in](std::string why) {
    in.kind = Incoming::Kind::kMalformed;
    in.problem = std::move(why);
    return in;
  };
  if (error.error != QJsonParseError::NoError) {
    return malformed("not JSON: " + error.errorString().toStdString());
  }
  if (!doc.isObject()) return malformed("not a JSON object of settings and values");
  const QJsonObject o = doc.object();
  if (o.isEmpty()) return malformed("no settings to write");
  for (auto it = o.begin(); it != o.end(); ++it) {
    std::string text;
    if (it.value().isDouble()) {
      text = QString::number(it.value().toDouble(), 'g', 17).toStdString();
    } else if (it.value().isString()) {
      text = it.value().toString().toStdString();
    } else {
      // One value of another kind, such as true or null, makes the whole message malformed.
      // Whether a name or value suits the module is not judged here.
      return malformed(it.key().toStdString() + ": a number or a text");
    }
    in.set.values.emplace_back(it.key().toStdString(), text);
  }
  return in;
}

std::vector<MqttMessage> JsonFormat::SetResult(const SetOutcome& outcome) {
  QJsonObject o{{"time", Q(UtcText(outcome.time))}, {"ok", outcome.ok()}};
  const QJsonDocument request = QJsonDocument::fromJson(QByteArray::fromStdString(outcome.request));
  // A request that was a JSON object goes back as one; anything else, such as broken JSON, is
  // quoted as text.
  o.insert("request", request.isObject() ? QJsonValue(request.object()) : QJsonValue(Q(outcome.request)));
  if (!outcome.refused.empty()) o.insert("refused", Q(outcome.refused));
  QJsonArray values;
  for (const SetValueOutcome& v : outcome.values) {
    QJsonObject j{{"name", Q(v.name)}, {"value", Q(v.asked)}, {"ok", v.ok}};
    // readBack is present even when null, while problem appears only when there is one.
    j.insert("readBack", TextOrNull(v.readBack));
    if (!v.problem.empty()) j.insert("problem", Q(v.problem));
    values.append(j);
  }
  if (!values.isEmpty()) o.insert("written", values);
  return {Message(ModuleTopic(outcome.module, "set/result"), Bytes(o), false)};
}

std::vector<MqttMessage> JsonFormat::Stopping(const std::vector<ModuleState>& modules) {
  std::vector<MqttMessage> out;
  for (const ModuleState& m : modules) {
    for (MqttMessage& a : Availability(m.module, false)) out.push_back(std::move(a));
  }
  // Sent explicitly because a broker discards the will after a regular disconnect.
  out.push_back(Message(PublisherTopic("availability"), "offline", true));
  return out;
}

}  // namespace kv27
