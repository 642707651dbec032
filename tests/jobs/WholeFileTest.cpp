// Files the operator names are written whole or not at all, and a failed
// write is never reported as done: a full disk (a file size limit stands in
// for one) and the devices /dev/full and /dev/null.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "jobs/BackupFile.h"
#include "jobs/WholeFile.h"
#include "testing/FileSizeLimit.h"

using namespace kv27;

namespace {

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

QStringList Entries(const QTemporaryDir& dir) {
  return QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
}

TEST(WholeFile, AFullDiskLeavesTheOldFileAsItWasAndSaysWhy) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("kv27.json");
  const QByteArray old(600, 'o');
  ASSERT_TRUE(WriteWholeFile(path, old).ok());
  // Short texts and long ones: a small text stays in a write buffer until
  // the end, a long one meets the limit at once.
  for (const qsizetype size : {qsizetype(1000), qsizetype(100000)}) {
    std::string error;
    {
      FileSizeLimit full(700);
      ASSERT_TRUE(full.ok());
      const Result<void> written = WriteWholeFile(path, QByteArray(size, 'n'));
      ASSERT_FALSE(written) << size;
      EXPECT_EQ(written.problem().code, int(FileFailure::kNotWritten));
      error = written.text();
    }
    EXPECT_TRUE(QString::fromStdString(error).contains("too large", Qt::CaseInsensitive)) << error;
    EXPECT_EQ(Read(path), old) << size;
    EXPECT_EQ(Entries(dir), QStringList{"kv27.json"}) << "a temporary file was left";
  }
}

TEST(WholeFile, ABackupOntoAFullDiskIsRefusedAndTheOldBackupKept) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("module.json");
  Backup backup;
  backup.version = "1";
  backup.time = "2026-12-31T10:00:00.000Z";
  ASSERT_TRUE(SaveBackupFile(path, backup).ok());
  const QByteArray before = Read(path);
  backup.port = std::string(4000, 'p');  // a longer file than the old one
  // The refusal gives the reason, and the kind kv27ctl's exit status needs.
  Result<void> saved;
  {
    FileSizeLimit full(qsizetype(before.size()) + 10);
    ASSERT_TRUE(full.ok());
    saved = SaveBackupFile(path, backup);
  }
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.text().empty());
  EXPECT_EQ(FileFailure(saved.problem().code), FileFailure::kNotWritten);
  EXPECT_EQ(Read(path), before);
}

TEST(WholeFile, ADeviceIsWrittenInPlaceNeverReplaced) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Copies of /dev/full and /dev/null in the test's folder: should the
  // device be replaced after all, the machine's own stay as they are.
  struct Case {
    const char* name;
    dev_t device;
    bool written;
  };
  for (const Case c : {Case{"full", makedev(1, 7), false}, Case{"null", makedev(1, 3), true}}) {
    const std::string device = (dir.filePath(c.name)).toStdString();
    if (::mknod(device.c_str(), S_IFCHR | 0666, c.device) != 0) {
      GTEST_SKIP() << "making a device node needs root here";
    }
    // Directly and through a link, as a user's path may be.
    const QString link = dir.filePath(QString("link-to-") + c.name);
    ASSERT_TRUE(QFile::link(QString::fromStdString(device), link));
    for (const QString& path : {QString::fromStdString(device), link}) {
      const Result<void> written = WriteWholeFile(path, QByteArray(100, 'x'));
      EXPECT_EQ(written.ok(), c.written) << path.toStdString();
      if (!c.written) {
        EXPECT_NE(written.text().find("No space left"), std::string::npos) << written.text();
      }
      struct stat st {};
      ASSERT_EQ(::stat(device.c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode)) << device << " was replaced by a plain file";
      EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
  }
}

}  // namespace
