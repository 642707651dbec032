// The plan of a batch, before anything goes on the line: the addresses
// handed out in turn, and what a module found is to hold and the writes
// that take it there, by each setting's identity.
#include <gtest/gtest.h>

#include "jobs/CommissionPlan.h"
#include "testing/CommissionProfile.h"

namespace kv27 {
namespace {

SettingRef Ref(const char* key) { return *ParseSettingKey(key); }

CommissionPlan PlanOfProfile() {
  CommissionPlan plan;
  plan.profile = *ParseBackup(kCommissionProfileJson);
  return plan;
}

TEST(CommissionPlan, AddressesSkipWhatTheReportAndTheBusHold) {
  ReportHistory history;
  history.doneAddresses = {10, 11};
  history.failedAddresses = {12};
  const std::map<int, int> inUse = {{13, 8001}};
  struct Case {
    const char* what;
    int first;
    bool reuseFailed;
    CommissionMode mode;
    int searchAddress;
    std::optional<int> next;
  };
  const Case cases[] = {
      {"done, failed and in use skipped", 10, false, CommissionMode::kAlone, 0, 14},
      {"a failed one given again", 10, true, CommissionMode::kAlone, 0, 12},
      {"the search address of a growing bus skipped", 10, false, CommissionMode::kGrowingBus, 14,
       15},
      {"alone, the search address is no station", 14, false, CommissionMode::kAlone, 14, 14},
      {"from the first address on", 20, false, CommissionMode::kAlone, 0, 20},
      {"none left", kMaxStationAddress + 1, false, CommissionMode::kAlone, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    CommissionPlan plan;
    plan.firstAddress = c.first;
    plan.reuseFailed = c.reuseFailed;
    plan.mode = c.mode;
    plan.searchAddress = c.searchAddress;
    EXPECT_EQ(NextAddress(plan, history, inUse), c.next) << c.what;
  }
}

// A module that holds the profile but for two settings, a rate and its
// address: only those are written, the rate after the others, the address
// last; a line setting written asks for a restart.
TEST(CommissionPlan, OnlyWhatDiffersIsWrittenTheLineSettingsAfterTheOthersTheAddressLast) {
  CommissionPlan plan = PlanOfProfile();
  plan.withLineSettings = true;
  const LineFormat target = TargetLine(plan, LineFormat{});
  SettingValues held;
  for (const BackupSetting& s : plan.profile.settings) held[s.ref] = s.logical;
  held[Ref("address")] = 1;
  held[Ref("lower-limit.ch2")] = 7;
  held[Ref("rate")] = 3;
  held[Ref("input-type.ch1")] = 7;
  const SettingValues expected = ExpectedSettings(plan, target, 40, held);
  EXPECT_EQ(expected.at(Ref("address")), 40);
  EXPECT_EQ(expected.at(Ref("rate")), 5) << "the profile's rate, asked for";
  EXPECT_EQ(expected.at(Ref("lower-limit.ch2")), 5);
  const std::vector<CommissionWrite> writes = PlannedWrites(held, expected);
  std::vector<std::string> order;
  for (const CommissionWrite& w : writes) {
    order.push_back(SettingKey(*w.ref.row, w.ref.channel) + " " + std::to_string(w.from) + ">" +
                    std::to_string(w.to));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"lower-limit.ch2 7>5", "input-type.ch1 7>6",
                                             "rate 3>5", "address 1>40"}));
  EXPECT_TRUE(NeedsRestart(writes));
  // At its address already, and the line kept: what differs in force at once.
  plan.withLineSettings = false;
  held[Ref("address")] = 40;
  held[Ref("rate")] = int32_t(*ModuleRateCode(LineFormat{}.bitRate));
  const auto kept = PlannedWrites(held, ExpectedSettings(plan, LineFormat{}, 40, held));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_FALSE(NeedsRestart(kept));
}

}  // namespace
}  // namespace kv27
