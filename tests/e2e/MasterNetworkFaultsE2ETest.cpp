// The master in this process, on the real network library and Qt event
// loop, through a faulty network to kv27-sim as a Modbus TCP gateway: every
// reply that answers no request on the line (a copy, a late one, one under
// another transaction identifier) is dropped and counted by the line, and
// never taken; zero wrong values.
#include <gtest/gtest.h>

#include <QTest>
#include <optional>

#include "device/RegisterMap.h"
#include "master/LineOpener.h"
#include "master/ModbusMaster.h"
#include "runtime/QtRuntime.h"
#include "serial/network/NetworkSerialLibrary.h"
#include "tests/support/SimBehindFaultyProxy.h"

using namespace kv27;

namespace {

constexpr int kCom = 30;
constexpr int kRequests = 200;
// The steady settings' registers, read in turn so that each request's
// answer differs from the one before.
const uint16_t kRegisters[] = {kRegUpperLimit, kRegLowerLimit, kRegUpperLimit + 1,
                               kRegLowerLimit + 1};

NetworkPorts PortsOf(const std::string& url) {
  NetworkPorts p;
  p.Set(kCom, *ParseNetworkAddress(url));
  return p;
}

class MasterThroughFaultyModbusTcp : public SimBehindFaultyProxy,
                                     public ::testing::WithParamInterface<TcpFault> {
 protected:
  // The result of one read of `reg`, waited for on the event loop.
  std::optional<MasterResult> Read(ModbusMaster& master, uint16_t reg) {
    std::optional<MasterResult> result;
    master.Submit(MasterRequest::Read(1, Function::kReadHolding, reg),
                  [&](const MasterResult& r) { result = r; });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 20000);
    return result;
  }
};

TEST_P(MasterThroughFaultyModbusTcp, DropsAndCountsEveryReplyThatAnswersNoRequest) {
  const TcpFault fault = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartBehindProxy("--mbtcp", {}));
  QtRuntime runtime;
  NetworkSerialLibrary library(PortsOf(proxy.Url()));
  ASSERT_EQ(OpenLine(library, kCom, LineFormat{}), kSioOk);
  ModbusMaster master(library, runtime, kCom, LineFormat{});
  master.SetResponseTimeoutMs(200);

  // What each register holds, from a clean network.
  std::map<uint16_t, std::vector<uint16_t>> held;
  for (const uint16_t reg : kRegisters) {
    const auto r = Read(master, reg);
    ASSERT_TRUE(r && r->ok()) << (r ? r->problem : "no result");
    held[reg] = r->registers;
  }
  ASSERT_NE(held[kRegisters[0]], held[kRegisters[1]]);

  TcpFaultPlan plan;
  plan.fault = fault;
  plan.probability = 0.2;
  plan.seed = 31;
  proxy.SetPlan(plan);
  Tally t;
  for (int i = 0; i < kRequests; ++i) {
    const uint16_t reg = kRegisters[size_t(i) % std::size(kRegisters)];
    const auto r = Read(master, reg);
    ASSERT_TRUE(r.has_value()) << "request " << i << " never ended";
    t.Count(!r->ok(), r->ok() && r->registers == held[reg]);
    EXPECT_TRUE(!r->ok() || r->registers == held[reg]) << "request " << i << ": register " << reg;
  }
  // Whatever the proxy still holds reaches the line; the next clean
  // requests read it (and drop it) before their own.
  proxy.SetPlan({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return proxy.Idle(); }, 20000));
  for (const uint16_t reg : kRegisters) {
    const auto r = Read(master, reg);
    ASSERT_TRUE(r && r->ok()) << (r ? r->problem : "no result") << "; " << t.error << " errors, "
                              << master.counters().lineErrors << " line errors, proxy "
                              << proxy.Counts().connections << " connections";
    EXPECT_EQ(r->registers, held[reg]);
  }

  const TcpFaultCounts counts = proxy.Counts();
  const long faulted = counts.faulted[size_t(fault)];
  const uint64_t dropped = library.DroppedReplies(kCom);
  const MasterCounters& m = master.counters();
  PrintTally(std::string("master on mbtcp ") + TcpFaultName(fault) + ", 200 ms, p 0.2, " +
                 std::to_string(dropped) + " dropped by the line",
             t, counts);
  EXPECT_EQ(t.wrong, 0);
  EXPECT_GE(faulted - counts.withheld, kRequests / 10);
  // A block the proxy withheld (its thread stalled past its moment) never
  // reached the line: one copy fewer to drop, or one answer missing.
  const long withheld = counts.withheld;
  switch (fault) {
    case TcpFault::kDuplicate:
      // Each copy that went out dropped; every answer itself taken.
      EXPECT_GE(dropped, uint64_t(faulted - withheld));
      EXPECT_LE(dropped, uint64_t(faulted));
      EXPECT_GE(t.correct, kRequests - withheld);
      break;
    case TcpFault::kWrongTransaction:
      // Each reply under another identifier dropped, its request timed out.
      EXPECT_GE(dropped, uint64_t(faulted - withheld));
      EXPECT_LE(dropped, uint64_t(faulted));
      EXPECT_EQ(m.timeouts, uint64_t(t.error));
      EXPECT_GE(t.error, faulted - withheld);
      EXPECT_LE(t.error, faulted + withheld);
      break;
    default: {
      // A late reply comes after its request timed out: the master drops it
      // while it waits for quiet, or the line drops it once the next
      // request is out. One that a stalled machine still read in time is
      // taken, truly.
      const uint64_t reply =
          uint64_t(ExpectedReplyLength(MasterRequest::Read(1, Function::kReadHolding, 0)));
      EXPECT_EQ(dropped * reply + m.unexpectedBytes, (m.timeouts - uint64_t(withheld)) * reply);
      EXPECT_LE(t.error, faulted + withheld);
      EXPECT_EQ(m.mismatches, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(NetworkFaults, MasterThroughFaultyModbusTcp,
                         ::testing::Values(TcpFault::kDuplicate, TcpFault::kLate,
                                           TcpFault::kWrongTransaction),
                         [](const ::testing::TestParamInfo<TcpFault>& info) {
                           std::string name = TcpFaultName(info.param);
                           for (char& c : name) c = c == ' ' ? '_' : c;
                           return name;
                         });

}  // namespace
