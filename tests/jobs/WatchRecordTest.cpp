// The CSV rows that kv27ctl watch and the live trend both write: values in
// their columns, an empty column with its reason in `problem`, quoting, and
// the ISO 8601 time with its offset.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "jobs/WatchRecord.h"

namespace kv27 {
namespace {

SettingReading Reading(int ch, std::optional<uint16_t> raw, std::string problem = {}) {
  SettingReading r;
  r.ref = WatchedReadings()[size_t(ch)];
  r.raw = raw;
  if (raw) {
    r.result.outcome = MasterOutcome::kOk;
    r.value = ValueOf(*r.ref.row, *raw, std::nullopt);
  } else {
    r.result.outcome = MasterOutcome::kTimeout;
    r.result.problem = std::move(problem);
  }
  return r;
}

TEST(WatchRecordTest, RowsOfTheWatchedReadings) {
  EXPECT_EQ(WatchCsvHeader(), "time,reading.ch1,reading.ch2,problem");
  struct Case {
    std::vector<SettingReading> readings;
    std::string row;
  } cases[] = {
      {{Reading(0, 125), Reading(1, uint16_t(-31))}, "T,12.5,-3.1,"},
      {{Reading(0, std::nullopt, "no reply within 1000 ms"), Reading(1, 470)},
       "T,,47.0,reading.ch1: no reply within 1000 ms"},
      // A measuring error has no value: its column stays empty.
      {{Reading(0, 100), Reading(1, uint16_t(kScaledError))},
       "T,10.0,,reading.ch2: measuring error (-2048)"},
      // Both missing; a comma or a quote in the reasons is quoted.
      {{Reading(0, std::nullopt, "exception 02 (illegal data address)"),
        Reading(1, std::nullopt, "reply from station 2, asked \"1\"")},
       "T,,,\"reading.ch1: exception 02 (illegal data address); reading.ch2: reply from station 2, "
       "asked \"\"1\"\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(WatchCsvRow("T", c.readings), c.row);
}

// A sample not taken while the line is lost: both columns empty, each
// reading missed for the lost line.
TEST(WatchRecordTest, ASampleOfALostLineHasNoValueAndSaysWhy) {
  const std::vector<SettingReading> lost = LineLostReadings();
  ASSERT_EQ(lost.size(), WatchedReadings().size());
  for (const SettingReading& r : lost) {
    EXPECT_FALSE(r.ok()) << r.key();
    EXPECT_EQ(ReadingProblem(r), "line lost") << r.key();
  }
  EXPECT_EQ(WatchCsvRow("T", lost), "T,,,reading.ch1: line lost; reading.ch2: line lost");
}

TEST(WatchRecordTest, TimesAreIsoWithMillisecondsAndTheirOffset) {
  const QDateTime utc(QDate(2026, 12, 31), QTime(9, 54, 3, 123), Qt::UTC);
  EXPECT_EQ(IsoTime(utc), "2026-12-31T09:54:03.123Z");
  EXPECT_EQ(IsoTime(utc.toOffsetFromUtc(3600)), "2026-12-31T10:54:03.123+01:00");
  EXPECT_EQ(IsoTime(utc.toOffsetFromUtc(-5 * 3600 - 1800)), "2026-12-31T04:24:03.123-05:30");
}

}  // namespace
}  // namespace kv27
