// The master under line faults, in virtual time: thousands of reads of two
// registers with constant values, alternating as kv27ctl watch and the trend
// read the channels, from a module that spoils one reply in ten (copies,
// late replies, garbage, flipped bits, dropped bytes, replies in pieces). A
// value handed out is the register's value or none: zero wrong values is
// the only pass. The counts are printed for the figures.
#include <gtest/gtest.h>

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

Tally ReadUnderFaults(Fault fault, const LineFormat& line, int retries, int reads, uint32_t seed) {
  VirtualRuntime rt;
  FakeSerialLibrary lib{static_cast<Runtime&>(rt)};
  FaultyModule module(fault, 0.1, seed);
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
    master.Submit(MasterRequest::Read(1, Function::kReadInput, reg),
                  [&](const MasterResult& res) { r = res; });
    if (!rt.advanceUntil([&] { return r.has_value(); }, 60000)) {
      ADD_FAILURE() << "no result";
      break;
    }
    t.Count(!r->ok(), r->registers == std::vector<uint16_t>{reg == kCh1 ? kCh1Value : kCh2Value});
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
      ASSERT_TRUE(rt.advanceUntil([&] { return r.has_value(); }, 5000));
      ASSERT_TRUE(r->ok()) << rate << ": " << r->problem;
      EXPECT_EQ(r->attempts, 1);
    }
    EXPECT_EQ(module.Spoiled()[size_t(Fault::kPieces)], 200);
  }
}

}  // namespace
}  // namespace kv27
