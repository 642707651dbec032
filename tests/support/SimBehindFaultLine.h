#pragma once
// kv27-sim with its readings held at known values, behind a FaultLine whose
// tool side is COM1 of the line's own ports directory (KV27_PORTS is set to
// it), and the tally of values against those held.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/FaultLine.h"
#include "testing/SimProcess.h"
#include "tests/support/Tally.h"

namespace kv27 {

// What kv27-sim holds its scaled readings at, as the tool shows them.
inline const std::string kHeldReading[2] = {"50.0", "-12.3"};

// `count` times KV27_FAULT_SCALE when that is set to a whole number above
// 0 (for the long runs), else `count`.
inline long ScaledCount(long count) {
  const char* v = std::getenv("KV27_FAULT_SCALE");
  const long scale = v ? std::atol(v) : 0;
  return scale > 0 ? count * scale : count;
}

// One line per run, to be read off the test output.
inline void PrintTally(const std::string& what, const Tally& t, const FaultCounts& line) {
  std::printf(
      "line faults: %s: %ld values: %ld correct / %ld error / %ld wrong "
      "(%ld of %ld replies faulted)\n",
      what.c_str(), t.values(), t.correct, t.error, t.wrong, line.Faulted(), line.replies);
  std::fflush(stdout);
}

class SimBehindFaultLine : public ::testing::Test {
 protected:
  // Starts kv27-sim (with `simArgs` besides the held readings) and the line
  // in front of it with `plan`.
  void StartLine(const FaultPlan& plan, std::vector<std::string> simArgs = {}) {
    ASSERT_FALSE(dir.path().empty());
    const std::string link = dir / "module";
    simArgs.insert(simArgs.begin(), {"--link", link, "--seed", "7", "--hold",
                                     kHeldReading[0] + "," + kHeldReading[1]});
    const Result<void> started = sim.Start(KV27_SIM_PATH, simArgs, dir / "sim.err");
    ASSERT_TRUE(started) << started.text();
    const Result<void> lined = line.Start(link, 1, plan);
    ASSERT_TRUE(lined) << lined.text();
    setenv("KV27_PORTS", line.PortsPath().c_str(), 1);
  }
  void TearDown() override {
    line.Stop();
    unsetenv("KV27_PORTS");
  }

  TempDir dir;
  SimProcess sim;
  FaultLine line;
};

}  // namespace kv27
