#pragma once
// The backup file that a command's argument names (restore FILE,
// commission PROFILE), read and checked whole before the port is opened.
#include <string>

#include "base/Result.h"
#include "jobs/BackupFile.h"

namespace kv27 {

// The backup at `path`; the problem, as kv27ctl says it, when it cannot be
// read ("cannot read PATH: it is a FIFO, not a file") or is no backup
// ("PATH:3: the field \"settings\" is missing").
Result<Backup> ReadBackupArg(const std::string& path);

}  // namespace kv27
