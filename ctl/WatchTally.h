#pragma once
// What kv27ctl watch keeps of each watched reading, on one line or many:
// values, misses, minimum, maximum and sum for the summary.
#include <QJsonObject>
#include <cstdint>
#include <limits>
#include <string>

#include "ctl/JsonValues.h"
#include "jobs/WatchRecord.h"
#include "master/ModuleClient.h"

namespace kv27 {

struct ChannelStats {
  long values = 0;
  long missed = 0;
  int32_t min = std::numeric_limits<int32_t>::max();
  int32_t max = std::numeric_limits<int32_t>::min();
  double sum = 0;
};

// Counts `r` into `s`, and appends it to the sample's text line
// (" reading.ch1=12.5", or " reading.ch1= (why)"), its JSON object (the
// value as a number, or null, and its text in the object "text") and its
// problems ("reading.ch1: why", "; " between them).
inline void TallyReading(const SettingReading& r, ChannelStats& s, std::string& line,
                         QJsonObject& json, std::string& problems) {
  const QString key = QString::fromStdString(r.key());
  const std::string problem = ReadingProblem(r);
  if (problem.empty()) {
    const int32_t v = *r.value.logical;
    ++s.values;
    s.min = std::min(s.min, v);
    s.max = std::max(s.max, v);
    s.sum += v;
    line += " " + r.key() + "=" + r.value.value;
    json.insert(key, JsonNumber(*r.ref.row, v));
    QJsonObject texts = json.value("text").toObject();
    texts.insert(key, QString::fromStdString(r.value.value));
    json.insert("text", texts);
  } else {
    ++s.missed;
    line += " " + r.key() + "= (" + problem + ")";
    problems += (problems.empty() ? "" : "; ") + r.key() + ": " + problem;
    json.insert(key, QJsonValue::Null);
  }
}

}  // namespace kv27
