// The backup file against the simulated module in virtual time: written,
// read back, refused with the line of the problem, assembled from the
// module or not at all, compared with the module.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include "jobs/BackupFile.h"
#include "jobs/WatchRecord.h"
#include "tests/jobs/SampleBackup.h"
#include "tests/support/ClientRig.h"

namespace kv27 {
namespace {

TEST(BackupFile, WhatIsWrittenReadsBackTheSame) {
  const Backup b = SampleBackup();
  const Result<Backup> parsed = ParseBackup(BackupJson(b));
  ASSERT_TRUE(parsed) << parsed.problem().line << ": " << parsed.text();
  ASSERT_EQ(parsed->settings.size(), b.settings.size());
  for (size_t i = 0; i < b.settings.size(); ++i) {
    EXPECT_EQ(parsed->settings[i].ref.row, b.settings[i].ref.row);
    EXPECT_EQ(parsed->settings[i].logical, b.settings[i].logical);
  }
  EXPECT_EQ(parsed->hardwareId, 4660);
  EXPECT_EQ(parsed->time, b.time);
}

TEST(BackupFile, ABrokenFileIsRefusedWithTheLineOfTheProblem) {
  const std::string good = BackupJson(SampleBackup()).toStdString();
  const auto lineOf = [&](const std::string& needle) {
    const size_t at = good.find(needle);
    return 1 + int(std::count(good.begin(), good.begin() + std::ptrdiff_t(at), '\n'));
  };
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string text;
    int line;
    std::string problem;  // the start of it
  };
  const std::string upper = "\"upper-limit.ch1\": \"-3276.8\"";
  const Case cases[] = {
      {good.substr(0, good.size() / 2), 0, "not valid JSON"},
      {replaced(upper, "\"upper-limit.ch1\": \"-3276.9\""), lineOf(upper),
       "upper-limit.ch1: -3276.9 is out of range (-3276.8 to 3276.7)"},
      {replaced(upper, "\"upper-limit.ch1\": \"1.25\""), lineOf(upper),
       "upper-limit.ch1: \"1.25\": takes one decimal at most"},
      // The setting is named once, as the file names it.
      {replaced("\"address\": \"", "\"address\": \"0\", \"x\": \""), lineOf("\"address\": \""),
       "address: 0 is out of range (1 to 247)"},
      {replaced("\"offset.ch1\": \"", "\"offset.ch1\": \"1.5\", \"x\": \""),
       lineOf("\"offset.ch1\""), "offset.ch1: \"1.5\": takes no decimals"},
      // A NUL in a value is shown, and the message goes on after it.
      {replaced(upper, "\"upper-limit.ch1\": \"1\\u00002\""), lineOf(upper),
       "upper-limit.ch1: \"1\\x002\" is not a number"},
      // Qt's parser would keep the second silently: a key given twice is
      // refused at its second line, in the settings and at the top.
      {replaced(upper + ",", upper + ",\n        \"upper-limit.ch1\": \"5.0\","), lineOf(upper) + 1,
       "\"upper-limit.ch1\" is given twice (lines "},
      {replaced(upper + ",", upper + ",\n        \"upper-limit.c\\u0068\u0031\": \"5.0\","),
       lineOf(upper) + 1, "\"upper-limit.ch1\" is given twice"},
      {replaced("\"hardware-id\": 4660", "\"hardware-id\": 4660,\n    \"time\": \"x\""),
       lineOf("\"time\"") + 1, "\"time\" is given twice"},
      // An echoed key stays short.
      {replaced(upper, "\"" + std::string(100000, 'k') + "\": \"1.0\""), lineOf(upper),
       "unknown setting \"" + std::string(80, 'k') + "…\""},
      {replaced(upper, "\"upper-limit.ch9\": \"1.0\""), lineOf(upper),
       "unknown setting \"upper-limit.ch9\""},
      {replaced(upper, "\"reading.ch1\": \"1.0\""), lineOf(upper),
       "\"reading.ch1\" is not a setting a backup keeps"},
      {replaced(upper + ",", ""), lineOf("\"settings\""),
       "the setting \"upper-limit.ch1\" is missing"},
      {replaced("\"hardware-id\": 4660", "\"hardware-id\": \"x\""), lineOf("\"hardware-id\""),
       "\"hardware-id\" must be a whole number"},
      {replaced("\"time\"", "\"when\""), 1, "the field \"time\" is missing"},
      {"[1, 2]", 1, "not a backup"},
  };
  for (const Case& c : cases) {
    const Result<Backup> p = ParseBackup(QByteArray::fromStdString(c.text));
    ASSERT_FALSE(p) << c.problem;
    EXPECT_EQ(p.text().rfind(c.problem, 0), 0u) << p.text();
    if (c.line > 0) {
      EXPECT_EQ(p.problem().line, c.line) << c.problem;
    }
    EXPECT_GT(p.problem().line, 0) << c.problem;
  }
}

// kv27ctl and the window make the file from the same readings the same
// way: every kept setting and the hardware ID, or no file at all.
TEST(BackupFile, AssembledFromTheModuleOrNotAtAll) {
  ClientRig rig;
  rig.bench.model.channel(1).upper = -55;
  Backup header;
  header.tool = "kv27";
  header.version = "1.1";
  header.time =
      IsoTime(QDateTime(QDate(2026, 12, 31), QTime(10, 15, 2, 123), Qt::OffsetFromUTC, 3600));
  header.address = 1;
  auto readings = rig.Read(BackupReads());
  const BackupAssembly whole = AssembleBackup(header, readings);
  ASSERT_TRUE(whole.backup);
  EXPECT_TRUE(whole.failed.empty());
  EXPECT_EQ(whole.backup->hardwareId, rig.bench.model.HardwareId());
  EXPECT_EQ(whole.backup->time, "2026-12-31T10:15:02.123+01:00");
  EXPECT_EQ(whole.backup->tool, "kv27");
  ASSERT_EQ(whole.backup->settings.size(), KeptSettings().size());
  const auto parsed = ParseBackup(BackupJson(*whole.backup));
  ASSERT_TRUE(parsed) << parsed.text();
  for (const BackupSetting& s : parsed->settings) {
    if (SettingKey(*s.ref.row, s.ref.channel) == "upper-limit.ch2") {
      EXPECT_EQ(s.logical, -55);
    }
  }
  readings[3].raw.reset();
  readings[3].result.outcome = MasterOutcome::kTimeout;
  const BackupAssembly part = AssembleBackup(header, readings);
  EXPECT_FALSE(part.backup);
  ASSERT_EQ(part.failed.size(), 1u);
  EXPECT_EQ(part.failed[0].key(), readings[3].key());
}

TEST(BackupFile, SavedWholeOrNotAtAll) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("kv27.json");
  const Result<void> saved = SaveBackupFile(path, SampleBackup());
  ASSERT_TRUE(saved) << saved.text();
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), BackupJson(SampleBackup()));
  // A folder that is not there: refused with the system's reason, and no
  // file and no temporary file left anywhere.
  const QString missing = dir.filePath("nothing/here.json");
  const Result<void> refused = SaveBackupFile(missing, SampleBackup());
  ASSERT_FALSE(refused);
  // The system's words, as a temporary file beside the target meets them
  // ("No such file or directory" on Linux, "Path not found." on Windows).
  QTemporaryFile beside(missing);
  ASSERT_FALSE(beside.open());
  ASSERT_FALSE(beside.errorString().isEmpty());
  EXPECT_NE(refused.text().find(beside.errorString().toStdString()), std::string::npos)
      << refused.text() << " / " << beside.errorString().toStdString();
  EXPECT_EQ(refused.problem().code, int(FileFailure::kNotMade));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList{"kv27.json"});
}

