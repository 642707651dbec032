// The detector's steps as event sequences in virtual time.
#include "detect/cAutoComm.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

#include "tests/support/ScanRig.h"

using namespace kv27;

using detect_test::ScanEvent;
using detect_test::ScanRig;

namespace {

constexpr int kRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200};

// How long a step waits on a port that opens and never answers:
// ceil(90000 / rate + 180) ms after the probe (worked out by hand); 56000 is
// not opened at all.
int SilentStepMs(int rate) {
  switch (rate) {
    case 300: return 480;
    case 600: return 330;
    case 1200: return 255;
    case 2400: return 218;
    case 4800: return 199;
    case 9600: return 190;
    case 19200: return 185;
    case 38400: return 183;
    case 56000: return 0;
    case 57600: return 182;
    case 115200: return 181;
  }
  return -1;
}

// The events of a silent port scanned from `t`; returns the time of the next
// step.
uint64_t SilentPort(std::vector<ScanEvent>& out, int port, uint64_t t) {
  for (int rate : kRates) {
    out.push_back({ScanEvent::kStart, t, port, rate});
    t += uint64_t(SilentStepMs(rate));
    out.push_back({ScanEvent::kEnd, t, port, rate, false});
    t += 10;
  }
  return t;
}

// The events of ports that do not open, one 10 ms after the other.
uint64_t AbsentPorts(std::vector<ScanEvent>& out, int from, int to, uint64_t t) {
  for (int port = from; port <= to; ++port) {
    out.push_back({ScanEvent::kStart, t, port, 300});
    out.push_back({ScanEvent::kEnd, t, port, 300, false});
    t += 10;
  }
  return t;
}

TEST(cAutoComm, BaudListAndIdleState) {
  VirtualRuntime rt;
  cAutoComm ac(rt);
  EXPECT_EQ(ac.BaudList(), std::vector<int32_t>(std::begin(kRates), std::end(kRates)));
  EXPECT_EQ(ac.DetectState(), cAutoComm::State::kIdle);
  EXPECT_EQ(ac.ComPort(), 0);
  EXPECT_EQ(ac.GetHEXString(Probe()), "00 03 00 00 00 05 84 18");
  EXPECT_EQ(ac.GetByteArrForHexString("00 03 00 00 00 05", " "),
            ByteFrame({0x00, 0x03, 0x00, 0x00, 0x00, 0x05}));
  uint8_t lo = 0, hi = 0;
  ac.GetCRC(Probe(), 6, lo, hi);
  EXPECT_EQ(lo, 0x84);
  EXPECT_EQ(hi, 0x18);
  EXPECT_TRUE(ac.CheckCRC(Probe(), 8));
  // Nothing happens before InitComm.
  ac.StartAutoDetect();
  EXPECT_EQ(ac.DetectState(), cAutoComm::State::kIdle);
}

TEST(cAutoComm, InitCommClosesThePortAndStopsTheTimer) {
  ScanRig rig;
  rig.lib.AddPort(3);
  ASSERT_EQ(rig.comm.OpenComm(3, 9600, 0, 0), cComm::OpenResult::kOpened);
  rig.timer1->SetInterval(1000);
  rig.timer1->Start();
  rig.ac->InitComm(rig.comm, *rig.timer1, Probe());
  EXPECT_FALSE(rig.comm.PortOpen());
  EXPECT_FALSE(rig.timer1->Enabled());
  EXPECT_EQ(rig.timer1->Interval(), 300);
  EXPECT_FALSE(rig.ac->Baudrate().has_value());
}

TEST(cAutoComm, NoPortOpens) {
  ScanRig rig;
  rig.Start();
  ASSERT_TRUE(rig.RunToEnd());
  std::vector<ScanEvent> expected;
  const uint64_t end = AbsentPorts(expected, 1, 16, 300);
  expected.push_back({ScanEvent::kAllOK, end});
  EXPECT_EQ(rig.events, expected);
  EXPECT_EQ(end, 460u);
  EXPECT_EQ(rig.ac->ComPort(), 17);
  EXPECT_FALSE(rig.timer1->Enabled());
  EXPECT_EQ(rig.timer1->Interval(), 10);
}

TEST(cAutoComm, BindingTwiceHandlesEachTickOnce) {
  ScanRig rig;
  rig.ac->InitComm(rig.comm, *rig.timer1, Probe());
  rig.Start();
  ASSERT_TRUE(rig.RunToEnd());
  EXPECT_EQ(rig.Count(ScanEvent::kStart), 16);
  EXPECT_EQ(rig.events.back(), (ScanEvent{ScanEvent::kAllOK, 460}));
}

