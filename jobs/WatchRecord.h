#pragma once
// One sample of the watched readings as `kv27ctl watch --csv` and the
// window's live trend record it, written once:
//   time,reading.ch1,reading.ch2,problem
//   2026-12-31T09:54:03.123+01:00,12.5,47.0,
//   2026-12-31T09:54:03.623+01:00,,47.1,reading.ch1: no reply within 1000 ms
//   2026-12-31T09:54:04.123+01:00,,,reading.ch1: line lost; reading.ch2: line lost
// The time is ISO 8601 with milliseconds and the offset from UTC; a reading
// without a value leaves its column empty and says why in `problem`
// (English: the file does not change with the operator's language).
#include <QDateTime>
#include <string>
#include <vector>

#include "master/ModuleClient.h"

namespace kv27 {

// "2026-12-31T09:54:03.123+01:00".
std::string IsoTime(const QDateTime& time);
// The same for the wall clock now.
std::string IsoNow();

// Why `reading` has no value ("no reply within 1000 ms", "measuring error
// (-2048)"); empty when it has one.
std::string ReadingProblem(const SettingReading& reading);

// The problem of a sample not taken while its line is lost.
inline constexpr const char* kLineLostProblem = "line lost";
// The watched readings (WatchedReadings()) of a sample not taken while the
// line is lost: each without a value, for kLineLostProblem.
std::vector<SettingReading> LineLostReadings();

// `text` as a CSV field: quoted, with quotes doubled, when it holds a
// comma, a quote or a line break.
std::string CsvField(const std::string& text);

// "time,reading.ch1,reading.ch2,problem": the header of WatchedReadings().
std::string WatchCsvHeader();
// The row of `readings` (of WatchedReadings(), in order) sampled at `time`,
// without a line end.
std::string WatchCsvRow(const std::string& time, const std::vector<SettingReading>& readings);

}  // namespace kv27
