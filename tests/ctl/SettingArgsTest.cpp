// What kv27ctl's set and restore say about a value before writing it.
#include "ctl/SettingArgs.h"

#include <gtest/gtest.h>

namespace kv27 {
namespace {

int RateCode(int32_t bitRate) { return FindRate(bitRate)->moduleCode; }

// A line setting whose line kv27ctl could not open after the restart is
// refused with the line it would make; any other value is done.
TEST(SettingArgs, AValueThatLosesTheModuleIsRefusedWithTheLineItMakes) {
  struct Case {
    const char* setting;
    int32_t logical;
    LineFormat now;
    const char* line;  // the line refused, in the problem; null: kept in reach
  };
  const LineFormat eightN1{};
  const Case cases[] = {
      {"rate", RateCode(56000), eightN1, "56000 8N1"},
      {"rate", RateCode(19200), eightN1, nullptr},
      // The rest of the line is the one in use now.
      {"rate", RateCode(43000), {9600, StopBits::kTwo, Parity::kEven}, "43000 8E2"},
      {"stop-bits", int32_t(StopBits::kOneAndHalf), eightN1, "9600 8N1.5"},
      {"stop-bits", int32_t(StopBits::kTwo), eightN1, nullptr},
      {"parity", int32_t(Parity::kOdd), {56000, StopBits::kOne, Parity::kNone}, "56000 8O1"},
      {"parity", int32_t(Parity::kOdd), eightN1, nullptr},
      {"address", 9, eightN1, nullptr},
  };
  for (const Case& c : cases) {
    const SettingRow* row = FindSetting(c.setting);
    ASSERT_NE(row, nullptr) << c.setting;
    const Result<void> kept = KeepsTheModuleReachable(*row, c.logical, c.now);
    if (!c.line) {
      EXPECT_TRUE(kept) << c.setting << " " << c.logical << ": " << kept.text();
      continue;
    }
    ASSERT_FALSE(kept) << c.setting << " " << c.logical;
    EXPECT_EQ(kept.text(), "kv27ctl itself cannot open " + std::string(c.line) +
                               " (a PC serial port cannot run it), so after its restart the "
                               "module could not be reached; --force writes it all the same");
  }
}

}  // namespace
}  // namespace kv27

// Only a lone "=" between two arguments without one is taken for a split
// "NAME = VALUE"; anything else stays as typed, to be refused as it is.
TEST(SettingArgs, ASplitAssignmentIsJoinedAndNothingElse) {
  using Args = std::vector<std::string>;
  const std::pair<Args, Args> cases[] = {
      {{"upper-limit.ch1", "=", "5"}, {"upper-limit.ch1=5"}},
      {{"rate=5", "parity", "=", "even", "offset.ch1=1"},
       {"rate=5", "parity=even", "offset.ch1=1"}},
      {{"=", "5"}, {"=", "5"}},
      {{"upper-limit.ch1", "="}, {"upper-limit.ch1", "="}},
      {{"rate=", "=", "5"}, {"rate=", "=", "5"}},
      {{"rate", "=", "parity=2"}, {"rate", "=", "parity=2"}},
  };
  for (const auto& [typed, joined] : cases) {
    EXPECT_EQ(kv27::JoinSplitAssignments(typed), joined) << ::testing::PrintToString(typed);
  }
}

TEST(SettingArgs, AnAssignmentLosesTheBlanksAroundItsParts) {
  const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
      {"upper-limit.ch1=5", {"upper-limit.ch1", "5"}},
      {"upper-limit.ch1 = 5", {"upper-limit.ch1", "5"}},
      {"\t offset.ch2 =\t-3 ", {"offset.ch2", "-3"}},
      {"input-type.ch1 = 2 (0-10V)", {"input-type.ch1", "2 (0-10V)"}},
      {"rate=", {"rate", ""}},
  };
  for (const auto& [arg, parts] : cases) {
    const auto a = kv27::ParseAssignment(arg);
    ASSERT_TRUE(a) << arg;
    EXPECT_EQ(a->name, parts.first) << arg;
    EXPECT_EQ(a->value, parts.second) << arg;
  }
  const auto none = kv27::ParseAssignment("upper-limit.ch1 5");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.text(),
            "\"upper-limit.ch1 5\": give NAME=VALUE, for example upper-limit.ch1=12.5");
}
