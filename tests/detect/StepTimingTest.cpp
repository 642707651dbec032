#include "detect/StepTiming.h"

#include <gtest/gtest.h>

#include "codec/Crc16.h"
#include "testing/ScriptedModules.h"

using namespace kv27;

using kv27::StepTimingPolicy;

namespace {

struct RateRow {
  int32_t rate;
  int fixed;  // the fixed reply timeout of an 8-byte probe
  int begin;  // ceil(90000 / rate + 180)
  int end;    // max(fixed, ceil(230000 / rate + 350))
};

// Worked out by hand from the formulas in StepTiming.h.
const RateRow kRows[] = {
    {300, 1200, 480, 1200}, {600, 600, 330, 734},    {1200, 300, 255, 542},  {2400, 150, 218, 446},
    {4800, 100, 199, 398},  {9600, 100, 190, 374},   {19200, 100, 185, 362}, {38400, 100, 183, 356},
    {57600, 100, 182, 354}, {115200, 100, 181, 352},
};

TEST(StepTiming, ProbeOfFiveRegistersIsAnsweredWithFifteenBytes) {
  EXPECT_EQ(kv27::ExpectedReplyBytes(Probe()), 15);
  EXPECT_EQ(kv27::ExpectedReplyBytes(WithCRC({0x01, 0x04, 0x00, 0x28, 0x00, 0x01})), 7);
  // A write is echoed.
  EXPECT_EQ(kv27::ExpectedReplyBytes(WithCRC({0x01, 0x06, 0x00, 0x1E, 0x00, 0x02})), 8);
}

TEST(StepTiming, WaitsPerRate) {
  for (const RateRow& row : kRows) {
    SCOPED_TRACE(row.rate);
    EXPECT_EQ(kv27::FixedReplyTimeoutMs(8, row.rate), row.fixed);
    const auto tied = kv27::WaitsForRate(StepTimingPolicy::kTiedToProbe, 8, 15, row.rate);
    EXPECT_EQ(tied.replyBeginMs, row.begin);
    EXPECT_EQ(tied.stepEndMs, row.end);
    const auto fixed = kv27::WaitsForRate(StepTimingPolicy::kFixedTimeout, 8, 15, row.rate);
    EXPECT_EQ(fixed.replyBeginMs, row.fixed);
    EXPECT_EQ(fixed.stepEndMs, row.fixed);
  }
}

TEST(StepTiming, WaitsCoverTheSlowestRegularReply) {
  for (const RateRow& row : kRows) {
    SCOPED_TRACE(row.rate);
    const auto w = kv27::WaitsForRate(StepTimingPolicy::kTiedToProbe, 8, 15, row.rate);
    const double probe = kv27::LineTimeMs(kv27::ScanLine(row.rate), 8);
    // The first byte of a reply after the longest turnaround, and the poll
    // that collects it.
    EXPECT_GT(w.replyBeginMs, probe + 100 + kv27::LineTimeMs(kv27::ScanLine(row.rate), 1) + 50);
    // The last byte, and cComm's report of the frame's end.
    EXPECT_GT(w.stepEndMs, probe + 100 + kv27::LineTimeMs(kv27::ScanLine(row.rate), 15) + 200);
    EXPECT_GE(w.stepEndMs, kv27::FixedReplyTimeoutMs(8, row.rate));
  }
}

TEST(StepTiming, FixedTimeoutRoundsHalvesToEven) {
  // 10 bytes at 1800 bit/s: 100 / 1800 * 4500 = 250; 5 bytes at 360: 625.
  EXPECT_EQ(kv27::FixedReplyTimeoutMs(10, 1800), 250);
  EXPECT_EQ(kv27::FixedReplyTimeoutMs(5, 360), 625);
  // 9 bytes at 720 bit/s: 90 / 720 * 4500 = 562.5 exactly, to the even 562;
  // 11 bytes at 240: 2062.5 -> 2062.
  EXPECT_EQ(kv27::FixedReplyTimeoutMs(9, 720), 562);
  EXPECT_EQ(kv27::FixedReplyTimeoutMs(11, 240), 2062);
  // Short timeouts are raised to 100 ms.
  EXPECT_EQ(kv27::FixedReplyTimeoutMs(8, 9600), 100);
}

}  // namespace
