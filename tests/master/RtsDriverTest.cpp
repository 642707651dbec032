// RS-485 direction driven by the master, in virtual time: the fake line
// records every RTS edge and when each request's bytes leave at the line
// rate, against the simulated module. RTS is at its sending level before
// the first byte (by the delay before), and back at its idle level only
// after the last byte has left, plus the delay after, never much later.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "master/LineOpener.h"
#include "master/ModbusMaster.h"
#include "testing/SimBench.h"

namespace kv27 {
namespace {

struct TimelineCase {
  std::string name;
  Rs485Mode mode;
  int32_t bitRate;
  int delayBeforeMs;
  int delayAfterMs;
};

void PrintTo(const TimelineCase& c, std::ostream* os) { *os << c.name; }

class RtsTimeline : public ::testing::TestWithParam<TimelineCase> {};

// The master's requests on a bench whose module answers; RTS driven as the
// case says.
struct RtsRig {
  explicit RtsRig(const LineFormat& line, const Rs485Settings& rs485) : line(line) {
    EXPECT_TRUE(bench.model.Configure(line, 1));
    EXPECT_EQ(OpenLine(bench.lib, 1, line), kSioOk);
    Rs485Settings drives;
    EXPECT_EQ(SetUpRs485(bench.lib, 1, rs485, &drives), kSioOk);
    master = std::make_unique<ModbusMaster>(bench.lib, bench.rt, 1, line);
    master->SetRs485(drives);
  }
  MasterResult Run(const MasterRequest& request) {
    std::optional<MasterResult> result;
    master->Submit(request, [&](const MasterResult& r) { result = r; });
    EXPECT_TRUE(bench.rt.AdvanceUntil([&] { return result.has_value(); }, 10000));
    return result.value_or(MasterResult{});
  }
  FakeSerialLibrary::PortState& port() { return *bench.lib.Port(1); }

