#pragma once
// The tool's settings: QSettings of the organisation and the application
// "kv27" in the native format, which the window and kv27ctl share (the last
// port and rate, the language, the network ports of [NetworkPorts]). Where
// they are kept in files (on Linux ~/.config/kv27/kv27.conf, and the
// fallbacks QSettings reads beside it), only regular files are read: a FIFO
// there would block the read for good, a device would never end. Such a
// file is refused before QSettings opens anything.
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/FileKind.h"

namespace kv27 {

// The organisation's and the application's name of the settings.
inline constexpr const char* kSettingsName = "kv27";

// A settings file that is there and is not a regular file.
struct RefusedSettingsFile {
  std::string path;
  FileKind kind = FileKind::kOther;
  // One English line: "the settings file /home/a/.config/kv27/kv27.conf is
  // a FIFO, not a file".
  std::string Text() const;
};

// The files QSettings reads the settings from, in its order: in each
// configuration folder (the user's, then the system's), kv27/kv27.conf and
// kv27.conf. Where the settings are not kept in files (the registry on
// Windows) none of them is there.
std::vector<std::string> ToolSettingsFiles();

// The first of ToolSettingsFiles that is there and is not a regular file.
std::optional<RefusedSettingsFile> RefusedToolSettingsFile();

// The settings for a program's run: the tool's, or, when a settings file is
// refused, settings of this run only, which start empty and are kept in a
// folder of their own that goes at the end of the run (nothing is read
// from or written to the refused file).
class ToolSettings {
 public:
  ToolSettings();
  ToolSettings(const ToolSettings&) = delete;
  ToolSettings& operator=(const ToolSettings&) = delete;

  QSettings& Settings() { return *settings_; }
  const std::optional<RefusedSettingsFile>& Refused() const { return refused_; }

 private:
  std::optional<RefusedSettingsFile> refused_;
  std::unique_ptr<QTemporaryDir> runOnly_;
  std::unique_ptr<QSettings> settings_;
};

}  // namespace kv27