TEST(cAutoComm, SilentPortTriesEveryRateTheLineCanRun) {
  ScanRig rig;
  rig.lib.AddPort(1);
  rig.Start();
  ASSERT_TRUE(rig.RunToEnd());

  std::vector<ScanEvent> expected;
  const uint64_t next = SilentPort(expected, 1, 300);
  const uint64_t end = AbsentPorts(expected, 2, 16, next);
  expected.push_back({ScanEvent::kAllOK, end});
  EXPECT_EQ(rig.events, expected);
  // The port costs 2.5 s of scan, ten probes at ten rates.
  EXPECT_EQ(next - 300, 2513u);
  EXPECT_LE(next - 300, 4000u);

  const auto* port = rig.lib.Port(1);
  ASSERT_EQ(port->writes.size(), 10u);
  for (const auto& w : port->writes) EXPECT_EQ(w, Probe());
  std::vector<int> codes;
  for (const auto& c : rig.lib.Calls()) {
    if (c.op == "sio_ioctl" && c.port == 1) codes.push_back(c.a);
  }
  // 300 ... 38400, 57600, 115200; 56000 is never asked of the library.
  EXPECT_EQ(codes, (std::vector<int>{5, 6, 7, 9, 10, 12, 13, 14, 15, 16}));
  EXPECT_FALSE(port->open);
}

// The events of a scan that finds a module answering only at 600 bit/s on
// COM1, 20 ms turnaround. The 300 bit/s step gives up 480 ms after its probe,
// nothing having come. At 600 the probe goes at 790; the reply's bytes are
// collected by the polls of 990 ... 1240; its end is reported at 1390 and
// handled 300 ms on.
std::vector<ScanEvent> ScanOfModuleAt600() {
  return {
      {ScanEvent::kStart, 300, 1, 300},      {ScanEvent::kEnd, 780, 1, 300, false},
      {ScanEvent::kStart, 790, 1, 600},      {ScanEvent::kRecv, 1690, 1, 600},
      {ScanEvent::kEnd, 1690, 1, 600, true}, {ScanEvent::kAllOK, 1690},
  };
}

TEST(cAutoComm, ModuleAnsweringOnlyAt600) {
  ScanRig rig;
  ScriptedModule module(600, 20);
  rig.lib.AddPort(1).peer = &module;
  rig.Start();
  ASSERT_TRUE(rig.RunToEnd());

  const std::vector<ScanEvent> expected = ScanOfModuleAt600();
  EXPECT_EQ(rig.events, expected);
  ASSERT_EQ(rig.replies.size(), 1u);
  EXPECT_EQ(rig.replies[0].data, ProbeReply());
  EXPECT_EQ(module.answered, 1);

  // A reply ends the scan: nothing more runs, the port is left closed.
  rig.rt.Advance(20000);
  EXPECT_EQ(rig.events.size(), expected.size());
  EXPECT_FALSE(rig.comm.PortOpen());
  EXPECT_FALSE(rig.lib.Port(1)->open);
  EXPECT_FALSE(rig.timer1->Enabled());
  EXPECT_EQ(rig.timer1->Interval(), 300);
  EXPECT_EQ(rig.lib.Port(1)->writes.size(), 2u);
}

TEST(cAutoComm, StepsKeepTheirLengthAcrossTheClockWrap) {
  // The millisecond counter wraps 1 s into the scan, in the middle of the
  // step at 600 bit/s.
  ScanRig rig(uint32_t(0) - 1000);
  ScriptedModule module(600, 20);
  rig.lib.AddPort(1).peer = &module;
  rig.Start();
  ASSERT_TRUE(rig.RunToEnd());
  const std::vector<ScanEvent> expected = ScanOfModuleAt600();
  EXPECT_EQ(rig.events, expected);
}

