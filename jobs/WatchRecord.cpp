/*
 * Turns one sample of readings into a CSV row. The header and the readings made up for a lost line
 * both walk WatchedReadings(), so their columns agree, while WatchCsvRow keeps the order of the
 * readings it is given. For each reading, ReadingProblem decides whether its value or a reason is
 * written.
 */
#include "jobs/WatchRecord.h"

namespace kv27 {

std::string IsoTime(const QDateTime& time) {
  // With the offset written out, so that a file read elsewhere keeps its time.
  return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

std::string IsoNow() { return IsoTime(QDateTime::currentDateTime()); }

std::string ReadingProblem(const SettingReading& reading) {
  if (!reading.ok()) return reading.result.problem;
  // The exchange went well but its raw value has no logical one; the display text then says why.
  if (!reading.value.logical) return reading.value.display;
  return {};
}

std::vector<SettingReading> LineLostReadings() {
  std::vector<SettingReading> readings;
  for (const SettingRef& ref : WatchedReadings()) {
    SettingReading r;
    r.ref = ref;
    r.result.outcome = MasterOutcome::kLineError;
    r.result.problem = kLineLostProblem;
    readings.push_back(std::move(r));
  }
  return readings;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string q = "\"";
  // A text such as a"b becomes "a""b".
  for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string WatchCsvHeader() {
  std::string header = "time";
  for (const SettingRef& r : WatchedReadings()) header += "," + SettingKey(*r.row, r.channel);
  return header + ",problem";
}

std::string WatchCsvRow(const std::string& time, const std::vector<SettingReading>& readings) {
  std::string row = time, problems;
  for (const SettingReading& r : readings) {
    const std::string problem = ReadingProblem(r);
    if (problem.empty()) {
      row += "," + r.value.value;
    } else {
      // The comma is written even without a value, so that later columns do not shift.
      row += ",";
      problems += (problems.empty() ? "" : "; ") + r.key() + ": " + problem;
    }
  }
  return row + "," + CsvField(problems);
}

}  // namespace kv27
