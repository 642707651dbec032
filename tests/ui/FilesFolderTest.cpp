// The folder the tools' file dialogs start in: the user's documents folder
// until the operator chooses a file, then that file's folder, kept in the
// settings for the next start, and the documents folder again when it is
// gone.
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ui/FilesFolder.h"

using kv27::FilesFolder;

TEST(FilesFolder, TheUsersDocumentsFolderOfTheSystem) {
#if defined(Q_OS_WIN)
  // Documents, not the folder the program started in.
  EXPECT_EQ(kv27::DefaultFilesFolder(),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
#else
  EXPECT_EQ(kv27::DefaultFilesFolder(), QDir::homePath());
#endif
  EXPECT_TRUE(QDir(kv27::DefaultFilesFolder()).exists());
}

TEST(FilesFolder, TheLastChoiceIsRememberedUntilItsFolderIsGone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QSettings settings(dir.filePath(QStringLiteral("kv27.conf")), QSettings::IniFormat);
  FilesFolder folder(settings);
  const QString documents = QDir::fromNativeSeparators(kv27::DefaultFilesFolder());
  EXPECT_EQ(folder.Folder(), documents);
  EXPECT_EQ(folder.Suggest(QStringLiteral("a.json")),
            QDir::toNativeSeparators(documents + QStringLiteral("/a.json")));

  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("site/one")));
  const QString site = dir.filePath(QStringLiteral("site/one"));
  folder.Remember(QString());  // declined: nothing changes
  EXPECT_EQ(folder.Folder(), documents);
  folder.Remember(site + QStringLiteral("/module.json"));
  EXPECT_EQ(folder.Folder(), site);
  EXPECT_EQ(folder.Suggest(QStringLiteral("b.json")),
            QDir::toNativeSeparators(site + QStringLiteral("/b.json")));

  // The next start, on the same settings.
  QSettings again(dir.filePath(QStringLiteral("kv27.conf")), QSettings::IniFormat);
  EXPECT_EQ(FilesFolder(again).Folder(), site);

  ASSERT_TRUE(QDir(site).removeRecursively());
  EXPECT_EQ(folder.Folder(), documents);
}
