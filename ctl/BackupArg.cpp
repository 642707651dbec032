/*
 * Reads the text of a backup and then parses it, turning a failure of either step into one message
 * with the path.
 */
#include "ctl/BackupArg.h"

namespace kv27 {

Result<Backup> ReadBackupArg(const std::string& path) {
  const auto text = ReadBackupText(QString::fromStdString(path));
  if (!text) return Problem{"cannot read " + path + ": " + text.text()};
  auto parsed = ParseBackup(*text);
  if (!parsed) {
    return Problem{path + ":" + std::to_string(parsed.problem().line) + ": " + parsed.text()};
  }
  return std::move(*parsed);
}

}  // namespace kv27
