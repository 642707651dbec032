// The time one module of a batch takes, against the least it can take:
// kv27-sim on a pseudo-terminal at 9600 bit/s, the master on the real
// serial library and the Qt event loop, a batch run alone on the line with
// a new module put in the place of each one done (SIGUSR2), as an operator
// with no time of their own would.
//
//   kv27-bench-commission --sim PATH [--modules N] [--rate BPS]
//
// For each module it prints the time taken against the least possible
// time at the line's limit: each exchange its characters at the rate, the
// module's turnaround and one 3.5-character gap, plus the simulator's
// restart time (the time its first answer after the restart took beyond
// that exchange). Two spans: from the end of the read before the writes to
// the row written (the profile's writes, each taken on its echo, the
// restart, and the verification reads, the first of which also tells that
// the module is back), and the whole, from the moment the module was found
// (its settings read before the writes included). The operator's connect
// and disconnect are in neither.
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "jobs/Commissioning.h"
#include "master/LineOpener.h"
#include "runtime/QtRuntime.h"
#include "serial/posix/PosixSerialLibrary.h"
#include "sim/SimOptions.h"
#include "testing/CommissionProfile.h"
#include "testing/SimProcess.h"

using namespace kv27;

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "kv27-bench-commission: %s\n", what.c_str());
  return 1;
}

struct Exchange {
  size_t request = 0;
  size_t reply = 0;
  uint8_t function = 0;
  uint16_t reg = 0;
  uint32_t sentTick = 0;
  uint32_t endTick = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string simPath;
  int modules = 5;
  int32_t rate = 9600;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sim" && i + 1 < argc) {
      simPath = argv[++i];
    } else if (a == "--modules" && i + 1 < argc) {
      modules = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--rate" && i + 1 < argc) {
      rate = std::atoi(argv[++i]);
    } else {
      return Fail("usage: kv27-bench-commission --sim PATH [--modules N] [--rate BPS]");
    }
  }
  if (simPath.empty()) return Fail("--sim PATH (the kv27-sim program) is required");
  QCoreApplication app(argc, argv);
  TempDir dir;
  const std::string ports = dir / "ports";
  std::filesystem::create_directory(ports);
  const uint32_t turnaround = SimOptions{}.turnaroundMs;
  SimProcess sim;
  if (const Result<void> started =
          sim.Start(simPath,
                    {"--link", ports + "/COM1", "--rate", std::to_string(rate), "--id", "101",
                     "--turnaround", std::to_string(turnaround)},
                    dir / "sim.err");
      !started) {
    return Fail("kv27-sim did not start: " + started.text());
  }
  qputenv("KV27_PORTS", QByteArray::fromStdString(ports));
  QtRuntime runtime;
  PosixSerialLibrary library;
  const LineFormat line{rate, StopBits::kOne, Parity::kNone};
  if (OpenLine(library, 1, line) != kSioOk) return Fail("COM1 did not open");
  ModbusMaster master(library, runtime, 1, line);
  auto profile = ParseBackup(kCommissionProfileJson);
  if (!profile) return Fail("the profile: " + profile.text());
  CommissionPlan plan;
  plan.profile = std::move(*profile);
  plan.firstAddress = 10;
  plan.count = modules;
  Commissioning run(master, runtime, plan, {}, nullptr,
                    [&](const LineFormat& l) { return SetLine(library, 1, l) == kSioOk; });

  // Each exchange of the module being configured, as the master logs it.
  std::vector<Exchange> exchanges;
  bool configuring = false;
  uint32_t foundTick = 0;
  QObject::connect(&master, &ModbusMaster::FrameLogged, [&](const MasterFrame& f) {
    if (!configuring) return;
    if (f.direction == FrameDirection::kSent) {
      exchanges.push_back(
          {f.bytes.size(), 0, f.bytes[1], uint16_t(f.bytes[2] << 8 | f.bytes[3]), f.tick, 0});
    } else if (f.direction == FrameDirection::kReceived && !exchanges.empty()) {
      exchanges.back().reply = f.bytes.size();
      exchanges.back().endTick = f.tick;
    }
  });
  const double charMs = CharTimeMs(line);
  const double exchangeFloor = 3.5 * charMs + double(turnaround);
  std::vector<double> taken, least, ratios, whole, wholeLeast, wholeRatios, restarts;
  QObject::connect(&run, &Commissioning::StatusChanged, [&](const CommissionStatus& s) {
    if (s.phase == CommissionStatus::Phase::kConfiguring) {
      exchanges.clear();
      configuring = true;
      foundTick = runtime.clock().GetTickCount();
      return;
    }
    if (s.phase != CommissionStatus::Phase::kDone) return;
    configuring = false;
    const uint32_t doneTick = runtime.clock().GetTickCount();
    double need = 0, before = 0, restartMs = 0;
    uint32_t writesFrom = foundTick;
    bool written = false;
    for (size_t i = 0; i < exchanges.size(); ++i) {
      const Exchange& e = exchanges[i];
      const double cost = exchangeFloor + double(e.request + e.reply) * charMs;
      written = written || e.function == kWriteSingle;
      if (!written) {
        before += cost;
        writesFrom = e.endTick;
        continue;
      }
      need += cost;
      // The first answer after the restart: what it took beyond its own
      // exchange is the module's restart time.
      if (i > 0 && exchanges[i - 1].function == kWriteSingle &&
          exchanges[i - 1].reg == kRegRestart) {
        const double answered = double(uint32_t(e.endTick - exchanges[i - 1].endTick));
        restartMs = std::max(0.0, answered - cost);
      }
    }
    need += restartMs;
    const double took = double(uint32_t(doneTick - writesFrom));
    const double all = double(uint32_t(doneTick - foundTick));
    taken.push_back(took);
    least.push_back(need);
    ratios.push_back(took / need);
    whole.push_back(all);
    wholeLeast.push_back(need + before);
    wholeRatios.push_back(all / (need + before));
    restarts.push_back(restartMs);
    std::printf(
        "module %d: ID %d, station %d, %s: %.0f ms from the writes, least %.1f ms, ratio %.3f; "
        "found to row %.0f ms, least %.1f ms, ratio %.3f; %zu exchanges, restart %.1f ms\n",
        s.number, s.hardwareId, s.address, s.verified ? "verified" : "failed", took, need,
        took / need, all, need + before, all / (need + before), exchanges.size(), restartMs);
    std::fflush(stdout);
    if (s.disconnect && sim.SignalForLine(SIGUSR2).empty()) Fail("kv27-sim did not change modules");
  });
  int status = 0;
  QObject::connect(&run, &Commissioning::Finished, [&](const CommissionSummary& s) {
    if (s.done != modules) status = Fail("not every module was done: " + SummaryLine(s));
    app.quit();
  });
  QTimer::singleShot(0, [&] { run.Start(); });
  QTimer::singleShot(120000, [&] {
    status = Fail("the batch did not end within two minutes");
    app.quit();
  });
  app.exec();
  if (taken.empty()) return status ? status : Fail("no module was done");
  const auto range = [](const std::vector<double>& v, const char* format) {
    std::printf(format, *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  };
  range(taken, "per_module_ms=%.0f-%.0f\n");
  range(least, "least_ms=%.1f-%.1f\n");
  range(ratios, "ratio=%.3f-%.3f\n");
  range(whole, "found_to_row_ms=%.0f-%.0f\n");
  range(wholeLeast, "found_to_row_least_ms=%.1f-%.1f\n");
  range(wholeRatios, "found_to_row_ratio=%.3f-%.3f\n");
  range(restarts, "sim_restart_ms=%.1f-%.1f\n");
  return status;
}
