#include "ctl/BackupArg.h"

namespace kv27 {

Result<Backup> ReadBackupArg(const std::string& path) {
  const BackupText text = ReadBackupText(QString::fromStdString(path));
  if (!text.text) return Problem{"cannot read " + path + ": " + text.problem};
  const BackupParse parsed = ParseBackup(*text.text);
  if (!parsed.backup) return Problem{path + ":" + std::to_string(parsed.line) + ": " + parsed.problem};
  return *parsed.backup;
}

}  // namespace kv27
