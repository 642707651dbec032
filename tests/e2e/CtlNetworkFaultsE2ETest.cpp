// kv27ctl through a faulty network to kv27-sim, on tcp:// and mbtcp://:
// whatever the network does to the replies, every value kv27ctl shows is
// the module's. A value is correct, missing (an error said so) or wrong;
// zero wrong is the only pass. Each kind prints its counts on a
// "network faults:" line.
//
// Each kind takes 150 runs of `kv27ctl -t 200ms -r 0 get` with the four
// steady settings each (600 values), every run on a connection of its own.
// A run reads them in two requests (the limits of both channels, then the
// lower limits), so the network carries 300 replies.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <sstream>

#include "tests/support/SimBehindFaultyProxy.h"

using namespace kv27;

namespace {

constexpr int kRuns = 150;
constexpr int kSettingsPerRun = 4;
// The settings of a run stand in pairs of adjacent registers: one reply
// carries two values.
constexpr int kValuesPerReply = 2;

struct FaultCase {
  const char* listen;  // kv27-sim's option
  TcpFault fault;
  double probability = 0.1;
  double lateMinMs = 200, lateMaxMs = 300;
  double duplicateMinMs = 0, duplicateMaxMs = 5;
};

std::string NameOf(const FaultCase& c) {
  std::string name = std::string(c.listen + 2) + " " + TcpFaultName(c.fault);
  if (c.probability != 0.1) name += " p " + std::to_string(int(c.probability * 100)) + "%";
  if (c.lateMinMs != 200) name += " 5x";
  if (c.duplicateMinMs != 0) name += " " + std::to_string(int(c.duplicateMinMs)) + " ms after";
  return name;
}

std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << NameOf(c); }

class CtlThroughFaultyNetwork : public SimBehindFaultyProxy,
                                public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CtlThroughFaultyNetwork, ShowsNoWrongValue) {
  const FaultCase& c = GetParam();
  const bool modbusTcp = std::string(c.listen) == "--mbtcp";
  TcpFaultPlan plan;
  plan.fault = c.fault;
  plan.probability = c.probability;
  plan.seed = 29;
  plan.lateMinMs = c.lateMinMs;
  plan.lateMaxMs = c.lateMaxMs;
  plan.duplicateMinMs = c.duplicateMinMs;
  plan.duplicateMaxMs = c.duplicateMaxMs;
  ASSERT_NO_FATAL_FAILURE(StartBehindProxy(c.listen, plan));

  Tally t;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::string> args{KV27CTL_PATH, "-p", proxy.Url(), "-t", "200ms", "-r", "0", "get"};
    for (int i = 0; i < kSettingsPerRun; ++i) {
      // Each pair follows the other, in the same shape: a reply taken for
      // the next request shows as the other pair's values.
      args.push_back(kSteadySettings[size_t(run + i) % kSteadySettings.size()]);
    }
    // Bounded far above what a run needs: every value timing out, and the
    // quiet after each.
    const RunResult r = RunToEnd(args, dir, 60000);
    ASSERT_NE(r.status, -1) << "kv27ctl did not end in time";
    long shown = 0;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line); ++shown) {
      const std::string key = line.substr(0, line.find(" = "));
      const auto want = expected.find(key);
      t.Count(false, want != expected.end() && want->second == line);
      if (want == expected.end() || want->second != line)
        ADD_FAILURE() << "run " << run << ": " << line;
    }
    long missed = 0;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);)
      missed += line.find(proxy.Url() + ", station 1: ") != std::string::npos;
    for (long i = 0; i < missed; ++i) t.Count(true, false);
    EXPECT_EQ(shown + missed, kSettingsPerRun) << r.out << r.err;
    // A run shows all it was asked for and ends 0, or says what it missed
    // and ends 1.
    EXPECT_EQ(ExitStatus(r), missed == 0 ? 0 : 1) << r.err;
  }
  const TcpFaultCounts counts = proxy.Counts();
  PrintTally(NameOf(c) + ", -t 200ms -r 0", t, counts);
  EXPECT_EQ(t.wrong, 0) << "wrong values shown as valid";
  EXPECT_EQ(counts.connections, kRuns);
  // The run was faulted as planned: not a quiet network by accident.
  if (c.fault == TcpFault::kMixed) {
    const TcpFault last = modbusTcp ? TcpFault::kWrongTransaction : TcpFault::kPieces;
    for (int k = int(TcpFault::kDuplicate); k <= int(last); ++k) {
      EXPECT_GE(counts.faulted[size_t(k)], 1) << TcpFaultName(TcpFault(k));
    }
  } else {
    EXPECT_GE(counts.faulted[size_t(c.fault)] - counts.withheld, 10);
  }
  switch (c.fault) {
    case TcpFault::kWrongTransaction:
      // Each such reply is dropped, never taken: its values are missing,
      // and only its.
      EXPECT_EQ(t.error, kValuesPerReply * counts.faulted[size_t(c.fault)]);
      break;
    case TcpFault::kDuplicate:
      // A copy long after the reply is taken for a later answer and
      // withdrawn: that value is missing.
      if (c.duplicateMinMs > 5) {
        EXPECT_GT(t.correct, t.values() / 2);
        break;
      }
      [[fallthrough]];
    case TcpFault::kPieces:
      // A copy is dropped, a reply in pieces taken whole: the value shown
      // all the same. A pause stretched by a stalled machine past the byte
      // timeout may still cost one.
      EXPECT_GE(t.correct, t.values() * 97 / 100);
      break;
    default: EXPECT_GT(t.correct, t.values() / 2);
  }
}

