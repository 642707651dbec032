#pragma once
// The backup file of a module's settings: JSON (Qt's JSON classes), written
// by `kv27ctl backup` and the window's backup tool, read by restore.
//
//   {
//     "tool": "kv27ctl", "version": "1.1",
//     "time": "2026-12-31T10:15:02.123+01:00",
//     "port": "COM3", "device": "/dev/ttyUSB0", "address": 1,
//     "hardware-id": 4660,
//     "settings": { "upper-limit.ch1": "100.0", "input-type.ch1": "7", ... }
//   }
//
// "settings" holds every setting the description marks as kept, keyed
// `name` or `name.chN`, with values as texts in the units `get` shows (list
// settings by their code). "version", "time", "hardware-id" and "settings"
// must be there; "port", "device" and "address" only say where it came from.
#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

#include "device/ModuleSettings.h"
#include "master/ModuleClient.h"

namespace kv27 {

struct BackupSetting {
  SettingRef ref;
  int32_t logical = 0;
  int line = 0;  // where the file holds it (when read from a file)
};

struct Backup {
  std::string tool = "kv27ctl";
  std::string version;
  std::string time;
  std::string port;
  std::string device;
  int address = 0;
  int hardwareId = 0;
  std::vector<BackupSetting> settings;  // in the description's order
};

// The file's text, indented, ending in a newline.
QByteArray BackupJson(const Backup& backup);

struct BackupParse {
  std::optional<Backup> backup;
  int line = 0;          // the line of the problem (1-based), when refused
  std::string problem;   // English, when refused
};
// Reads and checks a whole file before anything is done with it: valid
// JSON, the fields above with the right types, every kept setting once,
// nothing else among the settings, every value in range.
BackupParse ParseBackup(const QByteArray& text);

enum class RestoreAction {
  kSame,       // the module holds the file's value
  kWrite,      // it differs and is to be written
  kLeftAlone,  // a line setting that differs, left alone without --with-line-settings
  kUnread,     // the module's value could not be read; nothing is written
};
struct RestoreItem {
  SettingRef ref;
  int32_t file = 0;
  std::optional<int32_t> module;
  RestoreAction action = RestoreAction::kSame;
};
// The file against the module's values (`module` read for KeptSettings()).
std::vector<RestoreItem> CompareWithModule(const Backup& backup,
                                           const std::vector<SettingReading>& module,
                                           bool withLineSettings);

}  // namespace kv27
