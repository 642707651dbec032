// The master under line faults, in virtual time: thousands of reads of two
// registers with constant values, alternating as kv27ctl watch and the trend
// read the channels, from a module that spoils one reply in ten (copies,
// late replies, garbage, flipped bits, dropped bytes, replies in pieces). A
// value handed out is the register's value or none: zero wrong values is
// the only pass. The counts are printed for the figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "master/LineOpener.h"
#include "master/ModbusMaster.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/FaultyModule.h"
#include "testing/VirtualRuntime.h"
#include "tests/support/Tally.h"

namespace kv27 {
namespace {

using Fault = FaultyModule::Fault;

constexpr uint16_t kCh1 = 0x0010, kCh2 = 0x0011;
constexpr uint16_t kCh1Value = 500;             // 50.0
constexpr uint16_t kCh2Value = uint16_t(-123);  // -12.3

// How a run's faults are shaped where they differ from FaultyModule's own.
struct Shape {
  double probability = 0.1;
  uint32_t lateMinMs = 200, lateMaxMs = 300;
  uint32_t duplicateMinMs = 0, duplicateMaxMs = 5;
};

// `ownLate`, when given, counts the wrong values of reads whose own replies
// were all held back late: a stale reply taken where the answer would have
// come, with nothing behind it, which no RTU master can tell apart.
Tally ReadUnderFaults(Fault fault, const LineFormat& line, int retries, int reads, uint32_t seed,
                      const Shape& shape = {}, long* ownLate = nullptr) {
  VirtualRuntime rt;
  FakeSerialLibrary lib{static_cast<Runtime&>(rt)};
  FaultyModule module(fault, shape.probability, seed);
  module.lateMinMs = shape.lateMinMs;
  module.lateMaxMs = shape.lateMaxMs;
  module.duplicateMinMs = shape.duplicateMinMs;
  module.duplicateMaxMs = shape.duplicateMaxMs;
  module.line = line;
  module.registers[{0x04, kCh1}] = kCh1Value;
  module.registers[{0x04, kCh2}] = kCh2Value;
  lib.AddPort(1).peer = &module;
  EXPECT_EQ(OpenLine(lib, 1, line), kSioOk);
  ModbusMaster master(lib, rt, 1, line);
  master.SetResponseTimeoutMs(200);
  master.SetRetries(retries);
  Tally t;
  for (int i = 0; i < reads; ++i) {
    const uint16_t reg = i % 2 ? kCh2 : kCh1;
    std::optional<MasterResult> r;
    const size_t firstReply = module.Drawn().size();
    master.Submit(MasterRequest::Read(1, Function::kReadInput, reg),
                  [&](const MasterResult& res) { r = res; });
    if (!rt.AdvanceUntil([&] { return r.has_value(); }, 60000)) {
      ADD_FAILURE() << "no result";
      break;
    }
    const bool right = r->registers == std::vector<uint16_t>{reg == kCh1 ? kCh1Value : kCh2Value};
    t.Count(!r->ok(), right);
    if (ownLate && r->ok() && !right) {
      const auto& drawn = module.Drawn();
      *ownLate += std::all_of(drawn.begin() + std::ptrdiff_t(firstReply), drawn.end(),
                              [](Fault f) { return f == Fault::kLate; });
    }
  }
  return t;
}

TEST(MasterUnderLineFaults, NeverHandsOutAWrongValue) {
  struct Case {
    Fault fault;
    int32_t rate;
    int retries;
  };
  const Case cases[] = {
      {Fault::kDuplicate, 9600, 0}, {Fault::kDuplicate, 9600, 2}, {Fault::kDuplicate, 115200, 0},
      {Fault::kLate, 9600, 0},      {Fault::kLate, 115200, 2},    {Fault::kGarbage, 9600, 0},
      {Fault::kBitFlip, 9600, 0},   {Fault::kDrop, 9600, 0},      {Fault::kPieces, 9600, 0},
      {Fault::kPieces, 115200, 0},  {Fault::kMixed, 9600, 0},     {Fault::kMixed, 115200, 2},
      {Fault::kMixed, 19200, 1},
  };
  constexpr int kReads = 3000;
  for (const Case& c : cases) {
    for (const uint32_t seed : {7u, 8u, 9u}) {
      const LineFormat line{c.rate, StopBits::kOne, Parity::kNone};
      const Tally t = ReadUnderFaults(c.fault, line, c.retries, kReads, seed);
      std::printf(
          "%-12s %6d bit/s -r %d seed %u: %ld correct, %ld errors, %ld "
          "wrong of %d\n",
          FaultName(c.fault), c.rate, c.retries, seed, t.correct, t.error, t.wrong, kReads);
      EXPECT_EQ(t.wrong, 0) << FaultName(c.fault) << " " << c.rate;
      EXPECT_EQ(t.correct + t.error, kReads);
      // Most reads still come through: one reply in ten is spoiled.
      EXPECT_GT(t.correct, kReads * 8 / 10) << FaultName(c.fault) << " " << c.rate;
    }
  }
}

// Replies up to five times the timeout late, and copies long after the
// reply: a stale reply of the right shape comes after the quiet that
// follows a timeout, or after the guard, and looks exactly like the
// answer to a later request. Taken, it is withdrawn when that request's
// own answer follows it, or when it came later than the station answers
// while a late reply may still come; and once a late reply has shown how
// late replies come, the quiet after a timeout covers it. What remains is
// a stale reply taken just where the answer would have begun, for a
// request whose own answer is late too: nothing follows it, nothing in its
// bytes or its time tells it apart. Each wrong value must be one of those.
TEST(MasterUnderLineFaults, StaleRepliesPastTheQuietAreNeverHandedOut) {
  struct Case {
    const char* what;
    Fault fault;
    int32_t rate;
    int retries;
    Shape shape;
  };
  const Shape late{0.1, 900, 1300};
  const Shape copies30{0.2, 200, 300, 30, 30};
  const Case cases[] = {
      {"0.9-1.3 s late", Fault::kLate, 9600, 0, late},
      {"0.9-1.3 s late", Fault::kLate, 115200, 0, late},
      {"0.9-1.3 s late", Fault::kLate, 9600, 2, late},
      {"mixed, 0.9-1.3 s late", Fault::kMixed, 9600, 0, late},
      {"mixed, 0.9-1.3 s late", Fault::kMixed, 115200, 2, late},
      {"copies 30 ms after", Fault::kDuplicate, 9600, 0, copies30},
      {"copies 30 ms after", Fault::kDuplicate, 115200, 0, copies30},
      {"copies 30 ms after", Fault::kDuplicate, 9600, 2, copies30},
  };
  constexpr int kReads = 2000;
  for (const Case& c : cases) {
    for (const uint32_t seed : {7u, 8u, 9u}) {
      const LineFormat line{c.rate, StopBits::kOne, Parity::kNone};
      long ownLate = 0;
      const Tally t = ReadUnderFaults(c.fault, line, c.retries, kReads, seed, c.shape, &ownLate);
      std::printf(
          "%-22s %6d bit/s -r %d seed %u: %ld correct, %ld errors, %ld wrong of %d (%ld with "
          "their own answer late)\n",
          c.what, c.rate, c.retries, seed, t.correct, t.error, t.wrong, kReads, ownLate);
      EXPECT_EQ(t.wrong, ownLate) << c.what << " " << c.rate << " -r " << c.retries << " seed "
                                  << seed;
      // They are rare: a double fault in the few milliseconds where an
      // answer begins.
      EXPECT_LE(t.wrong, kReads / 500) << c.what << " " << c.rate;
      EXPECT_EQ(t.values(), kReads);
      EXPECT_GT(t.correct, kReads * 7 / 10) << c.what << " " << c.rate;
    }
  }
}

// Pieces up to the byte timeout are no fault at all: every read is taken,
// at the first try.
TEST(MasterUnderLineFaults, RepliesInPiecesAreTakenWhole) {
  for (const int32_t rate : {9600, 115200}) {
    VirtualRuntime rt;
    FakeSerialLibrary lib{static_cast<Runtime&>(rt)};
    FaultyModule module(Fault::kPieces, 1.0, 3);
    module.line = LineFormat{rate};
    module.pieceMinMs = 16;
    module.pieceMaxMs = 40;
    module.registers[{0x04, kCh1}] = kCh1Value;
    lib.AddPort(1).peer = &module;
    ASSERT_EQ(OpenLine(lib, 1, module.line), kSioOk);
    ModbusMaster master(lib, rt, 1, module.line);
    for (int i = 0; i < 200; ++i) {
      std::optional<MasterResult> r;
      master.Submit(MasterRequest::Read(1, Function::kReadInput, kCh1),
                    [&](const MasterResult& res) { r = res; });
      ASSERT_TRUE(rt.AdvanceUntil([&] { return r.has_value(); }, 5000));
      ASSERT_TRUE(r->ok()) << rate << ": " << r->problem;
      EXPECT_EQ(r->attempts, 1);
    }
    EXPECT_EQ(module.Spoiled()[size_t(Fault::kPieces)], 200);
  }
}

}  // namespace
}  // namespace kv27
