#pragma once
// What a batch commissioning is to do, worked out before anything goes on
// the line: the profile, the line the modules end at, the station
// addresses handed out in turn, and for each module found the settings it
// is to hold and the writes that take it there. Commissioning runs it.
//
// Settings are held by their identity in the module's description
// (SettingRef), never by their names.
#include <map>
#include <optional>
#include <vector>

#include "base/Result.h"
#include "device/LineSettings.h"
#include "device/ModuleSettings.h"
#include "jobs/BackupFile.h"
#include "jobs/CommissionReport.h"

namespace kv27 {

enum class CommissionMode {
  kAlone,       // one module on the line at a time; it is disconnected when done
  kGrowingBus,  // done modules stay on the line, at their new addresses
};

struct CommissionTiming {
  int probePeriodMs = 500;  // from one look for a module to the next
  // Alone on the line: how long a done module must go without answering to
  // count as disconnected (a loose contact that drops one reply is not).
  int removalWaitMs = 1000;
  // The longest a restarted module may take to answer again. kv27-sim
  // answers its first request after a restart (see README); a real module
  // boots first, so this is an option.
  int restartWaitMs = 3000;
};

// How many times each exchange of a commissioning is tried again unless
// told otherwise.
inline constexpr int kCommissionRetries = 2;

struct CommissionPlan {
  Backup profile;
  int firstAddress = kMinStationAddress;
  int count = 0;  // modules to take (done or failed); 0: until stopped
  CommissionMode mode = CommissionMode::kAlone;
  int searchAddress = kLoneModuleAddress;
  // The line settings the modules get: the profile's when asked for, then
  // each one given overrides.
  bool withLineSettings = false;
  std::optional<int32_t> rate;
  std::optional<StopBits> stopBits;
  std::optional<Parity> parity;
  bool reuseFailed = false;
  int retries = kCommissionRetries;  // of each exchange with a module, 0 or more
  bool dryRun = false;               // shows what the first module found would get, writes nothing
  CommissionTiming timing;
};

// The line a module ends at, for a search at `searchLine`.
LineFormat TargetLine(const CommissionPlan& plan, const LineFormat& searchLine);
// A plan the run can carry out on a port at `searchLine`: addresses in
// range (the search address 0 or 1 ... 247; a growing bus needs one), a
// target line the module and a PC port can run, and a port that can change
// its line when the target differs. The problem is one English line.
Result<void> CheckPlan(const CommissionPlan& plan, const LineFormat& searchLine,
                       bool lineCanChange);

// One write of a module, planned or done.
struct CommissionWrite {
  SettingRef ref;
  int32_t from = 0;  // what the module held
  int32_t to = 0;    // what it is to hold
};

// The value of each setting, by the setting.
using SettingValues = std::map<SettingRef, int32_t>;

// The address the next module gets: the first from the plan's first
// address that no row of `history` holds (a failed row's only when failed
// addresses are not to be reused), that no other module answered at
// (`inUse`, address -> its ID) and, on a growing bus, that is not the search
// address (a module given it would be found again as new). None when none
// is left.
std::optional<int> NextAddress(const CommissionPlan& plan, const ReportHistory& history,
                               const std::map<int, int>& inUse);

// What a module that holds `held` (every kept setting) is to hold as
// station `address`: the profile's settings that are no line settings, the
// line settings of `target` and the address; every other as it is.
SettingValues ExpectedSettings(const CommissionPlan& plan, const LineFormat& target, int address,
                               const SettingValues& held);

// The writes that take a module from `held` to `expected`, each setting
// that differs once: the settings in force at once first, then the ones a
// restart puts in force, the address last.
std::vector<CommissionWrite> PlannedWrites(const SettingValues& held,
                                           const SettingValues& expected);
// True when one of `writes` is put in force only by a restart.
bool NeedsRestart(const std::vector<CommissionWrite>& writes);

}  // namespace kv27
