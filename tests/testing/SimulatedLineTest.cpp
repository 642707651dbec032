// The module on the fake serial line in virtual time: when its reply bytes
// become readable, silence under mismatched settings, and the logs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "comm/cComm.h"
#include "device/LineSettings.h"
#include "device/RegisterMap.h"
#include "serial/BaudTable.h"
#include "testing/Frames.h"
#include "testing/SimBench.h"

using namespace kv27;

namespace {

using kv27::CharTimeMs;
using kv27::LineFormat;
using kv27::Parity;
using kv27::StopBits;

const ByteFrame kProbe = Framed("00 03 00 00 00 05");

// Opens COM `port` with the tool's settings and writes `bytes` now.
void ToolWrite(SimBench& b, int port, const ByteFrame& bytes) {
  b.lib.sio_write(port, bytes.data(), int(bytes.size()));
}

void ToolOpen(SimBench& b, int port, int32_t rate, int mode) {
  ASSERT_EQ(b.lib.sio_open(port), kSioOk);
  ASSERT_EQ(b.lib.sio_ioctl(port, GetBaudCode(rate), mode), kSioOk);
}

// Steps virtual time a millisecond at a time and notes the tick at which
// each byte became readable.
std::vector<uint32_t> ArrivalTicks(SimBench& b, int port, uint32_t forMs,
                                   ByteFrame* got = nullptr) {
  std::vector<uint32_t> ticks;
  for (uint32_t i = 0; i <= forMs; ++i) {
    uint8_t buf[64];
    const int n = b.lib.sio_read(port, buf, sizeof buf);
    for (int k = 0; k < n; ++k) {
      ticks.push_back(b.rt.clock().GetTickCount());
      if (got) got->push_back(buf[k]);
    }
    b.rt.Advance(1);
  }
  return ticks;
}

struct Timing {
  LineFormat line;
  int toolMode;
  uint32_t turnaround;
  uint32_t extraDelay;
};

// Character time c = bits / rate; the 8-byte probe ends at 8c; the reply's
// start bit goes out `turnaround` later; byte i (0-based) of the 15-byte reply
// has arrived at 8c + turnaround + (i+1)c, readable at the next whole ms.
TEST(SimulatedLine, ReplyTimingFollowsTheLineRate) {
  const Timing cases[] = {
      {{9600, StopBits::kOne, Parity::kNone}, kSioData8, 5, 0},
      {{19200, StopBits::kOne, Parity::kEven}, kSioData8 | kSioParityEven, 5, 0},
      {{1200, StopBits::kTwo, Parity::kOdd}, kSioData8 | kSioStop2 | kSioParityOdd, 3, 0},
      {{9600, StopBits::kOne, Parity::kNone}, kSioData8, 5, 40},
  };
  for (const auto& c : cases) {
    SimBench b(1, 1, SimulatedLine::Options{c.turnaround});
    ASSERT_TRUE(b.model.Configure(c.line, 1));
    b.model.faults().extraDelayMs = c.extraDelay;
    ToolOpen(b, 1, c.line.bitRate, c.toolMode);
    b.rt.Advance(100);
    const uint32_t t0 = b.rt.clock().GetTickCount();
    ToolWrite(b, 1, kProbe);
    ByteFrame got;
    const auto ticks = ArrivalTicks(b, 1, 2000, &got);
    ASSERT_EQ(ticks.size(), 15u) << c.line.bitRate;
    EXPECT_TRUE(CheckCRC(got, 15));
    EXPECT_EQ(got, b.line.Replies().at(0));
    const double ch = CharTimeMs(c.line);
    for (size_t i = 0; i < ticks.size(); ++i) {
      const double arrived = 8 * ch + c.turnaround + c.extraDelay + double(i + 1) * ch;
      EXPECT_EQ(ticks[i] - t0, uint32_t(std::ceil(arrived - 1e-6)))
          << c.line.bitRate << " byte " << i;
    }
  }
}

TEST(SimulatedLine, HandWorkedTimesAt9600And19200) {
  struct Case {
    int32_t rate;
    uint32_t first, last;  // ticks at which the reply's first and 15th byte are readable
  } cases[] = {
      // 9600 8N1: c = 1.0417 ms; request ends at 8.33, reply starts at 13.33;
      // first byte 14.38 -> tick 15, last (15th) 28.96 -> tick 29.
      {9600, 15, 29},
      // 19200 8N1: c = 0.5208 ms; request ends at 4.17, reply starts at 9.17;
      // first 9.69 -> 10, last 16.98 -> 17.
      {19200, 10, 17},
  };
  for (const auto& c : cases) {
    SimBench b;
    ASSERT_TRUE(b.model.Configure({c.rate, StopBits::kOne, Parity::kNone}, 1));
    ToolOpen(b, 1, c.rate, kSioData8);
    ToolWrite(b, 1, kProbe);
    const auto ticks = ArrivalTicks(b, 1, 100);
    ASSERT_EQ(ticks.size(), 15u) << c.rate;
    EXPECT_EQ(ticks.front(), c.first) << c.rate;
    EXPECT_EQ(ticks.back(), c.last) << c.rate;
  }
}

struct Mismatch {
  const char* what;
  int32_t toolRate;
  int toolMode;
};

TEST(SimulatedLine, MismatchedSettingsGiveSilence) {
  // The module runs 9600 8N1.
  const Mismatch cases[] = {
      {"19200", 19200, kSioData8},
      {"4800", 4800, kSioData8},
      {"two stop bits", 9600, kSioData8 | kSioStop2},
      {"odd parity", 9600, kSioData8 | kSioParityOdd},
      {"even parity", 9600, kSioData8 | kSioParityEven},
      {"7 data bits", 9600, kSioData7},
  };
  for (const auto& c : cases) {
    SimBench b;
    ToolOpen(b, 1, c.toolRate, c.toolMode);
    EXPECT_FALSE(b.line.SettingsMatch()) << c.what;
    ToolWrite(b, 1, kProbe);
    EXPECT_TRUE(ArrivalTicks(b, 1, 1000).empty()) << c.what;
    EXPECT_TRUE(b.line.Requests().empty()) << c.what;
    ASSERT_EQ(b.line.UnheardWrites().size(), 1u) << c.what;
    EXPECT_EQ(b.line.UnheardWrites()[0], kProbe);
  }
}

TEST(SimulatedLine, OneAndAHalfStopBitsMatchATwoStopTool) {
  SimBench b;
  ASSERT_TRUE(b.model.Configure({9600, StopBits::kOneAndHalf, Parity::kNone}, 1));
  ToolOpen(b, 1, 9600, kSioData8);
  EXPECT_FALSE(b.line.SettingsMatch());
  b.lib.sio_ioctl(1, GetBaudCode(9600), kSioData8 | kSioStop2);
  EXPECT_TRUE(b.line.SettingsMatch());
  ToolWrite(b, 1, kProbe);
  EXPECT_EQ(ArrivalTicks(b, 1, 100).size(), 15u);
}

TEST(SimulatedLine, LogsRequestsOfEveryAddressAndRepliesSent) {
  SimBench b;
  ToolOpen(b, 1, 9600, kSioData8);
  const ByteFrame mine = Framed("01 03 00 28 00 01");
  const ByteFrame other = Framed("02 03 00 28 00 01");
  ByteFrame bad = Framed("01 03 00 29 00 01");
  bad.back() ^= 0x55;
  for (const auto& f : {mine, other, bad}) {
    ToolWrite(b, 1, f);
    b.rt.Advance(200);
  }
  ASSERT_EQ(b.line.Requests().size(), 3u);
  EXPECT_EQ(b.line.Requests()[0], mine);
  EXPECT_EQ(b.line.Requests()[1], other);
  EXPECT_EQ(b.line.Requests()[2], bad);
  ASSERT_EQ(b.line.Replies().size(), 1u);
  EXPECT_EQ(b.line.Replies()[0][0], 0x01);
  EXPECT_EQ(b.lib.Pending(1), 7u);
  b.line.ClearLog();
  EXPECT_TRUE(b.line.Requests().empty());
  EXPECT_TRUE(b.line.Replies().empty());
}

TEST(SimulatedLine, RequestWrittenInPiecesIsOneFrame) {
  SimBench b;
  ToolOpen(b, 1, 9600, kSioData8);
  const ByteFrame req = Framed("01 03 00 20 00 01");
  ToolWrite(b, 1, ByteFrame(req.begin(), req.begin() + 3));
  b.rt.Advance(2);  // less than the 3.6 ms gap after the third byte
  ToolWrite(b, 1, ByteFrame(req.begin() + 3, req.end()));
  ASSERT_EQ(b.line.Requests().size(), 1u);
  EXPECT_EQ(b.line.Requests()[0], req);
  EXPECT_EQ(b.line.Replies().size(), 1u);
}

TEST(SimulatedLine, FragmentCutBySilenceIsIgnored) {
  SimBench b;
  ToolOpen(b, 1, 9600, kSioData8);
  const ByteFrame req = Framed("01 03 00 20 00 01");
  ToolWrite(b, 1, ByteFrame(req.begin(), req.begin() + 3));
  b.rt.Advance(50);
  ToolWrite(b, 1, ByteFrame(req.begin() + 3, req.end()));
  b.rt.Advance(50);
  ToolWrite(b, 1, req);
  // The pause ends the head; the tail (its second byte 00 is no function the
  // module knows) ends by silence; neither passes the CRC check.
  ASSERT_EQ(b.line.Requests().size(), 3u);
  EXPECT_EQ(b.line.Requests()[0], ByteFrame(req.begin(), req.begin() + 3));
  EXPECT_EQ(b.line.Requests()[1], ByteFrame(req.begin() + 3, req.end()));
  EXPECT_EQ(b.line.Requests()[2], req);
  EXPECT_EQ(b.line.Replies().size(), 1u);
}

TEST(SimulatedLine, UnknownFunctionIsAnsweredAfterTheGap) {
  SimBench b;
  ToolOpen(b, 1, 9600, kSioData8);
  ToolWrite(b, 1, Framed("01 10 00 3C 00 01 02 00 10"));  // 11 bytes
  ByteFrame got;
  const auto ticks = ArrivalTicks(b, 1, 100, &got);
  EXPECT_EQ(GetHEXString(got), GetHEXString(Framed("01 90 01")));
  // 11c + 3.5c gap + 5 ms + 1c = 15.5 c + 5 = 21.15 ms -> 22.
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.front(), 22u);
}