TEST(cAutoComm, OwnerThatContinues) {
  ScanRig rig;
  ScriptedModule module(600, 20);
  rig.lib.AddPort(1).peer = &module;
  rig.continueAfterReply = true;
  std::vector<bool> openAtEnd;
  rig.Start();
  QObject::connect(rig.ac.data(), &cAutoComm::EndDetect, rig.ac.data(),
                   [&](int, int, bool) { openAtEnd.push_back(rig.lib.Port(1)->open); });
  ASSERT_TRUE(rig.RunToEnd());

  const auto com1 = rig.OnPort(1);
  ASSERT_GE(com1.size(), 6u);
  EXPECT_EQ(com1[3], (ScanEvent{ScanEvent::kRecv, 1690, 1, 600}));
  EXPECT_EQ(com1[4], (ScanEvent{ScanEvent::kEnd, 1690, 1, 600, true}));
  // The next rate of the same port, 10 ms later, as after a step without reply.
  EXPECT_EQ(com1[5], (ScanEvent{ScanEvent::kStart, 1700, 1, 1200}));
  EXPECT_EQ(rig.Count(ScanEvent::kRecv), 1);
  EXPECT_EQ(rig.Count(ScanEvent::kStart), 11 + 15);
  EXPECT_EQ(rig.Count(ScanEvent::kAllOK), 1);
  // The port is closed at the end of every step.
  for (bool open : openAtEnd) EXPECT_FALSE(open);
}

TEST(cAutoComm, OwnerRejectingABadReplyGoesOn) {
  ScanRig rig;
  ScriptedModule module(1200, 20);
  module.reply.back() ^= 0xFF;
  rig.lib.AddPort(1).peer = &module;
  rig.continueOnBadCrc = true;
  rig.Start();
  ASSERT_TRUE(rig.RunToEnd());
  EXPECT_EQ(rig.Count(ScanEvent::kRecv), 1);
  EXPECT_EQ(rig.replies[0].rate, 1200);
  EXPECT_EQ(rig.Count(ScanEvent::kStart), 11 + 15);
}

TEST(cAutoComm, ReplyEndingAfterItsStepIsDroppedNotCreditedToTheNext) {
  ScanRig rig;
  // Answers at 9600, but its reply trickles in over 840 ms, far beyond the
  // step.
  ScriptedModule module(9600, 50);
  module.msPerByte = 60;
  rig.lib.AddPort(1).peer = &module;
  rig.Start();
  ASSERT_TRUE(rig.RunToEnd());

  EXPECT_EQ(module.answered, 1);
  EXPECT_EQ(rig.Count(ScanEvent::kRecv), 0);
  const auto com1 = rig.OnPort(1);
  auto it = std::find_if(com1.begin(), com1.end(), [](const ScanEvent& e) {
    return e.kind == ScanEvent::kStart && e.rate == 9600;
  });
  ASSERT_NE(it, com1.end());
  const uint64_t probe = it->at;
  // The reply began before the step's first check (190 ms), so the step
  // waits its full 374 ms; then the port stays open until the late frame
  // has ended (last byte at +900, collected by the poll at +900, end
  // reported at +1050) and the next step starts 10 ms later.
  EXPECT_EQ(*(it + 1), (ScanEvent{ScanEvent::kEnd, probe + 374, 1, 9600, false}));
  EXPECT_EQ(*(it + 2), (ScanEvent{ScanEvent::kStart, probe + 1060, 1, 19200}));
}

TEST(cAutoComm, FixedTimeoutsMissAFastRateButCreditNoOtherStep) {
  ScanRig rig;
  ScriptedModule module(9600, 20);
  rig.lib.AddPort(1).peer = &module;
  rig.Start(kv27::StepTimingPolicy::kFixedTimeout);
  ASSERT_TRUE(rig.RunToEnd());
  EXPECT_EQ(module.answered, 1);
  EXPECT_EQ(rig.Count(ScanEvent::kRecv), 0);
  // The first step at 300 bit/s waits the full 1200 ms.
  EXPECT_EQ(rig.events[1], (ScanEvent{ScanEvent::kEnd, 1500, 1, 300, false}));
}

TEST(cAutoComm, AnotherPortAfterAPortThatDoesNotOpen) {
  ScanRig rig;
  rig.lib.AddPort(1).openResult = kSioInUse;
  rig.lib.AddPort(2).ioctlResult = kSioSystemError;
  ScriptedModule module(115200, 5);
  rig.lib.AddPort(3).peer = &module;
  rig.Start();
  ASSERT_TRUE(rig.RunToEnd());
  ASSERT_EQ(rig.replies.size(), 1u);
  EXPECT_EQ(rig.replies[0].port, 3);
  EXPECT_EQ(rig.replies[0].rate, 115200);
  // One failed step each on COM1 and COM2.
  EXPECT_EQ(rig.OnPort(1).size(), 2u);
  EXPECT_EQ(rig.OnPort(2).size(), 2u);
}

