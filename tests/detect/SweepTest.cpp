// The simulated KV27 on one of several present ports, at every rate of the
// scan that a PC port can run: every scan must name exactly that port and
// that rate.
#include <gtest/gtest.h>

#include "codec/Crc16.h"
#include "sim/Kv27Model.h"
#include "testing/SimulatedLine.h"
#include "tests/support/ScanRig.h"

using namespace kv27;

using detect_test::ScanEvent;
using detect_test::ScanRig;

namespace {

constexpr int kModulePorts[] = {1, 2, 9, 16};
// Present and silent beside the module.
constexpr int kSilentPorts[] = {1, 2, 3, 5, 9, 12, 16};
constexpr int kLineRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

struct Outcome {
  bool found = false;
  uint64_t foundAfterMs = 0;  // from StartAutoDetect to the reply's handling
};

Outcome Scan(int modulePort, int rate, uint32_t turnaroundMs) {
  ScanRig rig;
  for (int port : kSilentPorts) {
    if (port != modulePort) rig.lib.AddPort(port);
  }
  Kv27Model model;
  EXPECT_TRUE(model.Configure(kv27::LineFormat{rate}, 1));
  SimulatedLine line(rig.lib, modulePort, model, {turnaroundMs});
  rig.continueOnBadCrc = true;
  rig.Start();
  EXPECT_TRUE(rig.RunToEnd());
  Outcome out;
  EXPECT_EQ(rig.replies.size(), 1u);
  if (rig.replies.size() != 1) return out;
  const auto& r = rig.replies[0];
  EXPECT_EQ(r.port, modulePort);
  EXPECT_EQ(r.rate, rate);
  // The module answered once, at its own rate, with its register values.
  EXPECT_EQ(line.Replies().size(), 1u);
  if (line.Replies().empty()) return out;
  EXPECT_EQ(r.data, line.Replies().back());
  EXPECT_EQ(r.data.size(), 15u);
  EXPECT_TRUE(CheckCRC(r.data, int16_t(r.data.size())));
  out.found = r.port == modulePort && r.rate == rate && r.data == line.Replies().back();
  out.foundAfterMs = r.at - rig.startedAt;
  // The scan stopped at the module: no port after it was tried.
  for (const auto& e : rig.events) EXPECT_LE(e.port, modulePort);
  return out;
}

void Sweep(uint32_t turnaroundMs) {
  int right = 0, cases = 0;
  for (int port : kModulePorts) {
    for (int rate : kLineRates) {
      SCOPED_TRACE(testing::Message() << "COM" << port << " at " << rate);
      ++cases;
      right += Scan(port, rate, turnaroundMs).found;
    }
  }
  EXPECT_EQ(right, cases);
}

TEST(DetectSweep, SlowestTurnaroundNamesTheRightPortAndRate) { Sweep(100); }
TEST(DetectSweep, QuickTurnaroundNamesTheRightPortAndRate) { Sweep(1); }

TEST(DetectSweep, TurnaroundOf40msAtTheEnds) {
  for (int rate : {300, 115200}) {
    SCOPED_TRACE(rate);
    EXPECT_TRUE(Scan(1, rate, 40).found);
    EXPECT_TRUE(Scan(9, rate, 40).found);
  }
}

TEST(DetectSweep, ModuleAt115200OnCom1IsFoundWithinFiveSeconds) {
  const Outcome out = Scan(1, 115200, 100);
  ASSERT_TRUE(out.found);
  EXPECT_LE(out.foundAfterMs, 5000u);
}

}  // namespace
