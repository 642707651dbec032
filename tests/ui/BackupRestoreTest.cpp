// The window's backup and restore tools against the simulated module in
// virtual time: the round trip, the default ticks, a broken file refused
// with nothing written, and failures said in the tool's own window.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

#include "testing/FileSizeLimit.h"
#include "tests/support/LatinSentence.h"
#include "tests/support/ToolHostFixture.h"
#include "ui/BackupDialog.h"
#include "ui/Language.h"
#include "ui/RestoreDialog.h"

namespace kv27 {
namespace {

using Restore = RestoreDialog;

// Drives both tools as an operator would. The file name that a tool will ask for is put into
// host.messages first, then the tool is started and the helper waits until it has left its reading
// state. The helpers hand back plain pointers that the caller owns, so the tests put them into a
// unique_ptr.
class BackupRestoreTest : public ToolTest {
 protected:
  // Backs the module up through the tool into `path`.
  BackupDialog* Backup(const QString& path) {
    // Must be set before the start: StartBackup asks for the name while it starts, and an empty
    // name counts as declined.
    host.messages.saveFileName = path;
    BackupDialog* dialog = StartBackup(host, nullptr);
    EXPECT_NE(dialog, nullptr);
    // EXPECT_NE notes the failure and goes on, so the null has to be caught here before the wait
    // uses it.
    if (!dialog) return nullptr;
    // Any outcome but kReading ends the wait, a failed read or a failed file too, so the caller
    // has to check which one it got.
    EXPECT_TRUE(Until([&] { return dialog->outcome() != BackupDialog::Outcome::kReading; }));
    return dialog;
  }
  // Opens `path` in the restore tool and waits for the module's values.
  Restore* OpenRestore(const QString& path) {
    host.messages.openFileName = path;
    Restore* dialog = StartRestore(host, nullptr);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return nullptr;
    // A refused file ends this wait as well as a ready table does; a test that needs the values
    // asserts kReady itself.
    EXPECT_TRUE(Until([&] { return dialog->state() != Restore::State::kReading; }));
    return dialog;
  }
  // A failed ASSERT leaves this helper but not the test that called it. kWritten means that the
  // run is over, not that the module took the values: a silent module leads there too, and the
  // result column tells how a row fared.
  void ClickWrite(Restore* dialog) {
    ASSERT_TRUE(dialog->writeButton()->isEnabled());
    QTest::mouseClick(dialog->writeButton(), Qt::LeftButton);
    EXPECT_TRUE(Until([&] { return dialog->state() == Restore::State::kWritten; }));
  }
  // The keys come in the order of KeptSettings, not in the order of ticking, so an expected list
  // has to follow that order: upper-limit.ch1 before offset.ch2 before input-type.ch2.
  std::vector<std::string> TickedKeys(Restore* dialog) {
    std::vector<std::string> keys;
    for (const SettingRef& ref : KeptSettings()) {
      const std::string key = SettingKey(*ref.row, ref.channel);
      const int row = dialog->RowOf(key);
      EXPECT_GE(row, 0) << key;
      // A setting without a row has already failed the test above; the guard keeps row -1 out of
      // Ticked.
      if (row >= 0 && dialog->Ticked(row)) keys.push_back(key);
    }
    return keys;
  }
  // The module's settings in a file, both upper limits changed (10 and 20),
  // opened in the restore tool.
  Restore* OpenWithBothUpperLimitsChanged() {
    StartWithModule();
    kv27::Backup file = ModuleNow();
    // These are the integers the module holds, not the decimals shown: after a write, 10 is found
    // again in channel(0).upper. Both have to differ from what the module starts with, or their
    // rows would not be ticked.
    SetIn(file, "upper-limit.ch1", 10);
    SetIn(file, "upper-limit.ch2", 20);
    const QString path = Path("f.json");
    EXPECT_TRUE(SaveBackupFile(path, file).ok());
    return OpenRestore(path);
  }
  // `text` written to a file and opened in the restore tool.
  Restore* OpenText(const std::string& text) {
    // Returns without waiting, as a broken file is refused while the tool starts, before it asks
    // the module anything.
    const QString path = Path("broken.json");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::fromStdString(text));
    // QFile buffers what it is given; without the close the tool could open a file that is still
    // empty.
    f.close();
    host.messages.openFileName = path;
    return StartRestore(host, nullptr);
  }
  // `text` with the first `from` in it replaced by `to`.
  static std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // A text that is not found fails the test and comes back unchanged, so a case built from it
    // would be a good file and not a broken one.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }
  // The key must have a row and the cell an item. A refused file leaves a table without rows, so
  // this is for a restore that is ready or written.
  QString Cell(Restore* dialog, const std::string& key, int column) {
    return dialog->table()->item(dialog->RowOf(key), column)->text();
  }
};

TEST_F(BackupRestoreTest, BackupThenChangeThenRestoreGivesTheFileBack) {
  StartWithModule();
  // Values on both channels, two of them negative, so that a lost sign or swapped channels would
  // show up in the file.
  model.channel(0).upper = 1234;
  model.channel(1).lower = -56;
  model.channel(1).offset = -7;
  model.channel(1).inputType = 6;
  const QString path = Path("module.json");
  std::unique_ptr<BackupDialog> backup(Backup(path));
  ASSERT_EQ(backup->outcome(), BackupDialog::Outcome::kWritten)
      << backup->StatusText().toStdString();
  EXPECT_EQ(host.messages.askedSaveFileName.size(), 1u);
  // The file kv27ctl restore reads, holding the module's values.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const Result<kv27::Backup> parsed = ParseBackup(file.readAll());
  ASSERT_TRUE(parsed) << parsed.text();
  EXPECT_EQ(parsed->hardwareId, model.HardwareId());
  EXPECT_EQ(parsed->address, 1);
  EXPECT_EQ(parsed->port, "COM1 (/dev/ttyUSB0)");
  const kv27::Backup before = ModuleNow();
  // Goes through the settings the module has now and looks them up in the file by key, so the ones
  // left at their defaults are compared too, not just the four set above.
  for (const BackupSetting& s : before.settings) {
    const std::string key = SettingKey(*s.ref.row, s.ref.channel);
    EXPECT_EQ(ValueIn(*parsed, key), s.logical) << key;
  }
  // Gives the tool a few milliseconds to let go of its session after the outcome shows.
  runtime.Advance(10);
  EXPECT_EQ(host.live, 0) << "the session is held only while the tool works";

  // Another module, or this one changed: three settings differ.
  model.channel(0).upper = 999;
  model.channel(1).inputType = 2;
  // Three settings are changed, but the lower limit of channel 2 stays at -56 as in the file. Its
  // row must therefore stay unticked although it was set before the backup.
  model.channel(1).offset = 12;
  std::unique_ptr<Restore> restore(OpenRestore(path));
  ASSERT_EQ(restore->state(), Restore::State::kReady) << restore->StatusText().toStdString();
  EXPECT_EQ(TickedKeys(restore.get()),
            (std::vector<std::string>{"upper-limit.ch1", "offset.ch2", "input-type.ch2"}));
  // The limits are held in tenths: 1234 in the file shows as 123.4, and 999 in the module as 99.9.
  EXPECT_EQ(Cell(restore.get(), "upper-limit.ch1", Restore::kFileColumn), "123.4");
  EXPECT_EQ(Cell(restore.get(), "upper-limit.ch1", Restore::kModuleColumn), "99.9");
  EXPECT_EQ(Cell(restore.get(), "input-type.ch2", Restore::kFileColumn), "6 (0~20mA)");
  runtime.Advance(10);
  // The port is free while the operator looks at the table.
  EXPECT_EQ(host.live, 0);

  // Counted as a difference, three ticked rows giving three writes. The read-backs are not writes
  // and do not add to it.
  const size_t writesBefore = WritesHeard();
  ClickWrite(restore.get());
  EXPECT_EQ(WritesHeard() - writesBefore, 3u) << "only the ticked rows are written";
  for (const char* key : {"upper-limit.ch1", "offset.ch2", "input-type.ch2"}) {
    EXPECT_EQ(Cell(restore.get(), key, Restore::kResultColumn), "已写入，回读一致") << key;
    // A row that went well loses its tick, so another click would not write it again.
    EXPECT_FALSE(restore->Ticked(restore->RowOf(key))) << key;
  }
  // The column now holds the value read back, no longer the 99.9 found when the file was opened.
  EXPECT_EQ(Cell(restore.get(), "upper-limit.ch1", Restore::kModuleColumn), "123.4");
  const kv27::Backup after = ModuleNow();
  // The whole module is compared with the file, which also shows that the write disturbed no
  // setting that was unticked.
  for (const BackupSetting& s : after.settings) {
    const std::string key = SettingKey(*s.ref.row, s.ref.channel);
    EXPECT_EQ(s.logical, ValueIn(*parsed, key)) << key;
  }
  runtime.Advance(10);
  EXPECT_EQ(host.live, 0);
}

TEST_F(BackupRestoreTest, DifferingRowsAreTickedButNotTheLineSettings) {
  StartWithModule();
  kv27::Backup file = ModuleNow();
  // Taken relative to the module's own value, so it differs whatever that value is.
  SetIn(file, "lower-limit.ch2", ValueIn(file, "lower-limit.ch2") + 5);
  // These four differ from the module as well, but writing them would move it to another address
  // or line setting than the tool is using. Hence they are marked as different and left for the
  // operator to tick.
  SetIn(file, "address", 5);
  SetIn(file, "rate", 3);       // 2400 bit/s
  SetIn(file, "stop-bits", 2);  // 2.0
  SetIn(file, "parity", 1);     // odd
  const QString path = Path("other.json");
  ASSERT_TRUE(SaveBackupFile(path, file).ok());
  std::unique_ptr<Restore> restore(OpenRestore(path));
  ASSERT_EQ(restore->state(), Restore::State::kReady);
  EXPECT_EQ(TickedKeys(restore.get()), std::vector<std::string>{"lower-limit.ch2"});
  for (const char* key : {"address", "rate", "stop-bits", "parity"}) {
    EXPECT_EQ(Cell(restore.get(), key, Restore::kResultColumn), "不同 (通信设置，需要时请勾选)")
        << key;
  }
  EXPECT_EQ(Cell(restore.get(), "upper-limit.ch1", Restore::kResultColumn), "相同");

  // The operator ticks parity on purpose: it is written and read back, and
  // in force only after a restart; the module still answers as before.
  restore->SetTicked(restore->RowOf("parity"), true);
  ClickWrite(restore.get());
  // The write lands in the pending settings, while the active ones still decide how the module
  // talks. That is why the read-back, still without parity, gets its answer.
  EXPECT_EQ(model.PendingLine().parity, Parity::kOdd);
  EXPECT_EQ(model.ActiveLine().parity, Parity::kNone);
  EXPECT_EQ(Cell(restore.get(), "parity", Restore::kResultColumn),
            "已写入，回读一致；模块重启后生效");
  EXPECT_TRUE(restore->StatusText().contains("模块重启后才生效"));
  // This row was ticked from the start, so the same click wrote it along with parity.
  EXPECT_EQ(ValueIn(ModuleNow(), "lower-limit.ch2"), ValueIn(file, "lower-limit.ch2"));
  // Left unticked, the rate keeps its code 5; the file's 3 was not written.
  EXPECT_EQ(ValueIn(ModuleNow(), "rate"), 5);
}

TEST_F(BackupRestoreTest, ABrokenFileIsRefusedWithItsLineAndNothingIsWritten) {
  StartWithModule();
  // The module's own backup, a file that would be accepted, so a case is refused for the one thing
  // changed in it.
  const std::string good = BackupJson(ModuleNow()).toStdString();
  const auto replaced = [&](const std::string& from, const std::string& to) {
    return Replaced(good, from, to);
  };
  const auto lineOf = [&](const std::string& needle) {
    return 1 +
           int(std::count(good.begin(), good.begin() + std::ptrdiff_t(good.find(needle)), '\n'));
  };
  struct Case {
    std::string text;
    int line;
    const char* problem;
  };
  // A line of 0 means that the line is not checked. The replacements for offset and rate stay on
  // their line, so the number worked out from `good` still holds. The doubled offset brings a line
  // break of its own and is refused at its second place, hence the + 1.
  const Case cases[] = {
      {good.substr(0, good.size() / 2), 0, "不是有效的 JSON"},
      {replaced("\"offset.ch1\": \"0\"", "\"offset.ch1\": \"300\""), lineOf("\"offset.ch1\""),
       "超出范围"},
      {replaced("\"rate\"", "\"speed\""), lineOf("\"rate\""), "未知的设置 “speed”"},
      // Blanks keep it valid JSON: only its size refuses it.
      {good + std::string(70 * 1024, ' '), 0, "备份文件最大 64 KiB"},
      {replaced("\"offset.ch1\": \"0\"", "\"offset.ch1\": \"0\",\n        \"offset.ch1\": \"5\""),
       lineOf("\"offset.ch1\"") + 1, "“offset.ch1” 出现了两次"},
  };
  const size_t requestsBefore = line->Requests().size();
  for (const Case& c : cases) {
    std::unique_ptr<Restore> restore(OpenText(c.text));
    ASSERT_NE(restore, nullptr);
    // Long enough for a request to go out if the tool had queued one; the counts after the loop
    // would show it.
    runtime.Advance(5000);
    EXPECT_EQ(restore->state(), Restore::State::kRefused) << c.problem;
    const QString status = restore->StatusText();
    EXPECT_TRUE(status.contains(QString::fromUtf8(c.problem))) << status.toStdString();
    if (c.line > 0) {
      EXPECT_TRUE(status.contains(QStringLiteral("第 %1 行").arg(c.line))) << status.toStdString();
    }
    EXPECT_TRUE(status.contains("没有写入任何内容")) << status.toStdString();
    EXPECT_EQ(restore->table()->rowCount(), 0);
    EXPECT_FALSE(restore->writeButton()->isEnabled());
    // Goes round the disabled button: the call itself must write nothing after a refusal.
    restore->WriteTicked();
    runtime.Advance(5000);
  }
  // Not one 06 frame, not even a read: the module was left alone.
  EXPECT_EQ(WritesHeard(), 0u);
  EXPECT_EQ(line->Requests().size(), requestsBefore);
  // begun counts the sessions ever taken, so 0 says more than that none is held now.
  EXPECT_EQ(host.begun, 0) << "the tool took no session";
}

// A file refused by the parser is said in the window's language, each
// refusal from its kind and values: no Latin sentence after "文件被拒绝
// (第 N 行):", at the line the parser names; in English, kv27ctl's words.
TEST_F(BackupRestoreTest, EveryRefusalOfTheFileIsSaidInChinese) {
  ASSERT_TRUE(UseLanguage(Language::kChinese));
  StartWithModule();
  const std::string good = BackupJson(ModuleNow()).toStdString();
  // `good` with the value of setting `key` (its JSON, quotes and all)
  // replaced by `json`, or the setting left out when `json` is empty.
  const auto withValue = [&](const std::string& key, const std::string& json) {
    std::string t = good;
    const std::string start = "\"" + key + "\": ";
    const size_t at = t.find(start);
    EXPECT_NE(at, std::string::npos) << key;
    if (at == std::string::npos) return t;
    // For \"offset.ch1\": \"0\" the key part is 14 characters long, so valueAt is the opening
    // quote, and the search from one further finds the closing one. The span is \"0\", 3
    // characters. It works for values in quotes that hold no quote themselves.
    const size_t valueAt = at + start.size();
    const size_t end = t.find('"', valueAt + 1) + 1;
    if (json.empty()) {
      const size_t next = t.find_first_not_of(" \n", end);
      // The comma behind the entry goes with it. If it stayed, the text would be refused as no
      // JSON and not for the missing setting.
      t.erase(at, (t[next] == ',' ? next + 1 : end) - at);
    } else {
      // The text put in may hold more than a value: \"0\", \"reading.ch1\": \"1.0\" adds a whole
      // second entry behind the first.
      t.replace(valueAt, end - valueAt, json);
    }
    return t;
  };
  const auto replaced = [&](const std::string& from, const std::string& to) {
    return Replaced(good, from, to);
  };
  struct Case {
    std::string text;
    BackupRefusal::Kind kind;
    const char* shown;  // a part of what the window says
  };
  using K = BackupRefusal::Kind;
  // Every case must break one thing and leave the rest as the parser needs it to get that far. For
  // the hardware ID the text before the number is replaced, so the old number ends up under the
  // field \"was\", the JSON stays whole, and 70000 is refused for being above 65535.
  const Case cases[] = {
      {good.substr(0, good.size() / 2), K::kNotJson, "不是有效的 JSON: "},
      {"{\"version\": \"1.1\", ", K::kNotJson, "不是有效的 JSON: "},
      {"[1, 2]", K::kNotAnObject, "不是备份文件"},
      {withValue("offset.ch1", "\"0\",\n        \"offset.ch1\": \"5\""), K::kGivenTwice,
       "“offset.ch1” 出现了两次 (第 "},
      {replaced("\"time\"", "\"when\""), K::kFieldMissing, "缺少字段 “time”"},
      {withValue("version", "11"), K::kNotAText, "“version” 必须是文本"},
      {replaced("\"hardware-id\": ", "\"hardware-id\": 70000, \"was\": "), K::kBadHardwareId,
       "0 至 65535 的整数"},
      {"{\"version\": \"1.1\", \"time\": \"t\", \"hardware-id\": 1, \"settings\": 5}",
       K::kSettingsNotAnObject, "“settings” 必须是对象"},
      {replaced("\"rate\"", "\"speed\""), K::kUnknownSetting, "未知的设置 “speed”"},
      {withValue("offset.ch1", "\"0\", \"reading.ch1\": \"1.0\""), K::kNotKept,
       "“reading.ch1” 不是备份保存的设置"},
      {withValue("offset.ch1", "[0]"), K::kNotAValue, "“offset.ch1” 必须是一个值"},
      {withValue("offset.ch1", "\"300\""), K::kBadValue, "300 超出范围 (-128 至 127)"},
      {withValue("upper-limit.ch1", "\"1.25\""), K::kBadValue, "“1.25”: 最多一位小数"},
      {withValue("offset.ch1", "\"1.5\""), K::kBadValue, "“1.5”: 只能是整数"},
      {withValue("upper-limit.ch1", "\"much\""), K::kBadValue, "“much” 不是数字"},
      {withValue("rate", "\"fast\""), K::kBadValue, "“fast” 不是代码"},
      {withValue("rate", "\"99\""), K::kBadValue, "代码 99 超出范围 (0 至 "},
      {withValue("offset.ch1", ""), K::kSettingMissing, "缺少设置 “"},
  };
  for (const Case& c : cases) {
    // The parser is asked directly first. It gives the kind, which the window does not show, and
    // the line that the window must name, so no line has to be worked out here.
    const BackupCheck check = CheckBackup(QByteArray::fromStdString(c.text));
    ASSERT_FALSE(check.backup) << c.shown;
    EXPECT_EQ(check.refusal.kind, c.kind) << c.shown << ": " << BackupRefusalText(check.refusal);
    std::unique_ptr<Restore> restore(OpenText(c.text));
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->state(), Restore::State::kRefused) << c.shown;
    const QString status = restore->StatusText();
    const QString head = QStringLiteral("文件被拒绝 (第 %1 行): ").arg(check.refusal.line);
    EXPECT_TRUE(status.startsWith(head)) << status.toStdString();
    EXPECT_TRUE(status.contains(QString::fromUtf8(c.shown))) << status.toStdString();
    EXPECT_FALSE(HasLatinSentence(status)) << status.toStdString();
    // In English the window says what kv27ctl says, from the same values.
    ASSERT_TRUE(UseLanguage(Language::kEnglish));
    // The same window is asked again without opening the file anew, so its text must be made from
    // the refusal it kept and not from a sentence stored in Chinese.
    const QString english = restore->StatusText();
    EXPECT_TRUE(HasLatinSentence(english)) << english.toStdString();
    // A character from U+4E00 to U+9FFF, the main block of Chinese characters, would be a piece
    // left untranslated.
    EXPECT_FALSE(english.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))))
        << english.toStdString();
    // The next case checks its text in Chinese first.
    ASSERT_TRUE(UseLanguage(Language::kChinese));
  }
  EXPECT_EQ(WritesHeard(), 0u);
}

