// kv27ctl backup FILE: every kept setting, the hardware ID and the time, as
// JSON, written whole or not at all.
#include "ctl/CtlSession.h"
#include "jobs/BackupFile.h"
#include "jobs/WatchRecord.h"

#ifndef KV27_VERSION
// A build that defines KV27_VERSION itself takes precedence; otherwise "0" goes into the backup's
// header.
#define KV27_VERSION "0"
#endif

namespace kv27 {

namespace {

// Start only hands over the read; the rest runs in its callback, where each path ends the run with
// exactly one Quit. The callback keeps `this` and a reference to the line, so both must outlive
// the read.
class MakeBackup : public CtlCommandRun {
 public:
  explicit MakeBackup(CtlSession& s) : s_(s) {}

  void Start() override {
    CtlLine& line = s_.line();
    line.client->Read(BackupReads(), [this, &line](std::vector<SettingReading> readings) {
      const std::string& file = s_.options().args[0];
      Backup header;
      header.version = KV27_VERSION;
      header.time = IsoNow();
      header.port = line.port.name;
      header.device = line.port.library->DevicePath(line.port.com);
      header.address = s_.options().address;
      const BackupAssembly assembly = AssembleBackup(header, readings);
      // Without an assembled backup the file is not touched: the failed readings are named one by
      // one, and the exit code puts the failure on the module.
      if (!assembly.backup) {
        for (const SettingReading& r : assembly.failed) {
          s_.report().Error(s_.Where(line) + ": " + r.key() + ": " + r.result.problem);
        }
        s_.report().Error("no backup written");
        return s_.Quit(kExitModule);
      }
      const Backup& b = *assembly.backup;
      if (const Result<void> saved = SaveBackupFile(QString::fromStdString(file), b); !saved) {
        s_.report().Error("cannot write " + file + ": " + saved.text());
        // The problem's code is read as a FileFailure value: kNotWritten gives kExitOutput, and
        // any other failure counts as a usage error.
        const bool notWritten = FileFailure(saved.problem().code) == FileFailure::kNotWritten;
        return s_.Quit(notWritten ? kExitOutput : kExitUsage);
      }
      s_.report().Report(
          "backup of " + s_.Where(line) + " (hardware ID " + std::to_string(b.hardwareId) +
              "): " + std::to_string(b.settings.size()) + " settings written to " + file + "\n",
          {{"file", QString::fromStdString(file)},
           {"settings", int(b.settings.size())},
           {"hardware-id", b.hardwareId}});
      s_.Quit(kExitDone);
    });
  }

 private:
  CtlSession& s_;
};

}  // namespace

extern const CtlCommand kBackup{
    .name = "backup",
    .arguments = "FILE",
    .help = {"every kept setting, the hardware ID and the time, as JSON"},
    .options = {},
    .takes = {1, 1, "needs one FILE"},
    .needsPort = true,
    .severalLines = false,
    .run = RunOf<MakeBackup>,
};

}  // namespace kv27
