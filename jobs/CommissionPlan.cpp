/*
 * Works out a batch from values alone, with no exchange on the line and no state kept between
 * calls. The target line comes first: it decides whether the plan can run and fills the line
 * settings each module is expected to hold. For each module, the values held and a free address
 * give the expected values, the difference between the two gives the ordered writes, and those
 * writes tell whether a restart is needed.
 */
#include "jobs/CommissionPlan.h"

#include <algorithm>

#include "master/LineOpener.h"
#include "master/ModuleClient.h"

namespace kv27 {

namespace {

// The settings of the module's own line and address.
SettingRef HoldingAt(uint16_t reg) { return *SettingAt(Function::kReadHolding, reg); }
// HoldingAt dereferences its lookup untested, so each register used here must have a holding row
// in the description.
SettingRef AddressSetting() { return HoldingAt(kRegAddress); }
SettingRef RateSetting() { return HoldingAt(kRegRate); }
SettingRef StopBitsSetting() { return HoldingAt(kRegStopBits); }
SettingRef ParitySetting() { return HoldingAt(kRegParity); }

}  // namespace

LineFormat TargetLine(const CommissionPlan& plan, const LineFormat& searchLine) {
  LineFormat line = searchLine;
  if (plan.withLineSettings) {
    for (const BackupSetting& s : plan.profile.settings) {
      if (s.ref == RateSetting()) {
        // The profile stores module codes, not bit rates. A code that decodes to nothing leaves
        // the search line's value standing, and the same goes for stop bits and parity.
        if (const RateRow* rate = RateOfModuleCode(s.logical)) line.bitRate = rate->bitRate;
      } else if (s.ref == StopBitsSetting()) {
        if (const auto stop = StopBitsOfCode(s.logical)) line.stopBits = *stop;
      } else if (s.ref == ParitySetting()) {
        if (const auto parity = ParityOfCode(s.logical)) line.parity = *parity;
      }
    }
  }
  // Given values come last and count even without withLineSettings: a profile rate of 19200 and a
  // given 38400 end at 38400.
  if (plan.rate) line.bitRate = *plan.rate;
  if (plan.stopBits) line.stopBits = *plan.stopBits;
  if (plan.parity) line.parity = *plan.parity;
  return line;
}

Result<void> CheckPlan(const CommissionPlan& plan, const LineFormat& searchLine,
                       bool lineCanChange) {
  if (plan.firstAddress < kMinStationAddress || plan.firstAddress > kMaxStationAddress) {
    return Problem{"the first address must be 1 to 247"};
  }
  if (plan.count < 0) return Problem{"the count must be 0 (no end) or more"};
  if (plan.searchAddress < kLoneModuleAddress || plan.searchAddress > kMaxStationAddress) {
    return Problem{"the address new modules answer at must be 0 to 247"};
  }
  if (plan.mode == CommissionMode::kGrowingBus && plan.searchAddress == kLoneModuleAddress) {
    return Problem{
        "on a growing bus new modules need an address of their own to be found at "
        "(every module answers station 0)"};
  }
  const LineFormat target = TargetLine(plan, searchLine);
  if (!IsModuleLine(target)) return Problem{"the module cannot run " + LineText(target)};
  if (!PcCanRun(target)) {
    return Problem{"a PC port cannot run " + LineText(target) + " to verify the module there"};
  }
  // A target equal to the search line passes on any port, since nothing has to change.
  if (target != searchLine && !lineCanChange) {
    return Problem{"the line settings cannot be changed on this port"};
  }
  const CommissionTiming& t = plan.timing;
  if (t.probePeriodMs < 1 || t.removalWaitMs < 0 || t.restartWaitMs < 1) {
    return Problem{"the probe period and restart wait must be 1 ms or more"};
  }
  return {};
}

std::optional<int> NextAddress(const CommissionPlan& plan, const ReportHistory& history,
                               const std::map<int, int>& inUse) {
  for (int a = plan.firstAddress; a <= kMaxStationAddress; ++a) {
    // A verified address stays taken even when another row failed at it and reuseFailed is set.
    if (history.doneAddresses.count(a)) continue;
    // From first address 5, with 5 done, 6 failed and 7 in use, the result is 8; with reuseFailed
    // it is 6.
    if (!plan.reuseFailed && history.failedAddresses.count(a)) continue;
    if (inUse.count(a)) continue;
    if (plan.mode == CommissionMode::kGrowingBus && a == plan.searchAddress) continue;
    return a;
  }
  return std::nullopt;
}

SettingValues ExpectedSettings(const CommissionPlan& plan, const LineFormat& target, int address,
                               const SettingValues& held) {
  SettingValues expected = held;
  for (const BackupSetting& s : plan.profile.settings) {
    // The profile's line settings are skipped here, because `target` already includes them where
    // the plan asks for them.
    if (!s.ref.row->lineSetting) expected[s.ref] = s.logical;
  }
  // Needs a target the module can run: a rate without a module code would go in as -1.
  expected[RateSetting()] = int32_t(ModuleRateCode(target.bitRate).value_or(-1));
  // The enum's own number becomes the setting's value, so the enumerators must equal the module's
  // codes; parity works the same way.
  expected[StopBitsSetting()] = int32_t(target.stopBits);
  expected[ParitySetting()] = int32_t(target.parity);
  expected[AddressSetting()] = address;
  return expected;
}

std::vector<CommissionWrite> PlannedWrites(const SettingValues& held,
                                           const SettingValues& expected) {
  std::vector<SettingRef> order;
  for (const SettingRef& ref : KeptSettings()) {
    if (!ref.row->lineSetting) order.push_back(ref);
  }
  for (const SettingRef& ref : KeptSettings()) {
    // The address is held back because it is appended by itself below; without this test it would
    // be listed twice.
    if (ref.row->lineSetting && ref != AddressSetting()) order.push_back(ref);
  }
  order.push_back(AddressSetting());
  const auto value = [](const SettingValues& values, const SettingRef& ref) {
    const auto it = values.find(ref);
    // A setting absent from a map counts as 0, so one absent from both sides gives no write.
    return it == values.end() ? 0 : it->second;
  };
  std::vector<CommissionWrite> writes;
  for (const SettingRef& ref : order) {
    const int32_t from = value(held, ref), to = value(expected, ref);
    if (from != to) writes.push_back({ref, from, to});
  }
  return writes;
}

bool NeedsRestart(const std::vector<CommissionWrite>& writes) {
  // An empty list gives false: a module that already holds everything needs no restart.
  return std::any_of(writes.begin(), writes.end(),
                     [](const CommissionWrite& w) { return w.ref.row->lineSetting; });
}

}  // namespace kv27
