#include <QDir>
#include <QStandardPaths>

#include "ui/FilesFolder.h"

namespace kv27 {

// Windows: the user's Documents (not the folder the program was started
// in, which is the installation's).
QString DefaultFilesFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return documents.isEmpty() ? QDir::homePath() : documents;
}

}  // namespace kv27