// With several -p, -v names each frame's line and tells why a frame was
// not taken, as with one: the faulty line's bad replies carry their tags,
// the clean line's frames none.
TEST_F(SimBehindFaultyProxy, FramesOfSeveralLinesAreLoggedWithTheirLineAndWhyNotTaken) {
  TcpFaultPlan plan;
  plan.fault = TcpFault::kGarbage;
  plan.probability = 1.0;
  plan.seed = 31;
  ASSERT_NO_FATAL_FAILURE(StartBehindProxy("--tcp", plan));
  std::vector<std::string> args{KV27CTL_PATH, "-v", "-r",      "0",  "-p",
                                proxy.Url(),  "-p", moduleUrl, "get"};
  args.insert(args.end(), kSteadySettings.begin(), kSteadySettings.end());
  const RunResult r = RunToEnd(args, dir, 60000);
  ASSERT_NE(r.status, -1) << "kv27ctl did not end in time";
  const std::string ts = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\S* )";
  const std::regex tagged(ts + std::regex_replace(proxy.Url(), std::regex(R"([.:/])"), R"(\$&)") +
                          R"( (<-|<\?) [0-9A-F ]+  \(.+\))");
  int tags = 0, clean = 0;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);) {
    if (std::regex_match(line, tagged)) ++tags;
    if (line.find(" " + moduleUrl + " ") != std::string::npos) {
      ++clean;
      EXPECT_EQ(line.find("  ("), std::string::npos) << line;
    }
  }
  EXPECT_GT(tags, 0) << r.err;
  EXPECT_GE(clean, 2) << r.err;
  // The clean line's values are the module's, each under its port.
  std::istringstream out(r.out);
  const std::string label = moduleUrl + ": ";
  int shown = 0;
  for (std::string line; std::getline(out, line);) {
    if (line.rfind(label, 0) != 0) continue;
    ++shown;
    const std::string value = line.substr(label.size());
    const auto want = expected.find(value.substr(0, value.find(" = ")));
    EXPECT_TRUE(want != expected.end() && want->second == value) << line;
  }
  EXPECT_GT(shown, 0) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    NetworkFaults, CtlThroughFaultyNetwork,
    // Copies on half the replies: on RTU only the guard keeps them off,
    // and one that slips past it shifts every value after it.
    ::testing::Values(
        FaultCase{"--tcp", TcpFault::kDuplicate}, FaultCase{"--tcp", TcpFault::kDuplicate, 0.5},
        FaultCase{"--tcp", TcpFault::kLate}, FaultCase{"--tcp", TcpFault::kGarbage},
        FaultCase{"--tcp", TcpFault::kPieces}, FaultCase{"--tcp", TcpFault::kMixed},
        FaultCase{"--mbtcp", TcpFault::kDuplicate}, FaultCase{"--mbtcp", TcpFault::kLate},
        FaultCase{"--mbtcp", TcpFault::kGarbage}, FaultCase{"--mbtcp", TcpFault::kPieces},
        FaultCase{"--mbtcp", TcpFault::kWrongTransaction}, FaultCase{"--mbtcp", TcpFault::kMixed},
        // Replies up to five times the timeout late; copies long after.
        FaultCase{"--tcp", TcpFault::kLate, 0.1, 900, 1300},
        FaultCase{"--tcp", TcpFault::kMixed, 0.1, 900, 1300},
        FaultCase{"--tcp", TcpFault::kDuplicate, 0.2, 200, 300, 30, 30},
        FaultCase{"--mbtcp", TcpFault::kLate, 0.1, 900, 1300}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      std::string name;
      for (const char c : NameOf(info.param)) name += std::isalnum(uint8_t(c)) ? c : '_';
      return name;
    });

}  // namespace
