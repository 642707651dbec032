#pragma once
// Commissioning a batch: one profile (a backup file) applied to many
// modules, one at a time, each given the next station address, verified,
// and written in the report. What kv27ctl commission and the window's
// 批量配置 tool run.
//
// For each module:
//   1. Look for it: one probe every probe period, at the search address (0,
//      which a lone module answers, or where new modules are delivered) and
//      the search line (the port's). The probe reads the registers from the
//      station address to the hardware ID in one request: the ID, and two
//      settings that then need no read of their own.
//   2. An ID the report (or this run) holds as done, or that failed earlier
//      in this run, is refused, once per connection, and counted as
//      skipped: nothing is written to it; the next look waits until it no
//      longer answers there.
//   3. Ask the bus for the next station address: when a module other than
//      this one answers there, the address is skipped (and named in the
//      summary) and the next one asked for.
//   4. Read the kept settings; work out what the module must hold: the
//      profile's settings that are no line settings, the next station
//      address, and the target line (the search line, or the profile's line
//      settings when asked for, or the ones given). Write what differs, one
//      at a time, each confirmed by its echo (ModuleClient::Write, kEcho),
//      the address and line settings last; the first that fails ends the
//      writing.
//   5. Restart the module when the address or a line setting was written;
//      then set the port to the target line and look for the module at its
//      new address (the registers from the station address to the hardware
//      ID, as the first look) until it answers, for at most the restart
//      wait.
//   6. Verify: read every kept setting at the new address and line, once,
//      in blocks (the address and the rate came with the look), and
//      compare each with what it must hold.
//   7. Append the report row (number, time, ID, address, line, values,
//      verified or what failed, retries), and say so.
//   8. Alone on the line, wait until the module has stopped answering
//      where it now answers (at least the removal wait without an answer
//      from it); on a growing bus, until it no longer answers at the search
//      address (at once, for a module that moved). Then the port goes back
//      to the search line and the next look begins.
// Every exchange with a module being configured (its reads, each write,
// the restart, the ask for its address) is safe to repeat
// and is tried again up to the plan's retries before the module fails; the
// row counts the retries it took. The looks and the waits for a module
// (after its restart, for its removal) are probes that repeat anyway.
//
// A failed row holds only what was read from the module: a value whose
// write went unanswered (the module may or may not hold it) is left empty
// unless a later read tells it; its problem names the step that failed.
//
// A module that stops answering before anything was written to it is
// reported and not taken (no row, not counted); one that fails after
// (a write, the restart, the verification) gets a failed row and its
// address, which is not given again unless failed addresses may be reused.
// The run ends after `count` modules taken (done or failed), when no
// station address is left, when the report cannot be written, when the
// line is lost, or at Stop.
//
// No thread and no sleep: every wait is a single-shot timer of the runtime
// and every exchange a request of the master, so the whole run is exact in
// virtual time.
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "device/LineSettings.h"
#include "jobs/BackupFile.h"
#include "jobs/CommissionPlan.h"
#include "jobs/CommissionReport.h"
#include "master/ModbusMaster.h"
#include "master/ModuleClient.h"
#include "runtime/Runtime.h"

namespace kv27 {

// Where the run is, for the operator.
struct CommissionStatus {
  enum class Phase {
    kWaiting,      // connect the next module
    kConfiguring,  // a module was found; writing, restarting, verifying
    kRefused,      // the module found is already done: connect another
    kLost,         // the module stopped answering before anything was written
    kDone,         // a module is done (verified or failed); alone: disconnect it
    kFinished,     // the run has ended
  };
  Phase phase = Phase::kWaiting;
  int number = 0;  // of the module in this run, 1 ...
  int count = 0;   // the plan's count (0: open)
  int hardwareId = 0;
  int address = 0;            // given (kConfiguring, kDone) or held (kRefused)
  bool failedBefore = false;  // kRefused: it failed earlier in this run
  bool verified = false;      // kDone
  bool disconnect = false;    // kDone: the operator is to disconnect it
  std::string problem;        // kDone when failed, kLost, kFinished with a fault
};
// The status as kv27ctl says it: "connect the next module", "module 3 of
// 20: ID 4660 is now station 12, verified — disconnect it", ...
std::string StatusLine(const CommissionStatus& status);

struct CommissionSummary {
  int done = 0;
  int failed = 0;
  int skipped = 0;  // refused: already done
  bool stopped = false;
  bool lineLost = false;
  std::string problem;      // what ended the run early (report, addresses, line), in English
  CommissionProblem cause;  // the same by its kind and values
  // Station addresses not given because another module answered there:
  // address -> its hardware ID, -1 when its answer did not pass.
  std::map<int, int> inUse;
};
// "3 done, 1 failed, 2 skipped", and when addresses were in use
// "3 done, 1 failed, 2 skipped; in use, not given: station 11 (ID 8001),
// station 14".
std::string SummaryLine(const CommissionSummary& summary);

// What a dry run found.
struct CommissionDryRun {
  int hardwareId = 0;
  int address = 0;
  bool restart = false;
  std::vector<CommissionWrite> writes;
};

class Commissioning : public QObject {
  Q_OBJECT
 public:
  // Sets the port to a line: true when it took it. The master's line is set
  // by the run itself.
  using LineSwitch = std::function<bool(const LineFormat&)>;

