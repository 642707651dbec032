// kv27ctl commission PROFILE --first-address N: a batch of modules, one at
// a time, each given the profile's settings and the next station address,
// restarted, verified and written in the report (jobs/Commissioning.h).
// Progress on standard error; a line per module on standard output (with
// --json its row as one object); the summary at the end.
#include <QJsonArray>
#include <QJsonObject>
#include <memory>
#include <optional>

#include "ctl/BackupArg.h"
#include "ctl/CtlSession.h"
#include "ctl/SettingArgs.h"
#include "jobs/BackupFile.h"
#include "jobs/Commissioning.h"
#include "master/LineOpener.h"

namespace kv27 {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Takes each value by its position in ReportSettings(), so row.values must follow that order. The
// loop stops at the shorter of the two, and a setting without a value is left out of the object,
// not written as null: a row with 3 values yields at most 3 settings.
QJsonObject RowJson(const CommissionRow& row) {
  QJsonObject settings;
  const std::vector<SettingRef> refs = ReportSettings();
  for (size_t i = 0; i < refs.size() && i < row.values.size(); ++i) {
    if (row.values[i]) {
      settings.insert(Q(SettingKey(*refs[i].row, refs[i].channel)),
                      Q(StoredText(*refs[i].row, *row.values[i])));
    }
  }
  QJsonObject json{{"number", row.number},
                   {"time", Q(row.time)},
                   {"hardware-id", row.hardwareId},
                   {"address", row.address},
                   {"line", Q(LineText(row.line))},
                   {"settings", settings},
                   {"result", row.verified ? "verified" : "failed"},
                   {"retries", row.retries}};
  if (!row.verified) json.insert("problem", Q(row.problem));
  return json;
}

// Prepare fills plan_ and opens report_, then Start builds run_ from them, so the order matters.
// From there the signals of run_ drive the output: progress, one result per finished module, and
// at the end the Finished handler, which quits the session with its exit code.
class Commission : public CtlCommandRun {
 public:
  explicit Commission(CtlSession& s) : s_(s) {}

  // The profile, the plan and the report are checked, and the report made,
  // before the port is opened: a broken one sends nothing.
  bool Prepare() override {
    const CtlOptions& o = s_.options();
    auto profile = ReadBackupArg(o.args[0]);
    if (!profile) {
      s_.report().Error(profile.text());
      s_.report().Error("the profile is refused; nothing was written");
      return false;
    }
    if (!o.firstAddress) {
      s_.report().Error(
          "commission needs --first-address N, the station address of the first module");
      return false;
    }
    plan_.profile = std::move(*profile);
    plan_.firstAddress = *o.firstAddress;
    plan_.count = int(o.count.value_or(0));
    // New modules found at an address of their own stay on the bus; at
    // station 0 each is alone on the line and is disconnected when done.
    plan_.mode = o.fromAddress ? CommissionMode::kGrowingBus : CommissionMode::kAlone;
    plan_.searchAddress = o.fromAddress.value_or(kLoneModuleAddress);
    plan_.withLineSettings = o.withLineSettings;
    plan_.rate = o.setRate;
    plan_.stopBits = o.setStopBits;
    plan_.parity = o.setParity;
    plan_.reuseFailed = o.reuseFailed;
    // Only a retry count given on the command line replaces the plan's own, since o.retries alone
    // does not tell whether the user chose it.
    if (o.retriesGiven) plan_.retries = o.retries;
    plan_.dryRun = o.dryRun;
    if (o.restartWaitMs) plan_.timing.restartWaitMs = *o.restartWaitMs;
    // Comes after the fields above are set, as the plan is judged whole, and before the report is
    // opened, so a refused plan leaves no new report file behind.
    if (auto checked = CheckPlan(plan_, o.line, true); !checked) {
      s_.report().Error(checked.text());
      return false;
    }
    // A dry run, or a run without --report, leaves report_ null; Start then passes an empty
    // history and no file.
    if (!o.report.empty() && !o.dryRun) {
      auto opened = ReportFile::Open(Q(o.report));
      if (!opened) {
        s_.report().Error("cannot use the report " + opened.text());
        return false;
      }
      // Moved to the heap so that its address stays fixed, since run_ is given a plain pointer to
      // it.
      report_ = std::make_unique<ReportFile>(std::move(*opened));
      for (const QString& left : report_->leftovers()) {
        s_.report().Stderr("removed " + left.toStdString() +
                           ", left by a run that ended while writing the report\n");
      }
    }
    return true;
  }