// A file that cannot be read at all is said in the window's language too:
// what it is, or why the system would not give it; in English, kv27ctl's
// words.
TEST_F(BackupRestoreTest, AFileThatCannotBeReadIsSaidInChinese) {
  ASSERT_TRUE(UseLanguage(Language::kChinese));
  StartWithModule();
  // A folder with the name of a backup file: the ending must not be enough to have it taken for
  // one.
  QDir(Path("")).mkdir("folder.json");
  {
    // The block closes the file, so all its bytes are on the disk before a reader looks at its
    // size.
    QFile big(Path("big.json"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 65536 + 10 = 65546 bytes, the number that the expected messages name.
    ASSERT_EQ(big.write(QByteArray(kMaxBackupFileBytes + 10, ' ')), kMaxBackupFileBytes + 10);
  }
  struct Case {
    QString path;
    BackupReadRefusal::Kind kind;
    const char* shown;    // a part of what the window says
    const char* english;  // a part of what kv27ctl says
  };
  using K = BackupReadRefusal::Kind;
  const Case cases[] = {
      {Path("missing.json"), K::kAbsent, "文件不存在", "No such file"},
      {Path("folder.json"), K::kNotAFile, "是文件夹, 不是文件", "a folder, not a file"},
      {"/dev/null", K::kNotAFile, "是设备, 不是文件", "a device, not a file"},
      {Path("big.json"), K::kTooLarge, "文件有 65546 字节，备份文件最大 64 KiB",
       "it holds 65546 bytes; a backup file is at most 64 KiB"},
  };
  for (const Case& c : cases) {
    // The two readers are asked before the window: this one gives the kind of refusal,
    // ReadBackupText the English words. The window is then held against both languages.
    const BackupText read = ReadBackupFile(c.path);
    ASSERT_FALSE(read.text) << c.shown;
    EXPECT_EQ(read.refusal.kind, c.kind) << c.shown;
    const Result<QByteArray> said = ReadBackupText(c.path);
    ASSERT_FALSE(said);
    EXPECT_NE(said.text().find(c.english), std::string::npos) << said.text();
    host.messages.openFileName = c.path;
    std::unique_ptr<Restore> restore(StartRestore(host, nullptr));
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->state(), Restore::State::kRefused) << c.shown;
    const QString status = restore->StatusText();
    EXPECT_TRUE(status.startsWith(QStringLiteral("无法读取文件: "))) << status.toStdString();
    EXPECT_TRUE(status.contains(QString::fromUtf8(c.shown))) << status.toStdString();
    EXPECT_FALSE(HasLatinSentence(status)) << status.toStdString();
    ASSERT_TRUE(UseLanguage(Language::kEnglish));
    EXPECT_TRUE(restore->StatusText().contains(QString::fromUtf8(c.english)))
        << restore->StatusText().toStdString();
    ASSERT_TRUE(UseLanguage(Language::kChinese));
  }
  EXPECT_EQ(WritesHeard(), 0u);
}

TEST_F(BackupRestoreTest, AModuleThatStopsAnsweringIsSaidPerSettingAndNoFileIsWritten) {
  StartWithModule();
  const QString path = Path("kept.json");
  // The tool knows this path before it reads the module. Opening the file for writing at that
  // point would already have emptied it, and the check at the end would see that.
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("an earlier backup\n");
  old.close();
  // Set after the module is connected and before the backup starts, so its reads run into their
  // timeouts.
  model.faults().silent = true;
  std::unique_ptr<BackupDialog> backup(Backup(path));
  ASSERT_EQ(backup->outcome(), BackupDialog::Outcome::kReadFailed);
  // Every setting was tried and each one is named with what went wrong.
  const QStringList details = backup->DetailsText().split('\n');
  // One line per read in BackupReads: a first timeout does not end the run.
  EXPECT_EQ(details.size(), qsizetype(BackupReads().size()));
  EXPECT_TRUE(details.front().contains("upper-limit.ch1")) << details.front().toStdString();
  EXPECT_TRUE(details.front().contains("超时")) << details.front().toStdString();
  EXPECT_TRUE(backup->StatusText().contains("没有写入备份文件"));
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "an earlier backup\n") << "an existing file stays as it was";
  runtime.Advance(10);
  EXPECT_EQ(host.live, 0);
}

