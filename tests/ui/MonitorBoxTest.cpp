// The monitor box on its own, on a bare text box: entries and their line
// breaks, the timestamps, the frames logged only while allowed, CLR, and
// the save, whole or not at all.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "ui/MonitorBox.h"

using namespace kv27;

namespace {

// Checks the monitor box through the text it leaves in a plain text edit, with no window, port or
// module behind it. Each test gets a fresh edit and box, so it starts with no text, timestamps off
// and frame logging off. Entries go in through Append or the two frame loggers, and the result is
// read back as one string, so the line breaks between entries are checked too.
class MonitorBoxTest : public ::testing::Test {
 protected:
  QPlainTextEdit edit;
  // Declared after the edit it is bound to: members are built in order and destroyed in reverse,
  // so the edit outlives the box.
  MonitorBox box{edit};
};

struct EntryCase {
  const char* text;
  const char* shown;
};

TEST_F(MonitorBoxTest, AnEntryEndsWithOneLineBreakAndEachCrLfInItIsOne) {
  const EntryCase cases[] = {
      {"检测完成!", "检测完成!\n"},
      {"发送: \r\n01 03 00 28 00 01 04 02", "发送: \n01 03 00 28 00 01 04 02\n"},
      {"a\r\n\r\nb", "a\n\nb\n"},
      {"", "\n"},
  };
  for (const EntryCase& c : cases) {
    // Text() returns the whole box, so the previous case has to go first.
    edit.clear();
    box.Append(QString::fromUtf8(c.text));
    EXPECT_EQ(box.Text().toStdString(), c.shown) << c.text;
  }
}

TEST_F(MonitorBoxTest, TimestampsStampEachEntryOnceWithTheClockGiven) {
  int ms = 0;
  // The clock reads ms by reference, so each later assignment to ms moves the time of the next
  // stamp.
  box.SetWallClock([&] { return QTime(8, 30).addMSecs(ms); });
  box.Append(QStringLiteral("before"));
  box.SetTimestamps(true);
  ms = 1250;
  box.Append(QStringLiteral("one\r\ntwo"));
  // 61001 ms is 1 min 1 s 1 ms, so 08:30 becomes 08:31:01.001.
  ms = 61001;
  box.Append(QStringLiteral("three"));
  box.SetTimestamps(false);
  box.Append(QStringLiteral("after"));
  EXPECT_FALSE(box.Timestamps());
  EXPECT_EQ(box.Text().toStdString(), "before\n08:30:01.250 one\ntwo\n08:31:01.001 three\nafter\n");
}

TEST_F(MonitorBoxTest, FramesAreLoggedOnlyWhileAllowed) {
  const ByteFrame frame = {0x01, 0x03, 0x02, 0x00, 0x7B, 0xF8, 0x67};
  box.LogSent(frame);
  box.LogReceived(frame);
  EXPECT_FALSE(box.AllowMonitor());
  EXPECT_EQ(box.Text(), QString());

  box.SetAllowMonitor(true);
  box.LogSent(frame);
  box.LogReceived(frame);
  box.SetAllowMonitor(false);
  box.LogSent(frame);
  EXPECT_EQ(box.Text().toStdString(),
            "发送: \n01 03 02 00 7B F8 67\n"
            "接收: \n01 03 02 00 7B F8 67\n");
}

TEST_F(MonitorBoxTest, ClrLeavesOneSpaceAndTheNextEntryFollowsIt) {
  box.Append(QStringLiteral("old"));
  box.Clear();
  EXPECT_EQ(box.Text(), QStringLiteral(" "));
  // The space left by Clear has no line break after it, so this entry continues the same line.
  box.Append(QStringLiteral("new"));
  EXPECT_EQ(box.Text(), QStringLiteral(" new\n"));
}

TEST_F(MonitorBoxTest, SaveWritesTheTextAsItStandsInUtf8) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  box.Append(QStringLiteral("接收: \r\n01 03"));
  // What the operator typed into the box is saved with the rest.
  edit.appendPlainText(QStringLiteral("备注 COM3"));
  const QString path = dir.filePath(QStringLiteral("record.txt"));
  ASSERT_TRUE(box.Save(path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), box.Text().toUtf8());
  // The logged entry ends with a line break and appendPlainText starts a new paragraph, hence the
  // blank line; the typed text gets no break at its end.
  EXPECT_EQ(box.Text(), QStringLiteral("接收: \n01 03\n\n备注 COM3"));
}

TEST_F(MonitorBoxTest, ASaveThatFailsSaysWhyAndLeavesWhatWasThere) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  box.Append(QStringLiteral("new record"));
  // A folder where the file should be, and a folder that is not there.
  const QString folder = dir.filePath(QStringLiteral("folder"));
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile kept(dir.filePath(QStringLiteral("folder/kept.txt")));
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write("earlier");
  // Closing flushes the bytes and lets the same QFile be reopened for reading below.
  kept.close();
  for (const QString& path : {folder, dir.filePath(QStringLiteral("nowhere/record.txt"))}) {
    const Result<void> saved = box.Save(path);
    EXPECT_FALSE(saved) << path.toStdString();
    EXPECT_FALSE(saved.text().empty()) << path.toStdString();
  }
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("earlier"));
  // A failed save must not create the missing folder either.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
}

TEST_F(MonitorBoxTest, TheSuggestedFileIsInTheHomeFolderNamedByItsTime) {
  const QDateTime at(QDate(2026, 12, 31), QTime(9, 5, 2));
  EXPECT_EQ(MonitorBox::SuggestedPath(at), QDir::home().filePath("kv27-20261231-090502.txt"));
}

}  // namespace
