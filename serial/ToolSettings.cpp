#include "serial/ToolSettings.h"

#include <QStandardPaths>
#include <QStringList>

namespace kv27 {

std::string RefusedSettingsFile::Text() const {
  return "the settings file " + path + " is " + NotAFileText(kind);
}

std::vector<std::string> ToolSettingsFiles() {
  const QString name = QString::fromLatin1(kSettingsName);
  std::vector<std::string> files;
  // The user's folder first; QSettings reads the same folders.
  for (const QString& folder :
       QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
    for (const QString& file : {folder + u'/' + name + u'/' + name + QStringLiteral(".conf"),
                                folder + u'/' + name + QStringLiteral(".conf")}) {
      files.push_back(file.toStdString());
    }
  }
  return files;
}

std::optional<RefusedSettingsFile> RefusedToolSettingsFile() {
  for (const std::string& file : ToolSettingsFiles()) {
    std::error_code ec;
    const FileKind kind = KindOfFile(file, ec);
    // Nothing there, or nothing QSettings could open either.
    if (kind == FileKind::kAbsent || kind == FileKind::kRegular || ec) continue;
    return RefusedSettingsFile{file, kind};
  }
  return std::nullopt;
}

ToolSettings::ToolSettings() : refused_(RefusedToolSettingsFile()) {
  const QString name = QString::fromLatin1(kSettingsName);
  if (!refused_) {
    // QSettings keeps the user's folder it found first for the rest of the
    // process; it reads the folder checked here. (Without effect where the
    // settings are not kept in files.)
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    settings_ = std::make_unique<QSettings>(name, name);
    return;
  }
  runOnly_ = std::make_unique<QTemporaryDir>();
  settings_ = std::make_unique<QSettings>(runOnly_->filePath(name + QStringLiteral(".conf")),
                                          QSettings::IniFormat);
}

}  // namespace kv27