// A code outside its list is no setting: the backup names it with the code
// and writes no file.
TEST_F(BackupRestoreTest, ACodeOutsideItsListIsNamedAndNoFileIsWritten) {
  StartWithModule();
  // Put straight into the model, so the module reports it like a stored value, with no write that
  // it could turn down.
  model.channel(1).inputType = 200;
  const QString path = Path("flagged.json");
  std::unique_ptr<BackupDialog> backup(Backup(path));
  ASSERT_EQ(backup->outcome(), BackupDialog::Outcome::kReadFailed);
  const QString details = backup->DetailsText();
  EXPECT_TRUE(details.contains("input-type.ch2")) << details.toStdString();
  EXPECT_TRUE(details.contains("未知代码 200")) << details.toStdString();
  // No line break means a single line, so the other settings were read well and the one bad code
  // was enough to keep the file from being written.
  EXPECT_EQ(details.count('\n'), 0) << "only that setting failed";
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(BackupRestoreTest, AFullDiskIsSaidAndTheEarlierBackupStaysWhole) {
  StartWithModule();
  const QString path = Path("kept.json");
  const QByteArray earlier("an earlier backup\n");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write(earlier) == earlier.size());
  }
  // Declared outside the block so that the dialog can be looked at after the limit is gone; the
  // limit is there for the backup alone.
  std::unique_ptr<BackupDialog> backup;
  {
    // The earlier file is 18 bytes long. A backup needs more than that, so its writing starts and
    // then fails partway.
    FileSizeLimit full(rlim_t(earlier.size()));  // the disk fills past the earlier file's size
    ASSERT_TRUE(full.ok());
    backup.reset(Backup(path));
  }
  // kFileFailed and not kReadFailed: the module answered, and it was the file that went wrong.
  ASSERT_EQ(backup->outcome(), BackupDialog::Outcome::kFileFailed);
  EXPECT_TRUE(backup->StatusText().startsWith("无法写入备份文件: "))
      << backup->StatusText().toStdString();
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  // The earlier bytes are all there, so the new text cannot have been written over the old file
  // before it was complete.
  EXPECT_EQ(old.readAll(), earlier);
  runtime.Advance(10);
  EXPECT_EQ(host.live, 0);
}

