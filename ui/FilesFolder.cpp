/*
 * Keeps the folder of the last chosen file in the settings, and falls back to DefaultFilesFolder
 * when none is stored or it no longer exists.
 */
#include "ui/FilesFolder.h"

#include <QDir>
#include <QFileInfo>

namespace kv27 {

QString FilesFolder::Folder() const {
  const QString stored = settings_.value(QString::fromLatin1(kKey)).toString();
  if (!stored.isEmpty() && QFileInfo(stored).isDir()) return QDir::fromNativeSeparators(stored);
  return QDir::fromNativeSeparators(DefaultFilesFolder());
}

QString FilesFolder::Suggest(const QString& fileName) const {
  return QDir::toNativeSeparators(QDir(Folder()).filePath(fileName));
}

void FilesFolder::Remember(const QString& chosenFile) {
  if (chosenFile.isEmpty()) return;
  settings_.setValue(QString::fromLatin1(kKey), QFileInfo(chosenFile).absolutePath());
  // Written out at once rather than at Qt's next own sync.
  settings_.sync();
}

}  // namespace kv27