TEST(cAutoComm, WithoutAReplyHandlerTheFirstReplyEndsTheScan) {
  // The same scan twice: once with an owner that ends it at the reply, once
  // with no handler at all.
  std::vector<ScanEvent> runs[2];
  for (bool handler : {true, false}) {
    ScanRig rig;
    ScriptedModule module(600, 20);
    rig.lib.AddPort(1).peer = &module;
    rig.lib.AddPort(2);
    rig.Start();
    if (!handler) rig.ac->SetRecvData(nullptr);
    ASSERT_TRUE(rig.RunToEnd());
    for (const ScanEvent& e : rig.events) {
      if (e.kind != ScanEvent::kRecv) runs[handler].push_back(e);
    }
    EXPECT_EQ(rig.Count(ScanEvent::kRecv), handler ? 1 : 0);
    EXPECT_TRUE(rig.OnPort(2).empty()) << "no step after the reply";
  }
  EXPECT_EQ(runs[false], runs[true]);
  ASSERT_GE(runs[false].size(), 2u);
  EXPECT_TRUE(runs[false][runs[false].size() - 2].ok);
}

// --- Releasing the instance ---

TEST(cAutoComm, OwnerDeletingItFromAllOK) {
  ScanRig rig;
  rig.Start();
  QObject::connect(rig.ac.data(), &cAutoComm::AllOK, rig.ac.data(), [&] { delete rig.ac.data(); });
  ASSERT_TRUE(rig.RunToEnd());
  EXPECT_TRUE(rig.ac.isNull());
  rig.rt.Advance(5000);
  EXPECT_EQ(rig.Count(ScanEvent::kAllOK), 1);
}

TEST(cAutoComm, OwnerDeletingItFromRecvData) {
  ScanRig rig;
  ScriptedModule module(4800, 10);
  rig.lib.AddPort(1).peer = &module;
  rig.continueAfterReply = true;
  rig.onReply = [&] { delete rig.ac.data(); };
  rig.Start();
  EXPECT_FALSE(rig.RunToEnd(20000));
  EXPECT_TRUE(rig.ac.isNull());
  EXPECT_EQ(rig.Count(ScanEvent::kRecv), 1);
  // Nothing after the reply: neither its EndDetect nor another step.
  EXPECT_EQ(rig.events.back().kind, ScanEvent::kRecv);
}

TEST(cAutoComm, OwnerReleasingItLaterFromAllOK) {
  ScanRig rig;
  rig.Start();
  bool aliveAfterHandler = false;
  QObject::connect(rig.ac.data(), &cAutoComm::AllOK, rig.ac.data(), [&] {
    rig.ac->deleteLater();
    aliveAfterHandler = !rig.ac.isNull();
  });
  ASSERT_TRUE(rig.RunToEnd());
  EXPECT_TRUE(aliveAfterHandler);
  EXPECT_FALSE(rig.ac.isNull());  // still there once its tick has returned
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(rig.ac.isNull());
}

TEST(cAutoComm, ReleasingEndsItsHandlingButLeavesTimerAndPort) {
  ScanRig rig;
  rig.lib.AddPort(1);
  rig.Start();
  rig.rt.Advance(350);  // the probe at 300 bit/s is out, the step waits
  ASSERT_EQ(rig.ac->DetectState(), cAutoComm::State::kProbeSent);
  ASSERT_TRUE(rig.comm.PortOpen());
  ASSERT_TRUE(rig.timer1->Enabled());
  const size_t before = rig.events.size();
  delete rig.ac.data();
  rig.rt.Advance(10000);
  EXPECT_EQ(rig.events.size(), before);
  EXPECT_TRUE(rig.comm.PortOpen());
  EXPECT_EQ(rig.lib.Port(1)->writes.size(), 1u);
}

TEST(cAutoComm, ReleasingFromStartDetectTouchesNothingMore) {
  ScanRig rig;
  rig.lib.AddPort(1);
  rig.Start();
  QObject::connect(rig.ac.data(), &cAutoComm::StartDetect, rig.ac.data(),
                   [&](int, int) { delete rig.ac.data(); });
  rig.rt.Advance(5000);
  EXPECT_EQ(rig.events.size(), 1u);
  EXPECT_EQ(rig.lib.CountCalls("sio_open"), 0);
  EXPECT_FALSE(rig.timer1->Enabled());
}

}  // namespace