TEST_F(BackupRestoreTest, WritesThatFailAreShownPerRowAndTheOthersGoOn) {
  std::unique_ptr<Restore> restore(OpenWithBothUpperLimitsChanged());
  ASSERT_TRUE(restore && restore->state() == Restore::State::kReady);
  // The module falls silent after its values were read, so the table is ready and it is the writes
  // that fail.
  model.faults().silent = true;
  ClickWrite(restore.get());
  // Both rows carry the failure: the second was tried although the first got no answer.
  for (const char* key : {"upper-limit.ch1", "upper-limit.ch2"}) {
    EXPECT_TRUE(Cell(restore.get(), key, Restore::kResultColumn).startsWith("模块未接受写入"))
        << key;
    EXPECT_TRUE(restore->Ticked(restore->RowOf(key))) << "still ticked, to try again";
  }
  EXPECT_TRUE(restore->StatusText().contains("有 2 项写入失败"));
  // The module answers again: 写入 again writes what is still ticked.
  model.faults().silent = false;
  // No row is ticked by hand in between; the ticks left from the failed run decide what is
  // written.
  ClickWrite(restore.get());
  EXPECT_EQ(model.channel(0).upper, 10);
  EXPECT_EQ(model.channel(1).upper, 20);
}

// A restore that fails is said in the window's language: a value the
// module does not keep, then writes it does not answer.
TEST_F(BackupRestoreTest, FailedWritesAreSaidInChinese) {
  ASSERT_TRUE(UseLanguage(Language::kChinese));
  std::unique_ptr<Restore> restore(OpenWithBothUpperLimitsChanged());
  ASSERT_TRUE(restore && restore->state() == Restore::State::kReady);
  // The register one after the first upper limit belongs to channel 2. The module answers a write
  // to it without keeping the value, so the read-back differs there while channel 1 is written
  // well.
  model.faults().unkeptRegister = uint16_t(kRegUpperLimit + 1);
  ClickWrite(restore.get());
  const QString unkept = Cell(restore.get(), "upper-limit.ch2", Restore::kResultColumn);
  EXPECT_TRUE(unkept.startsWith("回读值为 ")) << unkept.toStdString();
  // Kept now, because the next write replaces both texts.
  std::vector<QString> shown{unkept, restore->StatusText()};
  model.faults().silent = true;
  // Channel 1 was written and has lost its tick, so this run is about channel 2. Its result
  // changes from a wrong read-back to a write without an answer.
  ClickWrite(restore.get());
  const QString unanswered = Cell(restore.get(), "upper-limit.ch2", Restore::kResultColumn);
  EXPECT_TRUE(unanswered.startsWith("模块未接受写入: 超时")) << unanswered.toStdString();
  shown.push_back(unanswered);
  shown.push_back(restore->StatusText());
  for (const QString& text : shown) EXPECT_FALSE(HasLatinSentence(text)) << text.toStdString();
}

