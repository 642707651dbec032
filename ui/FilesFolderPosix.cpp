#include <QDir>

#include "ui/FilesFolder.h"

namespace kv27 {

// Linux: the home folder, where the tool's other files are offered too.
QString DefaultFilesFolder() { return QDir::homePath(); }

}  // namespace kv27