  void Start() override {
    CtlLine& line = s_.line();
    SerialLibrary& library = *line.port.library;
    const int com = line.port.com;
    // The last argument lets the run change the port's line format and learn whether that worked.
    // `library` is captured as the object it refers to, not as the local name, so the call still
    // works after Start has returned; `com` is copied.
    run_ = std::make_unique<Commissioning>(
        *line.master, s_.runtime(), plan_, report_ ? report_->history() : ReportHistory{},
        report_.get(),
        [&library, com](const LineFormat& l) { return SetLine(library, com, l) == kSioOk; });
    // The handlers are connected before run_->Start(), so that a signal sent during the start is
    // not lost. The finished phase is passed over here because the Finished handler closes the
    // run.
    QObject::connect(run_.get(), &Commissioning::StatusChanged, [this](const CommissionStatus& st) {
      if (st.phase == CommissionStatus::Phase::kFinished) return;
      // A dry run configures nothing: it reads the module to say what it would get.
      const bool dryRunFound = plan_.dryRun && st.phase == CommissionStatus::Phase::kConfiguring;
      s_.report().Stderr((dryRunFound
                              ? "module " + std::to_string(st.number) + ": ID " +
                                    std::to_string(st.hardwareId) +
                                    " found, reading what it would get as station " +
                                    std::to_string(st.address) + " (dry run: nothing is written)"
                              : StatusLine(st)) +
                         "\n");
    });
    QObject::connect(run_.get(), &Commissioning::ModuleFinished, [this](const CommissionRow& row) {
      s_.report().Report("module " + std::to_string(row.number) + ": ID " +
                             std::to_string(row.hardwareId) + ", station " +
                             std::to_string(row.address) + ", " + LineText(row.line) + ": " +
                             (row.verified ? "verified" : "failed: " + row.problem) + "\n",
                         RowJson(row));
    });
    QObject::connect(run_.get(), &Commissioning::DryRunReady, [this](const CommissionDryRun& d) {
      QJsonArray writes;
      std::string text = "dry run: ID " + std::to_string(d.hardwareId) + " would become station " +
                         std::to_string(d.address) + "\n";
      // A list setting gives a line such as "input-type.ch1: module 2 (0-10V), to write 7
      // (4~20mA)". The JSON array takes the same Shown text, so it holds strings with the list
      // text, where RowJson holds StoredText.
      for (const CommissionWrite& w : d.writes) {
        const std::string key = SettingKey(*w.ref.row, w.ref.channel);
        text += key + ": module " + Shown(*w.ref.row, w.from) + ", to write " +
                Shown(*w.ref.row, w.to) + "\n";
        writes.append(QJsonObject{{"setting", Q(key)},
                                  {"module", Q(Shown(*w.ref.row, w.from))},
                                  {"profile", Q(Shown(*w.ref.row, w.to))}});
      }
      text += d.restart ? "then a restart; nothing written\n" : "nothing written\n";
      s_.report().Report(text, {{"hardware-id", d.hardwareId},
                                {"address", d.address},
                                {"restart", d.restart},
                                {"writes", writes},
                                {"dry-run", true}});
    });
    QObject::connect(run_.get(), &Commissioning::Finished, [this](const CommissionSummary& sum) {
      if (!sum.problem.empty()) s_.report().Error(sum.problem);
      // A dry run reports through DryRunReady instead, so it gets no summary.
      if (!plan_.dryRun) {
        s_.report().Stderr("summary: " + SummaryLine(sum) + "\n");
        QJsonObject json{{"done", sum.done},
                         {"failed", sum.failed},
                         {"skipped", sum.skipped},
                         {"stopped", sum.stopped}};
        if (!sum.inUse.empty()) {
          QJsonArray inUse;
          for (const auto& [address, id] : sum.inUse) {
            QJsonObject station{{"address", address}};
            // A negative id is left out, so the station is then listed by its address alone.
            if (id >= 0) station.insert("hardware-id", id);
            inUse.append(station);
          }
          json.insert("in-use", inUse);
        }
        s_.report().ReportJson(json);
      }
      // A lost line outranks the modules' results. Otherwise one failed module or a problem text
      // gives kExitModule, even after others succeeded: 5 done and 1 failed ends so, while 5 done,
      // none failed and no problem gives kExitDone, also when the batch was stopped early.
      if (sum.lineLost) return s_.Quit(kExitPort);
      const bool failed = sum.failed > 0 || (!sum.problem.empty());
      s_.Quit(failed ? kExitModule : kExitDone);
    });
    run_->Start();
  }

  // Ctrl-C ends the batch with its summary.
  bool Stop() override {
    // Before Start has made run_, or once the batch is over, there is nothing to stop and the
    // answer is false. Otherwise the session is not quit here: the Finished handler still gives
    // the summary and the exit code.
    if (!run_ || !run_->Running()) return false;
    run_->Stop();
    return true;
  }

 private:
  CtlSession& s_;
  CommissionPlan plan_;
  std::unique_ptr<ReportFile> report_;
  // Declared last so that it is destroyed first, while report_, to which it was given a pointer,
  // still exists.
  std::unique_ptr<Commissioning> run_;
};

}  // namespace

extern const CtlCommand kCommission{
    .name = "commission",
    .arguments = "PROFILE",
    .help = {"a batch, one module at a time: PROFILE's settings (a",
             "backup file) and the next station address from",
             "--first-address N (needed), verified, in the --report;",
             "--count modules; --from-address: new ones answer there",
             "and stay on the bus; --restart-wait: the longest a",
             "restarted module takes to answer (default 3 s);",
             "-r: each exchange's retries (default 2 here)"},
    .options = {"--first-address", "--count", "--from-address", "--report", "--with-line-settings",
                "--set-rate", "--set-stop-bits", "--set-parity", "--reuse-failed", "--restart-wait",
                "--dry-run"},
    .takes = {1, 1, "needs one PROFILE (a backup file)"},
    .needsPort = true,
    .severalLines = false,
    .run = RunOf<Commission>,
};

}  // namespace kv27