TEST_F(BackupRestoreTest, WithoutAnOpenPortTheToolsSaySoAndAskNothing) {
  // The module was not started here, so the host has no open port. Both tools must find that out
  // before they ask for a file or take a session.
  EXPECT_EQ(StartBackup(host, nullptr), nullptr);
  EXPECT_EQ(StartRestore(host, nullptr), nullptr);
  ASSERT_EQ(host.messages.shown.size(), 2u);
  EXPECT_TRUE(host.messages.shown[0].text.contains("没有打开的串口"));
  EXPECT_TRUE(host.messages.askedSaveFileName.empty());
  EXPECT_TRUE(host.messages.askedOpenFileName.empty());
  EXPECT_EQ(host.begun, 0);
}

TEST_F(BackupRestoreTest, WhileAnotherToolWorksTheBackupSaysSoBeforeAskingForAFile) {
  StartWithModule();
  // Holds the port as another tool would, until the reset further down.
  std::unique_ptr<ToolSession> other = host.BeginToolWork();
  ASSERT_NE(other, nullptr);
  host.messages.saveFileName = Path("never.json");
  EXPECT_EQ(StartBackup(host, nullptr), nullptr);
  EXPECT_EQ(host.messages.Texts(), std::vector<QString>{QStringLiteral("another tool is working")});
  // The session is taken before the file name is asked for, so nobody picks a file for a backup
  // that cannot start.
  EXPECT_TRUE(host.messages.askedSaveFileName.empty());
  EXPECT_FALSE(QFile::exists(Path("never.json")));

  // Declined: the port the backup took for it is given back at once.
  other.reset();
  // An empty name stands for the operator closing the file dialog without a choice.
  host.messages.saveFileName.clear();
  EXPECT_EQ(StartBackup(host, nullptr), nullptr);
  // One question in all: the first attempt ended before it came to that.
  EXPECT_EQ(host.messages.askedSaveFileName.size(), 1u);
  // Checked without letting time pass: the session has to be back when StartBackup returns.
  EXPECT_EQ(host.live, 0);
  EXPECT_TRUE(line->Requests().empty());
}

