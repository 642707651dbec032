#pragma once
// A backup of every kept setting, each at a value inside its range, for the
// tests of the backup file.
#include "jobs/BackupFile.h"

namespace kv27 {

inline Backup SampleBackup() {
  Backup b;
  b.version = "1.1";
  b.time = "2026-12-31T10:00:00.000+01:00";
  b.hardwareId = 4660;
  int32_t n = 0;
  for (const SettingRef& ref : KeptSettings()) {
    b.settings.push_back({ref, ref.row->min + (n++ % (ref.row->max - ref.row->min + 1)), 0});
  }
  return b;
}

}  // namespace kv27
