// What a backup file may be, against the kinds of file Linux has: a regular
// file of at most 64 KiB, not a FIFO, a folder or a device.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "jobs/BackupFile.h"
#include "tests/jobs/SampleBackup.h"

namespace kv27 {
namespace {

// Only a regular file of at most 64 KiB is read, and the kind is known
// before anything is read: a FIFO would block for ever, a device such as
// /dev/zero would fill memory.
TEST(BackupFile, OnlyASmallRegularFileIsRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto path = [&](const char* name) { return dir.filePath(name); };
  const QByteArray good = BackupJson(SampleBackup());
  const auto write = [&](const char* name, const QByteArray& text) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(text), text.size());
  };
  write("good.json", good);
  // Blanks after the JSON keep it valid: only the size refuses these.
  write("full.json", good + QByteArray(kMaxBackupFileBytes - good.size(), ' '));
  write("over.json", good + QByteArray(kMaxBackupFileBytes - good.size() + 1, ' '));
  ASSERT_EQ(::mkfifo(path("fifo.json").toLocal8Bit().constData(), 0600), 0);
  QDir(dir.path()).mkdir("folder.json");
  struct Case {
    QString path;
    const char* problem;  // part of it; "" when the file is read
  };
  const Case cases[] = {
      {path("good.json"), ""},
      {path("full.json"), ""},
      {path("over.json"), "a backup file is at most 64 KiB"},
      {path("fifo.json"), "it is a FIFO"},
      {path("folder.json"), "it is a folder"},
      {"/dev/zero", "it is a device"},
      {path("missing.json"), "No such file"},
  };
  for (const Case& c : cases) {
    const Result<QByteArray> t = ReadBackupText(c.path);
    if (*c.problem == '\0') {
      ASSERT_TRUE(t) << c.path.toStdString() << ": " << t.text();
      EXPECT_TRUE(ParseBackup(*t).ok()) << c.path.toStdString();
    } else {
      EXPECT_FALSE(t) << c.path.toStdString();
      EXPECT_NE(t.text().find(c.problem), std::string::npos) << t.text();
    }
  }
}

}  // namespace
}  // namespace kv27