TEST_F(BackupRestoreTest, BackupAndRestoreOfferBackupFilesFirst) {
  StartWithModule();
  // This really writes f.json, which the restore then opens.
  std::unique_ptr<BackupDialog> backup(Backup(Path("f.json")));
  ASSERT_NE(backup, nullptr);
  host.messages.openFileName = Path("f.json");
  std::unique_ptr<Restore> restore(StartRestore(host, nullptr));
  ASSERT_NE(restore, nullptr);
  ASSERT_EQ(host.messages.saveFilters.size(), 1u);
  ASSERT_EQ(host.messages.openFilters.size(), 1u);
  // The same filter in both tools, so a file saved by one is listed by the other.
  EXPECT_EQ(host.messages.saveFilters[0], host.messages.openFilters[0]);
  // In a Qt filter string \";;\" parts the choices, and the first is the one a file dialog starts
  // with.
  EXPECT_TRUE(host.messages.saveFilters[0].startsWith(QStringLiteral("备份文件 (*.json);;")))
      << host.messages.saveFilters[0].toStdString();
}

TEST_F(BackupRestoreTest, ClosingTheRestoreWhileItReadsGivesThePortBack) {
  StartWithModule();
  const QString path = Path("c.json");
  ASSERT_TRUE(SaveBackupFile(path, ModuleNow()).ok());
  host.messages.openFileName = path;
  // Not OpenRestore, which would wait for the reading to end. The pointer is kept plain because
  // the window deletes itself when closed; a unique_ptr would delete it a second time.
  Restore* restore = StartRestore(host, nullptr);
  ASSERT_NE(restore, nullptr);
  // Closed in the middle of its reads: after the first two of its requests.
  runtime.AdvanceUntil([&] { return line->Requests().size() >= 2; }, 10000);
  // Makes sure the close below comes in the middle of the reads, and not after the table was
  // filled or the wait ran out.
  ASSERT_EQ(restore->state(), Restore::State::kReading);
  EXPECT_EQ(host.live, 1);
  restore->close();  // deleted on close
  // Closing merely posts the deletion, and no event loop is running here to carry it out, so it is
  // sent by hand. The pointer must not be used after this.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(host.live, 0);
  const size_t heard = line->Requests().size();
  // Time enough for further reads to go out if the closed window had left some behind; the count
  // of requests must stay as it was.
  runtime.Advance(5000);
  EXPECT_EQ(line->Requests().size(), heard);
  // The request under way at the close must be ended too, or the next tool would find the line
  // taken.
  EXPECT_FALSE(host.master->Busy());
}