TEST(SimulatedLine, RestartOverTheLineMovesTheModuleToItsNewRate) {
  SimBench b;
  ToolOpen(b, 1, 9600, kSioData8);
  ToolWrite(b, 1, Framed("01 06 00 1F 00 06"));  // 19200 from the next restart
  b.rt.Advance(200);
  ToolWrite(b, 1, Framed("01 06 00 25 A5 5A"));
  ByteFrame got;
  ArrivalTicks(b, 1, 200, &got);
  // Both echoes arrive at 9600: the restart is answered before it happens.
  EXPECT_EQ(got.size(), 16u);
  EXPECT_EQ(ByteFrame(got.begin() + 8, got.end()), Framed("01 06 00 25 A5 5A"));
  EXPECT_EQ(b.model.ActiveLine().bitRate, 19200);

  ToolWrite(b, 1, Framed("01 03 00 1F 00 01"));
  EXPECT_TRUE(ArrivalTicks(b, 1, 200).empty()) << "9600 is no longer heard";
  b.lib.sio_ioctl(1, GetBaudCode(19200), kSioData8);
  ToolWrite(b, 1, Framed("01 03 00 1F 00 01"));
  got.clear();
  ArrivalTicks(b, 1, 200, &got);
  EXPECT_EQ(got, Framed("01 03 02 00 06"));
}