// A list setting whose register holds a code outside its list is no value:
// no backup is made of it, and a restore marks it unread.
TEST(BackupFile, ACodeOutsideItsListIsNeitherBackedUpNorCompared) {
  ClientRig rig;
  rig.bench.model.channel(0).inputType = 200;
  Backup header;
  const BackupAssembly backup = AssembleBackup(header, rig.Read(BackupReads()));
  EXPECT_FALSE(backup.backup);
  ASSERT_EQ(backup.failed.size(), 1u);
  EXPECT_EQ(backup.failed[0].key(), "input-type.ch1");
  const auto module = rig.Read(KeptSettings());
  for (const RestoreItem& item : CompareWithModule(SampleBackup(), module, true)) {
    const bool flagged = SettingKey(*item.ref.row, item.ref.channel) == "input-type.ch1";
    EXPECT_EQ(item.action == RestoreAction::kUnread, flagged);
  }
}

TEST(BackupFile, LineSettingsAreLeftAloneUnlessAskedFor) {
  ClientRig rig;
  const auto module = rig.Read(KeptSettings());
  Backup b;
  for (const SettingReading& r : module)
    b.settings.push_back({r.ref, *LogicalOf(*r.ref.row, *r.raw), 0});
  b.settings[0].logical += 1;     // upper-limit.ch1
  b.settings.back().logical = 2;  // parity even
  for (const bool with : {false, true}) {
    const auto items = CompareWithModule(b, module, with);
    ASSERT_EQ(items.size(), b.settings.size());
    EXPECT_EQ(items.front().action, RestoreAction::kWrite);
    EXPECT_EQ(items.back().action, with ? RestoreAction::kWrite : RestoreAction::kLeftAlone);
    for (size_t i = 1; i + 1 < items.size(); ++i) EXPECT_EQ(items[i].action, RestoreAction::kSame);
  }
  EXPECT_EQ(CompareWithModule(b, {}, true).front().action, RestoreAction::kUnread);
}

}  // namespace
}  // namespace kv27