TEST_F(BackupRestoreTest, TheRestoreTableSpeaksEnglish) {
  StartWithModule();
  const QString path = Path("e.json");
  ASSERT_TRUE(SaveBackupFile(path, ModuleNow()).ok());
  std::unique_ptr<Restore> restore(OpenRestore(path));
  // The window was opened in Chinese and is switched while it stands there, so title, headings and
  // cells have to be set anew and not just when it is built.
  ASSERT_TRUE(UseLanguage(Language::kEnglish));
  // Lets the change of language reach the open window before its texts are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(restore->windowTitle(), "Restore Module Settings");
  EXPECT_EQ(restore->table()->horizontalHeaderItem(Restore::kModuleColumn)->text(),
            "In the module");
  EXPECT_EQ(Cell(restore.get(), "rate", Restore::kSettingColumn), "Baud rate");
  EXPECT_EQ(Cell(restore.get(), "rate", Restore::kResultColumn), "Same");
  // The way back is checked as well: the result is still equal, and its word must follow the
  // language a second time.
  ASSERT_TRUE(UseLanguage(Language::kChinese));
  QCoreApplication::processEvents();
  EXPECT_EQ(Cell(restore.get(), "rate", Restore::kResultColumn), "相同");
}

}  // namespace
}  // namespace kv27
