#pragma once
// kv27-sim behind a TCP listener, with four settings given values of their
// own that do not move, behind a FaultyTcpProxy; and the tally of values
// shown against what a clean read gave.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/FaultyTcpProxy.h"
#include "testing/SimProcess.h"
#include "tests/support/Tally.h"

namespace kv27 {

// Settings read again and again, each set to a value of its own first, so
// that a reply taken for another request's shows as a wrong value. Each is
// read with the same request shape (03, one register, station 1).
inline const std::vector<std::string> kSteadySettings = {"upper-limit.ch1", "lower-limit.ch1",
                                                         "upper-limit.ch2", "lower-limit.ch2"};
inline const std::vector<std::string> kSteadyValues = {
    "upper-limit.ch1=12.5", "lower-limit.ch1=-7.5", "upper-limit.ch2=55.5", "lower-limit.ch2=-3.5"};

// One line per run, to be read off the test output.
inline void PrintTally(const std::string& what, const Tally& t, const TcpFaultCounts& proxy) {
  std::printf(
      "network faults: %s: %ld values: %ld correct / %ld error / %ld wrong "
      "(%ld of %ld replies faulted, %ld withheld)\n",
      what.c_str(), t.values(), t.correct, t.error, t.wrong, proxy.Faulted(), proxy.replies,
      proxy.withheld);
  std::fflush(stdout);
}

inline int ExitStatus(const RunResult& r) {
  return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
}

class SimBehindFaultyProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    // kv27ctl with settings and ports of its own, never the user's.
    std::filesystem::create_directories(dir / "config");
    std::filesystem::create_directories(dir / "ports");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("KV27_PORTS", (dir / "ports").c_str(), 1);
  }
  void TearDown() override { proxy.Stop(); }

  // kv27-sim behind `--tcp` or `--mbtcp` on a free port; the steady settings
  // written on a clean connection and read back, each setting's line as a
  // clean `get` prints it in `expected`; then the proxy in front with
  // `plan`.
  void StartBehindProxy(const std::string& listen, const TcpFaultPlan& plan) {
    const Result<void> started =
        sim.Start(KV27_SIM_PATH, {listen, "0", "--seed", "7"}, dir / "sim.err");
    ASSERT_TRUE(started) << started.text();
    moduleUrl = ListenUrlOf(sim.readyLine());
    ASSERT_FALSE(moduleUrl.empty()) << sim.readyLine();
    std::vector<std::string> set{KV27CTL_PATH, "-p", moduleUrl, "set"};
    set.insert(set.end(), kSteadyValues.begin(), kSteadyValues.end());
    RunResult r = RunToEnd(set, dir, 60000);
    ASSERT_EQ(ExitStatus(r), 0) << r.err;
    std::vector<std::string> get{KV27CTL_PATH, "-p", moduleUrl, "get"};
    get.insert(get.end(), kSteadySettings.begin(), kSteadySettings.end());
    r = RunToEnd(get, dir, 60000);
    ASSERT_EQ(ExitStatus(r), 0) << r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      expected[line.substr(0, line.find(" = "))] = line;
    }
    ASSERT_EQ(expected.size(), kSteadySettings.size()) << r.out;
    const Result<void> proxied = proxy.Start(moduleUrl, plan);
    ASSERT_TRUE(proxied) << proxied.text();
  }

  TempDir dir;
  SimProcess sim;
  FaultyTcpProxy proxy;
  std::string moduleUrl;
  std::map<std::string, std::string> expected;  // setting -> "name = value"
};

}  // namespace kv27
