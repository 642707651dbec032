#include "jobs/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kv27 {

namespace {

Problem Fail(const QFileDevice& file, FileFailure why) {
  return {file.errorString().toStdString(), 0, int(why)};
}

// Every byte, or false. A write that stops short is tried again for the
// rest: the second one fails with the reason (no space, too large) that the
// short one does not give.
bool WriteAll(QFileDevice& file, const QByteArray& bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += qsizetype(n);
  }
  return true;
}

}  // namespace

Result<void> WriteWholeFile(const QString& path, const QByteArray& bytes) {
  const QFileInfo target(path);
  if (target.exists() && !target.isFile() && !target.isDir()) {
    // Renaming a file over a device would, for root, put a plain file where
    // /dev/null was; it is written like any program writes it.
    QFile device(path);
    if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
      return Fail(device, FileFailure::kNotMade);
    }
    if (!WriteAll(device, bytes)) return Fail(device, FileFailure::kNotWritten);
    device.close();
    if (device.error() != QFileDevice::NoError) {
      return Fail(device, FileFailure::kNotWritten);
    }
    return {};
  }
  // Unbuffered, and every result read before commit(): a write error that
  // only a buffered flush inside commit() would meet is lost there, and the
  // short temporary file would then replace the good one.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    return Fail(file, FileFailure::kNotMade);
  }
  if (!WriteAll(file, bytes) || !file.flush() || file.error() != QFileDevice::NoError) {
    // The temporary file goes with `file`; `path` stays as it was.
    return Fail(file, FileFailure::kNotWritten);
  }
  if (!file.commit()) return Fail(file, FileFailure::kNotWritten);
  return {};
}

}  // namespace kv27
