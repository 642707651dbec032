// The read planner: the fewest requests the register map allows, never
// across a register the module lacks, never over the module's limit; a
// refused block read again one register at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/ReadPlan.h"

namespace kv27 {
namespace {

constexpr Function k03 = Function::kReadHolding;
constexpr Function k04 = Function::kReadInput;

struct Block {
  Function function;
  uint16_t first;
  uint16_t count;
  std::vector<size_t> wanted;
  bool operator==(const Block&) const = default;
};

std::vector<Block> Blocks(const std::vector<BlockRead>& plan) {
  std::vector<Block> blocks;
  for (const BlockRead& b : plan) blocks.push_back({b.function, b.first, b.count, b.wanted});
  return blocks;
}

std::string Text(const std::vector<Block>& blocks) {
  std::string t;
  for (const Block& b : blocks) {
    t += "[" + std::to_string(int(b.function)) + " " + std::to_string(b.first) + "+" +
         std::to_string(b.count) + ":";
    for (size_t i : b.wanted) t += " " + std::to_string(i);
    t += "] ";
  }
  return t;
}

// A map of one long run, to reach the limit the module's own map never does.
constexpr RegisterRun kLongRun[] = {{0x1000, 300, false, RegisterAccess::kReadWrite}};

TEST(ReadPlan, PlansTheFewestRequestsTheMapAllows) {
  struct Case {
    const char* what;
    std::vector<RegisterRead> wanted;
    std::vector<Block> plan;
    std::span<const RegisterRun> map = kRegisterRuns;
  };
  const Case cases[] = {
      {"adjacent registers: one request",
       {{k03, kRegUpperLimit}, {k03, kRegUpperLimit + 1}},
       {{k03, kRegUpperLimit, 2, {0, 1}}}},
      {"a hole between them: two (0x0005-0x0007 are none of the module's)",
       {{k03, kRegAdc16 + 1}, {k03, kRegStopBits}},
       {{k03, kRegAdc16 + 1, 1, {0}}, {k03, kRegStopBits, 1, {1}}}},
      {"a register the module has, not asked for, is read along",
       {{k03, kRegAddress}, {k03, kRegTemperature}},
       {{k03, kRegAddress, 3, {0, 1}}}},
      {"address to hardware ID: one block of four",
       {{k03, kRegHardwareId}, {k03, kRegRate}, {k03, kRegAddress}, {k03, kRegTemperature}},
       {{k03, kRegAddress, 4, {0, 1, 2, 3}}}},
      {"function 04 lacks the address and the rate: no block over them",
       {{k04, kRegAdc16}, {k04, kRegTemperature}, {k04, kRegHardwareId}},
       {{k04, kRegAdc16, 1, {0}}, {k04, kRegTemperature, 2, {1, 2}}}},
      {"two functions never share a request",
       {{k03, kRegAdc16}, {k04, kRegAdc16 + 1}, {k03, kRegAdc16 + 1}},
       {{k03, kRegAdc16, 2, {0, 2}}, {k04, kRegAdc16 + 1, 1, {1}}}},
      {"a register asked twice is read once",
       {{k03, kRegScaled}, {k03, kRegScaled}, {k03, kRegScaled + 1}},
       {{k03, kRegScaled, 2, {0, 1, 2}}}},
      {"requests in the order of their first wanted read",
       {{k03, kRegOffset}, {k03, kRegStopBits}, {k03, kRegOffset + 1}, {k03, kRegParity}},
       {{k03, kRegOffset, 2, {0, 2}}, {k03, kRegStopBits, 2, {1, 3}}}},
      {"a register the map does not know is read alone",
       {{k03, kRegStatus}, {k03, kRegStatus + 1}, {k03, kRegStatus + 2}},
       {{k03, kRegStatus, 1, {0}}, {k03, kRegStatus + 1, 1, {1}}, {k03, kRegStatus + 2, 1, {2}}}},
      {"the limit: kMaxReadCount registers in one request",
       {{k03, 0x1000}, {k03, 0x1000 + kMaxReadCount - 1}},
       {{k03, 0x1000, kMaxReadCount, {0, 1}}},
       kLongRun},
      {"one more is a second request",
       {{k03, 0x1000}, {k03, 0x1000 + kMaxReadCount}, {k03, 0x1000 + kMaxReadCount + 1}},
       {{k03, 0x1000, 1, {0}}, {k03, 0x1000 + kMaxReadCount, 2, {1, 2}}},
       kLongRun},
      {"nothing wanted, nothing read", {}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<Block> plan = Blocks(PlanReads(c.wanted, c.map));
    EXPECT_EQ(plan, c.plan) << c.what << ": " << Text(plan);
  }
}

// Every setting and reading stands in the map, and every request of a plan
// of them takes in only registers the module has, at most kMaxReadCount.
TEST(ReadPlan, EverySettingIsInTheMapAndNoPlanLeavesIt) {
  std::vector<RegisterRead> all;
  for (const SettingRow& row : Settings()) {
    for (int ch = 0; ch < (row.perChannel ? kChannelCount : 1); ++ch) {
      all.push_back({row.read, RegisterOf(row, ch)});
      EXPECT_TRUE(ModuleHasRegister(row.read, RegisterOf(row, ch))) << SettingKey(row, ch);
    }
  }
  const std::vector<BlockRead> plan = PlanReads(all);
  std::vector<int> served(all.size(), 0);
  for (const BlockRead& b : plan) {
    EXPECT_LE(b.count, kMaxReadCount);
    for (uint32_t r = b.first; r < uint32_t(b.first) + b.count; ++r) {
      EXPECT_TRUE(ModuleHasRegister(b.function, uint16_t(r))) << r;
    }
    for (size_t i : b.wanted) {
      ++served[i];
      EXPECT_GE(all[i].reg, b.first);
      EXPECT_LT(all[i].reg, b.first + b.count);
      EXPECT_EQ(all[i].function, b.function);
    }
  }
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(served[i], 1) << i;
  // The map's runs of settings: the two converter values by 03 with the
  // module type, firmware and status after them, the converter values by
  // 04, stop bits and parity, address to hardware ID, and a pair for each
  // of the seven other per-channel rows.
  EXPECT_EQ(plan.size(), 11u) << Text(Blocks(plan));
  const auto first = std::find_if(plan.begin(), plan.end(), [](const BlockRead& b) {
    return b.function == k03 && b.first == kRegAdc16;
  });
  ASSERT_NE(first, plan.end()) << Text(Blocks(plan));
  EXPECT_EQ(first->count, kRegStatus - kRegAdc16 + 1) << Text(Blocks(plan));
}

// What a write does to each register, by its run; none for a hole.
TEST(ReadPlan, EachRegisterHasTheAccessOfItsRun) {
  const std::pair<uint16_t, std::optional<RegisterAccess>> cases[] = {
      {kRegAdc16, RegisterAccess::kReadOnly},
      {kRegModuleType, RegisterAccess::kReadOnly},
      {kRegStatus, RegisterAccess::kReadOnly},
      {kRegStatus + 1, std::nullopt},
      {kRegParity, RegisterAccess::kReadWrite},
      {kRegRate, RegisterAccess::kReadWrite},
      {kRegHardwareId, RegisterAccess::kReadOnly},
      {kRegRestart, RegisterAccess::kCommand},
      {kRegScaled + 1, RegisterAccess::kReadOnly},
      {kRegUpperLimit + 1, RegisterAccess::kReadWrite},
      {kRegUpperLimit + 2, std::nullopt},
      {kRegOffset, RegisterAccess::kReadWrite},
      {kRegAdc16Orbex + 1, RegisterAccess::kReadOnly},
      {0xFFFF, std::nullopt},
  };
  for (const auto& [reg, access] : cases) EXPECT_EQ(AccessOf(reg), access) << reg;
  // The settings a command writes are the registers the map takes writes to.
  for (const SettingRow& row : Settings()) {
    EXPECT_EQ(AccessOf(RegisterOf(row, 0)),
              row.writable ? RegisterAccess::kReadWrite : RegisterAccess::kReadOnly)
        << row.name;
  }
}

TEST(ReadPlan, ARefusedBlockIsReadOneWantedRegisterAtATime) {
  const std::vector<RegisterRead> wanted = {
      {k03, kRegAddress}, {k03, kRegHardwareId}, {k03, kRegAddress}, {k03, kRegRate}};
  const std::vector<BlockRead> plan = PlanReads(wanted);
  ASSERT_EQ(plan.size(), 1u);
  // The temperature was read along only: it is not read alone.
  const std::vector<Block> singles = Blocks(SingleReads(plan[0], wanted));
  const std::vector<Block> expected = {
      {k03, kRegAddress, 1, {0, 2}}, {k03, kRegHardwareId, 1, {1}}, {k03, kRegRate, 1, {3}}};
  EXPECT_EQ(singles, expected) << Text(singles);
}

}  // namespace
}  // namespace kv27