  // On `master`, whose port is open at the search line. `history` is the
  // report's (ReportFile::history(), or empty); `report`, when given, gets
  // every row and must outlive the run. `lineSwitch` may be empty when the
  // plan keeps the line (CheckPlan). The plan must have passed CheckPlan.
  Commissioning(ModbusMaster& master, Runtime& runtime, CommissionPlan plan, ReportHistory history,
                ReportFile* report, LineSwitch lineSwitch, QObject* parent = nullptr);
  ~Commissioning() override;

  // The rows' time; IsoNow unless set.
  void SetTimeSource(std::function<std::string()> now) { now_ = std::move(now); }

  void Start();
  // Ends the run (the port back at the search line): what is queued is cancelled, a module being
  // written gets a failed row ("stopped before it was verified"); Finished follows from the event
  // loop. Nothing once finished.
  void Stop();
  bool Running() const { return step_ != Step::kIdle && step_ != Step::kFinished; }

  const CommissionSummary& summary() const { return summary_; }
  const CommissionStatus& status() const { return status_; }
  const std::vector<CommissionRow>& rows() const { return rows_; }
  const LineFormat& targetLine() const { return target_; }
  // The address the next module would get, or none when none is left.
  std::optional<int> NextAddress() const;

 signals:
  void StatusChanged(const kv27::CommissionStatus& status);
  // A module's row, once it is in the report.
  void ModuleFinished(const kv27::CommissionRow& row);
  void DryRunReady(const kv27::CommissionDryRun& plan);
  // Once; the handler must not delete the run (deleteLater is fine).
  void Finished(const kv27::CommissionSummary& summary);

 private:
  enum class Step {
    kIdle,
    kSearching,
    kRefused,
    kReading,
    kWriting,
    kRestarting,
    kVerifying,
    kAwaitRemoval,
    kFinished
  };
  struct Module;

  void Look();
  void OnLook(const MasterResult& r);
  // A new module, found by a look that read `registers` (from kRegAddress
  // to kRegHardwareId).
  void Take(const std::vector<uint16_t>& registers);
  // Asks the bus for the next address until one is free (or the module's
  // own), then reads the module's settings.
  void ClaimAddress();
  void OnAddressProbe(int address, const MasterResult& r);
  void ReadSettings();
  void OnSettingsRead(const std::vector<SettingReading>& readings);
  void WriteNext();
  void AfterWrites();
  void AwaitRestart(uint32_t since);
  void OnRestartProbe(uint32_t since, const MasterResult& r);
  void Verify();
  void OnVerified(const std::vector<SettingReading>& readings);
  // The module is done: its row, what to say, then the next step.
  void Done(bool verified, CommissionProblem problem);
  void Fail(CommissionProblem problem) { Done(false, std::move(problem)); }
  // The module's row in the report and the counts; false when the report
  // could not be written (the run has then finished).
  bool Record(bool verified, CommissionProblem problem);
  void AwaitRemoval();
  void OnRemovalProbe(const MasterResult& r);
  void BackToSearch();
  void Finish(CommissionProblem problem = {});
  // Finish: the port could not be set back to the search line.
  void FinishAtLine();
  // Probe of the hardware ID at `address`, at the master's line: the ID
  // alone, or with `withSettings` every register from kRegAddress to it.
  void Probe(int address, std::function<void(const MasterResult&)> then, bool withSettings = false);
  // Adds the retries `r` took to the module's count.
  void CountRetries(const MasterResult& r);
  void CountRetries(const std::vector<SettingReading>& readings);
  // Runs `then` after `ms` on the run's timer.
  void After(int ms, std::function<void()> then);
  bool SwitchLine(const LineFormat& line);
  void Say(CommissionStatus status);
  // `f`, called only while the run that made it goes on.
  template <class F>
  auto Live(F f);
  uint32_t Now() const;

  ModbusMaster& master_;
  Runtime& runtime_;
  CommissionPlan plan_;
  ReportHistory history_;
  ReportFile* report_;
  LineSwitch lineSwitch_;
  ModuleClient client_;
  std::function<std::string()> now_;
  LineFormat searchLine_;
  LineFormat target_;
  Step step_ = Step::kIdle;
  std::shared_ptr<int> epoch_ = std::make_shared<int>(0);
  std::unique_ptr<Timer> timer_;
  std::function<void()> due_;
  uint32_t lookStarted_ = 0;
  std::unique_ptr<Module> module_;
  int refusedId_ = -1;  // the ID refused last, while it still answers
  int taken_ = 0;
  std::map<int, int> failedIds_;  // this run's failed modules: ID -> address
  std::vector<CommissionRow> rows_;
  CommissionSummary summary_;
  CommissionStatus status_;
};

}  // namespace kv27