TEST(SimulatedLine, SecondReplyWaitsForTheFirstToBeSent) {
  SimBench b(1, 1, SimulatedLine::Options{0});
  ToolOpen(b, 1, 9600, kSioData8);
  // Two probes in one write: the second request ends at 16c, while the first
  // reply (15 bytes from 8c) is still going out until 23c.
  ByteFrame two = kProbe;
  two.insert(two.end(), kProbe.begin(), kProbe.end());
  ToolWrite(b, 1, two);
  const auto ticks = ArrivalTicks(b, 1, 200);
  ASSERT_EQ(ticks.size(), 30u);
  const double c = CharTimeMs({9600, StopBits::kOne, Parity::kNone});
  EXPECT_EQ(ticks[15], uint32_t(std::ceil(24 * c - 1e-6)));
  EXPECT_EQ(ticks[29], uint32_t(std::ceil(38 * c - 1e-6)));
}

TEST(SimulatedLine, WorksAcrossTheClockWrap) {
  VirtualRuntime rt(0xFFFFFFF0u);
  FakeSerialLibrary lib(rt.clock());
  Kv27Model model;
  SimulatedLine line(lib, 3, model);
  ASSERT_NE(lib.Port(3), nullptr) << "the line adds its port";
  EXPECT_EQ(lib.Port(3)->peer, &line);
  ASSERT_EQ(lib.sio_open(3), kSioOk);
  ASSERT_EQ(lib.sio_ioctl(3, GetBaudCode(9600), kSioData8), kSioOk);
  lib.sio_write(3, kProbe.data(), int(kProbe.size()));
  rt.Advance(14);  // tick 0xFFFFFFFE: nothing yet
  uint8_t buf[32];
  EXPECT_EQ(lib.sio_read(3, buf, sizeof buf), 0);
  rt.Advance(15);  // tick 13 after the wrap = 29 ms after the write
  EXPECT_EQ(lib.sio_read(3, buf, sizeof buf), 15);
}

TEST(SimulatedLine, DetachesWhenDestroyed) {
  VirtualRuntime rt;
  FakeSerialLibrary lib(rt.clock());
  lib.AddPort(2);
  Kv27Model model;
  {
    SimulatedLine line(lib, 2, model);
    EXPECT_EQ(lib.Port(2)->peer, &line);
  }
  EXPECT_EQ(lib.Port(2)->peer, nullptr);
}

// The tool's own port object against the line: the road of one request.
TEST(SimulatedLine, ServesTheToolsPortObject) {
  SimBench b;
  b.model.HoldInput(0, 0.253);
  auto timer = b.rt.CreateTimer();  // the port object stops it when it goes
  cComm comm(b.lib, b.rt);
  comm.InitObject(*timer);
  int frames = 0;
  QObject::connect(&comm, &cComm::OnComm, [&] { ++frames; });
  ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::OpenResult::kOpened);
  comm.SendData(Framed("00 03 00 28 00 01"));
  ASSERT_TRUE(b.rt.AdvanceUntil([&] { return frames > 0; }, 1000));
  EXPECT_EQ(GetHEXString(comm.GetData()), GetHEXString(Framed("00 03 02 00 FD")));
  EXPECT_EQ(b.line.Requests().size(), 1u);
}

}  // namespace