  LineFormat line;
  SimBench bench;
  std::unique_ptr<ModbusMaster> master;
};

TEST_P(RtsTimeline, RtsFramesEveryRequestByTheLineRateAndTheDelays) {
  const TimelineCase& c = GetParam();
  const Rs485Settings rs485{c.mode, c.delayBeforeMs, c.delayAfterMs};
  const LineFormat line{c.bitRate, StopBits::kOne, Parity::kNone};
  RtsRig rig(line, rs485);
  // At the idle level from the start: the opener left RTS on (1).
  ASSERT_FALSE(rig.port().rtsEdges.empty());
  EXPECT_EQ(rig.port().rts, rs485.IdleLevel());
  const size_t setupEdges = rig.port().rtsEdges.size();

  const std::vector<MasterRequest> requests = {
      MasterRequest::Read(1, Function::kReadHolding, kRegUpperLimit, 2),
      MasterRequest::Write(1, kRegUpperLimit, 125),
      MasterRequest::Read(1, Function::kReadHolding, kRegUpperLimit, 1),
  };
  std::vector<MasterResult> results;
  for (const MasterRequest& q : requests) results.push_back(rig.Run(q));
  rig.bench.rt.Advance(200);  // RTS drops after the last request too

  for (const MasterResult& r : results) EXPECT_TRUE(r.ok()) << r.problem;
  EXPECT_EQ(results[2].registers, std::vector<uint16_t>{125});
  const auto& sent = rig.port().sent;
  const auto& edges = rig.port().rtsEdges;
  ASSERT_EQ(sent.size(), requests.size());
  ASSERT_EQ(edges.size(), setupEdges + 2 * requests.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    const auto& up = edges[setupEdges + 2 * i];
    const auto& down = edges[setupEdges + 2 * i + 1];
    SCOPED_TRACE("request " + std::to_string(i));
    EXPECT_EQ(up.level, rs485.SendingLevel());
    EXPECT_EQ(down.level, rs485.IdleLevel());
    // Up before the first byte, by the delay before.
    EXPECT_GE(sent[i].firstByteMs - double(up.tick), double(c.delayBeforeMs));
    EXPECT_LE(sent[i].firstByteMs - double(up.tick), double(c.delayBeforeMs) + 1.0);
    // Down only once the last byte has left and the delay after has passed,
    // and then within two milliseconds of the clock.
    const double lastByteMs = sent[i].lastByteMs;
    EXPECT_NEAR(lastByteMs - sent[i].firstByteMs, LineTimeMs(line, 8), 1e-9);
    EXPECT_GE(double(down.tick), lastByteMs + c.delayAfterMs);
    EXPECT_LE(double(down.tick), lastByteMs + c.delayAfterMs + 2.0);
    // And before the next request's RTS goes up.
    if (i + 1 < sent.size()) {
      EXPECT_LT(down.tick, edges[setupEdges + 2 * i + 2].tick);
    }
  }
  // The driver was asked to send what it held only once it had left.
  EXPECT_EQ(rig.port().drains, int(requests.size()));
  EXPECT_EQ(rig.port().drainsWhileSending, 0);
}

std::vector<TimelineCase> TimelineCases() {
  std::vector<TimelineCase> cases;
  for (const int32_t rate : {9600, 115200}) {
    for (const Rs485Mode mode : {Rs485Mode::kRtsOnSend, Rs485Mode::kRtsAfterSend}) {
      for (const auto& [before, after] :
           {std::pair{0, 0}, std::pair{2, 0}, std::pair{0, 3}, std::pair{5, 4}}) {
        std::string name = std::string(Rs485ModeName(mode)) + "_" + std::to_string(rate) +
                           "_before" + std::to_string(before) + "_after" + std::to_string(after);
        for (char& ch : name) {
          if (ch == '-') ch = '_';
        }
        cases.push_back({name, mode, rate, before, after});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, RtsTimeline, ::testing::ValuesIn(TimelineCases()),
                         [](const auto& info) { return info.param.name; });

// Off and the kernel's mode leave RTS to the opener and the driver: the
// master sets no level, at either rate.
TEST(RtsDriver, OffAndTheKernelsModeLeaveRtsAlone) {
  for (const int32_t rate : {9600, 115200}) {
    for (const Rs485Mode mode : {Rs485Mode::kOff, Rs485Mode::kKernel}) {
      SCOPED_TRACE(std::string(Rs485ModeName(mode)) + " at " + std::to_string(rate));
      const LineFormat line{rate, StopBits::kOne, Parity::kNone};
      SimBench bench;
      ASSERT_TRUE(bench.model.Configure(line, 1));
      ASSERT_EQ(OpenLine(bench.lib, 1, line), kSioOk);
      bench.lib.Port(1)->driverRs485Result = kSioOk;  // a driver with the RS-485 mode
      Rs485Settings drives{Rs485Mode::kRtsOnSend};
      ASSERT_EQ(SetUpRs485(bench.lib, 1, {mode, 1, 1}, &drives), kSioOk);
      EXPECT_FALSE(drives.MasterDrives());
      const size_t edges = bench.lib.Port(1)->rtsEdges.size();
      ModbusMaster master(bench.lib, bench.rt, 1, line);
      master.SetRs485(drives);
      bool done = false;
      master.Submit(MasterRequest::Read(1, Function::kReadHolding, kRegUpperLimit),
                    [&](const MasterResult& r) {
                      EXPECT_TRUE(r.ok()) << r.problem;
                      done = true;
                    });
      EXPECT_TRUE(bench.rt.AdvanceUntil([&] { return done; }, 5000));
      bench.rt.Advance(100);
      EXPECT_EQ(bench.lib.Port(1)->rtsEdges.size(), edges);
      EXPECT_EQ(bench.lib.Port(1)->drains, 0);
    }
  }
}

// What the opener asks of the driver and leaves to the master, by the
// driver's answer.
TEST(RtsDriver, TheDriverIsAskedFirstAndTheMasterDrivesWhatItDoesNotTake) {
  struct Case {
    Rs485Mode mode;
    int driverResult;
    int result;
    bool masterDrives;
  };
  const Case cases[] = {
      {Rs485Mode::kOff, kSioBadParam, kSioOk, false},
      {Rs485Mode::kKernel, kSioOk, kSioOk, false},
      {Rs485Mode::kKernel, kSioBadParam, kSioBadParam, false},
      {Rs485Mode::kRtsOnSend, kSioBadParam, kSioOk, true},
      {Rs485Mode::kRtsOnSend, kSioOk, kSioOk, false},  // the driver toggles RTS itself
      {Rs485Mode::kRtsAfterSend, kSioBadParam, kSioOk, true},
      {Rs485Mode::kRtsOnSend, kSioNotSerial, kSioNotSerial, false},
      {Rs485Mode::kKernel, kSioNotSerial, kSioNotSerial, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Rs485ModeName(c.mode)) + ", driver " + std::to_string(c.driverResult));
    VirtualRuntime rt;
    FakeSerialLibrary lib{static_cast<Runtime&>(rt)};
    lib.AddPort(1).driverRs485Result = c.driverResult;
    ASSERT_EQ(OpenLine(lib, 1, LineFormat{}), kSioOk);
    const Rs485Settings asked{c.mode, 3, 4};
    Rs485Settings drives{Rs485Mode::kRtsAfterSend};
    EXPECT_EQ(SetUpRs485(lib, 1, asked, &drives), c.result);
    EXPECT_EQ(drives.MasterDrives(), c.masterDrives);
    if (c.masterDrives) {
      EXPECT_EQ(drives, asked);
    }
  }
}

// A request that is not written after all leaves RTS at its idle level: one
// cancelled while it waits for the delay before, and one whose write fails.
TEST(RtsDriver, RtsDropsWhenTheRequestIsNotWritten) {
  const Rs485Settings rs485{Rs485Mode::kRtsOnSend, 20, 0};
  RtsRig rig(LineFormat{}, rs485);
  rig.bench.rt.Advance(50);
  rig.master->Submit(MasterRequest::Read(1, Function::kReadHolding, kRegUpperLimit),
                     [](const MasterResult&) {});
  rig.bench.rt.Advance(5);
  EXPECT_EQ(rig.port().rts, 1);  // raised, waiting for the delay
  EXPECT_TRUE(rig.port().sent.empty());
  rig.master->CancelAll();
  EXPECT_EQ(rig.port().rts, 0);
  rig.bench.rt.Advance(100);
  EXPECT_TRUE(rig.port().sent.empty());

  rig.port().hungUp = true;  // the write fails: the adapter is gone
  std::optional<MasterResult> result;
  rig.master->Submit(MasterRequest::Read(1, Function::kReadHolding, kRegUpperLimit),
                     [&](const MasterResult& r) { result = r; });
  ASSERT_TRUE(rig.bench.rt.AdvanceUntil([&] { return result.has_value(); }, 5000));
  EXPECT_EQ(result->outcome, MasterOutcome::kLineError);
  EXPECT_EQ(rig.port().rts, 0);
}

}  // namespace
}  // namespace kv27
