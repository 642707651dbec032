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
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/FileKind.h"
#include "device/ModuleSettings.h"
#include "jobs/BackupRefusal.h"
#include "jobs/WholeFile.h"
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

// What a backup reads from the module: every kept setting, then the
// hardware ID.
std::vector<SettingRef> BackupReads();

struct BackupAssembly {
  std::optional<Backup> backup;        // when every reading succeeded
  std::vector<SettingReading> failed;  // the readings that did not, in order
};
// The backup of `readings` (ModuleClient::Read of BackupReads()): the
// header fields (tool, version, time, port, device, address) come from
// `header`, the settings and the hardware ID from the readings. No backup
// when any reading failed: a file is never made of part of the module.
BackupAssembly AssembleBackup(Backup header, const std::vector<SettingReading>& readings);

// Writes BackupJson(backup) to `path` whole or not at all (WriteWholeFile):
// a failure, a full disk included, leaves an existing file as it was. Done,
// or the system's reason with its FileFailure as the problem's code.
Result<void> SaveBackupFile(const QString& path, const Backup& backup);

// The largest backup file read: a backup is under 1 KiB, so anything
// larger is not one.
inline constexpr qint64 kMaxBackupFileBytes = 64 * 1024;

// Why the text of a backup file could not be had: a kind and its values,
// not a sentence. kv27ctl says it in English (BackupReadRefusalText); the
// window says it in the operator's language from the same values.
struct BackupReadRefusal {
  enum class Kind {
    kNone,
    kNotAFile,      // what the path names is `fileKind`: a FIFO, a folder, ...
    kTooLarge,      // it holds `size` bytes; 0: more than the limit (it grew)
    kAbsent,        // nothing is there (`systemWords`: the system's reason)
    kNoPermission,  // the system refused to show or open it
    kSystem,        // another reason of the system, in its `systemWords`
  };
  Kind kind = Kind::kNone;
  FileKind fileKind = FileKind::kOther;
  uintmax_t size = 0;
  std::string systemWords;
};
// The refusal in English, as kv27ctl says it after "cannot read FILE: ":
// "it is a FIFO, not a file", or the system's reason; empty for kNone.
std::string BackupReadRefusalText(const BackupReadRefusal& refusal);

// The text of the backup file at `path`, for CheckBackup. Only a regular
// file of at most kMaxBackupFileBytes is read: the kind and size are
// checked before it is opened, so a FIFO, a device (/dev/zero), a folder or
// a huge file is refused at once instead of blocking or filling memory, and
// at most one byte more than the limit is read from a file that grows.
struct BackupText {
  std::optional<QByteArray> text;
  BackupReadRefusal refusal;  // when there is no text
};
BackupText ReadBackupFile(const QString& path);
// ReadBackupFile, its refusal said in English (BackupReadRefusalText).
Result<QByteArray> ReadBackupText(const QString& path);

// What CheckBackup found: the backup, or why the file was refused.
struct BackupCheck {
  std::optional<Backup> backup;
  BackupRefusal refusal;  // when there is no backup
};
// Reads and checks a whole file before anything is done with it: valid
// JSON, the fields above with the right types, every kept setting once,
// nothing else among the settings, every value in range. A refusal carries
// the line (1-based) it was found at.
BackupCheck CheckBackup(const QByteArray& text);
// CheckBackup, its refusal said in English (BackupRefusalText), with its
// line and its kind as the problem's code.
Result<Backup> ParseBackup(const QByteArray& text);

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
