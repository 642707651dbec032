#pragma once
// Writing a file that the operator names (a backup, the monitor's record)
// so that a failure is never taken for success.
#include <QByteArray>
#include <QString>

#include "base/Result.h"

namespace kv27 {

// Writes `bytes` to `path`. A regular file, or a name not yet taken, gets
// the text whole or not at all: it goes to a temporary file beside `path`
// that replaces it only once every byte is on the disk (QSaveFile), so a
// full disk or an I/O error leaves an existing file as it was. A name that
// stands for something else (a device such as /dev/null or /dev/full, a
// FIFO), directly or through links, is written in place and never replaced.
// Done when every byte was written; otherwise the system's reason ("No
// space left on device"), with the FileFailure as the problem's code:
// whether the file could not be made or a write failed.
enum class FileFailure {
  kNotMade = 1,     // no file could be made there (no such folder, no permission, a folder)
  kNotWritten = 2,  // it was made, and a write failed (a full disk, an I/O error)
};
Result<void> WriteWholeFile(const QString& path, const QByteArray& bytes);

}  // namespace kv27
