#pragma once
// The folder the tools' file dialogs (backup, restore) start in: the one the
// operator last chose a file in, remembered in the settings. Before the
// first choice, and when that folder is gone, the user's own folder for
// documents: Documents on Windows, the home folder on Linux.
#include <QSettings>
#include <QString>

namespace kv27 {

// The user's folder for documents on this system (FilesFolder*.cpp).
QString DefaultFilesFolder();

class FilesFolder {
 public:
  static constexpr const char* kKey = "Config/FilesFolder";

  explicit FilesFolder(QSettings& settings) : settings_(settings) {}
  // The folder to start in, with '/' (Qt's separator).
  QString Folder() const;
  // `fileName` in that folder, as a dialog shows it to the operator (with
  // the system's separators).
  QString Suggest(const QString& fileName) const;
  // Remembers the folder of `chosenFile` (a dialog's answer; empty: none).
  void Remember(const QString& chosenFile);

 private:
  QSettings& settings_;
};

}  // namespace kv27
