// kv27ctl restore FILE: the differences between a backup file and the
// module, then only what differs written and read back.
#include <QJsonArray>
#include <QJsonObject>
#include <optional>

#include "ctl/BackupArg.h"
#include "ctl/CtlSession.h"
#include "ctl/JsonValues.h"
#include "ctl/SettingArgs.h"
#include "ctl/WriteReport.h"
#include "jobs/BackupFile.h"

namespace kv27 {

namespace {

// Compares a backup file with the module's settings and writes those that differ. Prepare loads
// the file into backup_, which must be there before Start; Start reads the module in two requests
// and hands the joined readings to CompareAndWrite, which sorts the settings by action, reports
// them and either ends the run or sends the writes. Each step is started from the callback of the
// one before, and the session ends through Quit with a status for the outcome.
QString Q(const std::string& s) { return QString::fromStdString(s); }

class Restore : public CtlCommandRun {
 public:
  explicit Restore(CtlSession& s) : s_(s) {}

  // The file is read and checked whole before the port is opened.
  bool Prepare() override {
    // args[0] relies on kRestore's takes, which asks for exactly one FILE.
    auto backup = ReadBackupArg(s_.options().args[0]);
    if (!backup) {
      s_.report().Error(backup.text());
      s_.report().Error("the file is refused; nothing was written");
      return false;
    }
    backup_ = std::move(*backup);
    return true;
  }

  // The module's settings are read first. The first request alone: a
  // station that does not answer it is told at once, with where to look,
  // instead of after a timeout for every request.
  void Start() override {
    const auto [first, rest] = SplitFirstRead(KeptSettings());
    // Kept in a member because CompareAndWrite, reached two callbacks later, reports and writes
    // through it.
    line_ = &s_.line();
    line_->client->Read(first, [this, rest](std::vector<SettingReading> module) {
      // A session already on its way out gets neither a report nor a second request.
      if (s_.quitting()) return;
      const SettingReading& r = module.front();
      // Only a timeout ends the run here. A first reading that failed in another way stays in the
      // list with its problem, and CompareAndWrite decides on it.
      if (r.result.outcome == MasterOutcome::kTimeout) {
        s_.report().Error(s_.Where(*line_) + ": " + r.key() + ": " + r.result.problem);
        s_.report().Error(
            "no answer at " + LineText(s_.options().line) +
            ": check the line settings (-b, -s, -P) and the station address (-a); "
            "kv27ctl find searches the ports and rates, kv27ctl scan the station addresses");
        s_.report().Error("nothing was written");
        s_.report().ReportJson({{"differences", QJsonArray()}, {"written", QJsonArray()}});
        return s_.Quit(kExitModule);
      }
      line_->client->Read(rest, [this, module](std::vector<SettingReading> others) mutable {
        // The first reading is put back in front of the others, so the comparison sees one list in
        // the order of KeptSettings. The lambda is mutable because it appends to its own copy.
        module.insert(module.end(), others.begin(), others.end());
        CompareAndWrite(module);
      });
    });
  }

 private:
  // Decides in a fixed order once all the settings are listed: unread settings, then writes that
  // would lose the module, then a dry run or an empty list, and only then the write. So --dry-run
  // still ends with kExitModule when a setting could not be read, but is not stopped by a write
  // that would lose the module.
  void CompareAndWrite(const std::vector<SettingReading>& module) {
    const CtlOptions& o = s_.options();
    const auto items = CompareWithModule(*backup_, module, o.withLineSettings);
    std::vector<std::pair<SettingRef, int32_t>> writes;
    bool unread = false;
    int same = 0;
    std::vector<std::string> lost;  // the writes that would lose the module, why
    QJsonArray diff;
    for (const RestoreItem& item : items) {
      const SettingRow& row = *item.ref.row;
      const std::string key = SettingKey(row, item.ref.channel);
      const std::string file = Shown(row, item.file);
      const std::string mod = item.module ? Shown(row, *item.module) : "?";
      std::string action;
      switch (item.action) {
        // The continue goes on with the loop, not just past the switch: an equal setting is
        // counted but gets no line and no entry in diff.
        case RestoreAction::kSame: ++same; continue;
        case RestoreAction::kWrite:
          action = o.dryRun ? "would be written" : "to write";
          writes.push_back({item.ref, item.file});
          // The reason is only collected here and the write stays in the list, so that every such
          // setting is named before the run is refused, and --force can still send them all.
          if (const Result<void> reachable = KeepsTheModuleReachable(row, item.file, o.line);
              !reachable) {
            lost.push_back(key + " = " + file + ": " + reachable.text());
          }
          break;
        case RestoreAction::kLeftAlone:
          action = "left alone (a line setting; --with-line-settings writes it)";
          break;
        case RestoreAction::kUnread: {
          unread = true;
          action = "could not be read";
          // The item does not bring the reason along, so it is looked up in the readings by row
          // and channel.
          for (const SettingReading& r : module) {
            if (r.ref.row == item.ref.row && r.ref.channel == item.ref.channel) {
              action += ": " + r.result.problem;
            }
          }
          break;
        }
      }
      // The values as numbers (the module's null when it was not read),
      // their texts as the text form shows them.
      diff.append(QJsonObject{
          {"setting", Q(key)},
          {"module", item.module ? JsonNumber(row, *item.module) : QJsonValue(QJsonValue::Null)},
          {"moduleText", Q(mod)},
          {"file", JsonNumber(row, item.file)},
          {"fileText", Q(file)},
          {"action", Q(action)}});
      s_.report().ReportText(key + ": module " + mod + ", file " + file + ": " + action + "\n");
    }
    s_.report().ReportText(std::to_string(same) + " settings as in the file\n");
    const QJsonObject nothingWritten{{"differences", diff}, {"written", QJsonArray()}};
    // One unread setting stops all the writes, and --force does not change that.
    if (unread) {
      s_.report().Error(s_.Where(*line_) +
                        ": the module could not be read in full; nothing was written");
      s_.report().ReportJson(nothingWritten);
      return s_.Quit(kExitModule);
    }
    if (!lost.empty() && !o.force && !o.dryRun) {
      for (const std::string& l : lost) s_.report().Error(l);
      s_.report().Error("nothing was written");
      s_.report().ReportJson(nothingWritten);
      return s_.Quit(kExitUsage);
    }
    if (o.dryRun || writes.empty()) {
      s_.report().Report(o.dryRun ? "dry run: nothing written\n" : "nothing to write\n",
                         nothingWritten);
      return s_.Quit(kExitDone);
    }
    // The lambda takes its own copy of diff, so the final JSON can hold both the differences found
    // before and the results of the writes.
    line_->client->Write(writes, [this, diff](std::vector<WriteCheck> checks) {
      QJsonArray json;
      const bool ok = ReportWrites(s_, *line_, checks, json);
      s_.report().ReportJson({{"differences", diff}, {"written", json}});
      s_.Quit(ok ? kExitDone : kExitModule);
    });
  }

  CtlSession& s_;
  std::optional<Backup> backup_;
  CtlLine* line_ = nullptr;
};

}  // namespace

extern const CtlCommand kRestore{
    .name = "restore",
    .arguments = "FILE",
    .help = {"write what differs from FILE, then read back"},
    .options = {"--dry-run", "--with-line-settings", "--force"},
    .takes = {1, 1, "needs one FILE"},
    .needsPort = true,
    .severalLines = false,
    .run = RunOf<Restore>,
};

}  // namespace kv27
