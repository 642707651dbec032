// The readings: deterministic per seed, slow, and in agreement with each other
// and with the tool's formulas for each input type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "device/LineSettings.h"
#include "device/ReadPlan.h"
#include "device/RegisterMap.h"
#include "sim/Kv27Model.h"

using namespace kv27;

namespace {

using kv27::CharTimeMs;
using kv27::FrameGapMs;
using kv27::LineFormat;
using kv27::ModuleRateCode;
using kv27::Parity;
using kv27::StopBits;

using Table = Kv27Model::Table;

uint16_t Reg(const Kv27Model& m, Table t, uint16_t reg, uint32_t now) {
  const auto v = m.Read(t, reg, now);
  EXPECT_TRUE(v.has_value()) << reg;
  return v.value_or(0);
}

TEST(Kv27Model, SameSeedSameReadings) {
  Kv27Model a(3), b(3), c(4);
  bool differs = false;
  for (uint32_t t = 0; t < 600000; t += 7919) {
    for (uint16_t reg : {kv27::kRegScaled, kv27::kRegAdc12, kv27::kRegTemperature}) {
      EXPECT_EQ(a.Read(Table::kHolding, reg, t), b.Read(Table::kHolding, reg, t));
      differs |= a.Read(Table::kHolding, reg, t) != c.Read(Table::kHolding, reg, t);
    }
  }
  EXPECT_TRUE(differs) << "another seed should give another course";
}

TEST(Kv27Model, ReadingsMoveSlowly) {
  Kv27Model m(1);
  int lowest = 65535, highest = 0;
  for (uint32_t t = 0; t <= 300000; t += 1000) {
    const int u = m.ConverterValue(0, t);
    const int next = m.ConverterValue(0, t + 1000);
    // At most a few per cent of the range per second.
    EXPECT_LT(std::abs(next - u), 65535 / 30) << t;
    lowest = std::min(lowest, u);
    highest = std::max(highest, u);
  }
  // Within five minutes it covers a good part of the range, never its ends.
  EXPECT_GT(highest - lowest, 65535 / 2);
  EXPECT_GT(lowest, 0);
  EXPECT_LT(highest, 65535);
  const int t0 = m.Temperature(0);
  EXPECT_GE(t0, 220);
  EXPECT_LE(t0, 280);
}

TEST(Kv27Model, WaveSwingsOverTheRangeWithItsPeriod) {
  Kv27Model m(1);
  m.SetWave(60000);
  const auto fraction = [&](int ch, uint32_t t) { return m.ConverterValue(ch, t) / 65535.0; };
  const struct {
    uint32_t t;
    double ch1, ch2;
  } points[] = {
      {0, 0.50, 0.95},     {15000, 0.95, 0.50}, {30000, 0.50, 0.05},
      {45000, 0.05, 0.50}, {60000, 0.50, 0.95}, {615000, 0.95, 0.50},  // ten periods on
  };
  for (const auto& p : points) {
    EXPECT_NEAR(fraction(0, p.t), p.ch1, 0.001) << p.t;
    EXPECT_NEAR(fraction(1, p.t), p.ch2, 0.001) << p.t;
  }
  // Slow: at 0.2 s a sample, a step is under 1.5 % of the range; and a
  // current input never reads as a fault.
  for (uint32_t t = 0; t < 60000; t += 200) {
    EXPECT_LT(std::abs(fraction(0, t + 200) - fraction(0, t)), 0.015) << t;
    EXPECT_LT(m.Read(Table::kInput, uint16_t(kv27::kRegAdc16Orbex + 0), t).value_or(0),
              kv27::kShortCircuitAbove);
  }
  // Held inputs stay held; without a period the drift comes back.
  m.HoldInput(0, 0.25);
  EXPECT_NEAR(fraction(0, 15000), 0.25, 0.001);
  m.HoldInput(0, std::nullopt);
  m.SetWave(std::nullopt);
  EXPECT_EQ(m.ConverterValue(0, 15000), Kv27Model(1).ConverterValue(0, 15000));
}

// Engineering value from a converter value by the tool's formulas.
double P1(int type, uint16_t u) {
  switch (type) {
    case kv27::kInput0To10V: return (u - 32768.0) * 10 / 32768;
    case kv27::kInput2To10V: return u * 8.0 / 65535 + 2;
    case kv27::kInput0To20mA: return (u - 32768.0) * 20 / 32768;
    default: return u * 16.0 / 65535 + 4;
  }
}
double P2(int type, uint16_t u) {
  switch (type) {
    case kv27::kInput0To10V: return u * 10.0 / 65535;
    case kv27::kInput2To10V: return u * 8.0 / 65535 + 2;
    case kv27::kInput0To20mA: return u * 20.0 / 65535;
    default: return u * 16.0 / 65535 + 4;
  }
}
double P3(int type, uint16_t u) {
  switch (type) {
    case kv27::kInput0To10V: return u * 10.0 / 64000;
    case kv27::kInput2To10V: return u * 8.0 / 64000 + 2;
    case kv27::kInput0To20mA: return u * 20.0 / 64000;
    default: return u * 16.0 / 64000 + 4;
  }
}

TEST(Kv27Model, ReadingsAgreeWithEachOtherForEveryInputType) {
  for (int type :
       {kv27::kInput0To10V, kv27::kInput2To10V, kv27::kInput0To20mA, kv27::kInput4To20mA}) {
    Kv27Model m(11);
    m.channel(1).inputType = uint8_t(type);
    m.channel(1).upper = 2500;
    m.channel(1).lower = -500;
    const double span = type == kv27::kInput0To10V    ? 10
                        : type == kv27::kInput2To10V  ? 8
                        : type == kv27::kInput0To20mA ? 20
                                                      : 16;
    for (uint32_t t = 0; t < 200000; t += 3331) {
      const uint16_t u = Reg(m, Table::kInput, kv27::kRegAdc16 + 1, t);
      const double f = u / 65535.0;
      const double value = P2(type, u);
      // The three 16-bit protocols show the same value, to their resolution.
      EXPECT_NEAR(P1(type, Reg(m, Table::kHolding, kv27::kRegAdc16 + 1, t)), value, span / 30000)
          << type << " at " << t;
      EXPECT_NEAR(P3(type, Reg(m, Table::kHolding, kv27::kRegAdc16Orbex + 1, t)), value,
                  span / 30000);
      EXPECT_NEAR(Reg(m, Table::kHolding, kv27::kRegAdc12 + 1, t), f * 4095, 0.5);
      const int16_t scaled = int16_t(Reg(m, Table::kHolding, kv27::kRegScaled + 1, t));
      EXPECT_EQ(scaled, std::lround(-500 + 3000 * f));
    }
  }
}

TEST(Kv27Model, HeldInputsAndTemperature) {
  Kv27Model m(5);
  m.HoldInput(0, 1.0);
  m.HoldInput(1, 0.0);
  m.HoldTemperature(-123);
  for (uint32_t t : {0u, 12345u, 4000000000u}) {
    EXPECT_EQ(m.ConverterValue(0, t), 65535);
    EXPECT_EQ(m.ConverterValue(1, t), 0);
    EXPECT_EQ(m.ScaledReading(0, t), 1000);
    EXPECT_EQ(m.ScaledReading(1, t), 0);
    EXPECT_EQ(int16_t(Reg(m, Table::kHolding, kv27::kRegTemperature, t)), -123);
  }
  // Protocol 1 of a zero-based range caps at the top of the register.
  EXPECT_EQ(m.ConverterValueP1(1, 0), 32768);
  m.channel(0).inputType = kv27::kInput0To10V;
  EXPECT_EQ(m.ConverterValueP1(0, 0), 65535);
  m.HoldInput(0, std::nullopt);
  EXPECT_NE(m.ConverterValue(0, 0), m.ConverterValue(0, 60000)) << "drifting again";
}

TEST(Kv27Model, HeldReadingsStayPutInsideAndOutsideTheLimits) {
  Kv27Model m(5);
  m.channel(1).lower = -200;  // CH2 over -20.0 ... 100.0
  // {channel, held tenths, converter value it sits at}
  const struct {
    int ch;
    int16_t tenths;
    uint16_t u;
  } rows[] = {
      {0, 500, 32768},   // mid-range of 0.0 ... 100.0
      {0, -123, 0},      // below the limits: the reading as held, the input at the bottom
      {0, 1500, 65535},  // above them: at the top
      {1, -123, 4205},   // (-12.3 + 20.0) / 120.0 of the range
  };
  for (const auto& row : rows) {
    m.HoldReading(row.ch, row.tenths);
    for (uint32_t t : {0u, 777u, 4000000000u}) {
      EXPECT_EQ(int16_t(Reg(m, Table::kHolding, kv27::kRegScaled + row.ch, t)), row.tenths)
          << row.tenths;
      EXPECT_EQ(Reg(m, Table::kInput, kv27::kRegAdc16 + row.ch, t), row.u) << row.tenths;
    }
  }
  // A held reading wins over a held input; a measuring error still shows.
  m.HoldInput(0, 0.75);
  EXPECT_EQ(m.ScaledReading(0, 0), 1500);
  m.faults().errorReading[0] = true;
  EXPECT_EQ(m.ScaledReading(0, 0), kv27::kScaledError);
  m.faults().errorReading[0] = false;
  m.HoldReading(0, std::nullopt);
  EXPECT_EQ(m.ScaledReading(0, 0), 750) << "the held input again";
  m.HoldReading(1, std::nullopt);
  EXPECT_NE(m.ConverterValue(1, 0), m.ConverterValue(1, 60000)) << "drifting again";
}

TEST(Kv27Model, ConfigureSetsActiveAndPending) {
  Kv27Model m;
  EXPECT_EQ(m.ActiveLine(), (LineFormat{9600, StopBits::kOne, Parity::kNone}));
  EXPECT_EQ(m.ActiveAddress(), 1);
  EXPECT_TRUE(m.Configure({115200, StopBits::kTwo, Parity::kOdd}, 17));
  EXPECT_EQ(m.ActiveLine(), (LineFormat{115200, StopBits::kTwo, Parity::kOdd}));
  EXPECT_EQ(m.PendingLine(), m.ActiveLine());
  EXPECT_EQ(m.ActiveAddress(), 17);
  EXPECT_EQ(Reg(m, Table::kHolding, kv27::kRegRate, 0), 11);
  EXPECT_EQ(m.RestartCount(), 0);
  EXPECT_FALSE(m.Configure({14400, StopBits::kOne, Parity::kNone}, 1));
  EXPECT_FALSE(m.Configure({9600, StopBits(3), Parity::kNone}, 1));
  EXPECT_FALSE(m.Configure({9600, StopBits::kOne, Parity::kNone}, 0));
  EXPECT_FALSE(m.Configure({9600, StopBits::kOne, Parity::kNone}, 248));
  EXPECT_EQ(m.ActiveAddress(), 17);
}

// A register whose writes are not kept answers them as done and reads back
// what it held; the others are kept as ever.
TEST(Kv27Model, AnUnkeptRegisterTakesWritesButKeepsItsValue) {
  Kv27Model m;
  m.faults().unkeptRegister = uint16_t(kv27::kRegUpperLimit + 1);
  EXPECT_EQ(m.Write(kv27::kRegUpperLimit + 1, 250), Kv27Model::WriteResult::kDone);
  EXPECT_EQ(m.Write(kv27::kRegUpperLimit, 250), Kv27Model::WriteResult::kDone);
  EXPECT_EQ(Reg(m, Table::kHolding, kv27::kRegUpperLimit + 1, 0), 1000);
  EXPECT_EQ(Reg(m, Table::kHolding, kv27::kRegUpperLimit, 0), 250);
  // A register the module lacks stays one.
  m.faults().unkeptRegister = uint16_t(0x0777);
  EXPECT_EQ(m.Write(0x0777, 1), Kv27Model::WriteResult::kNoSuchRegister);
}

// The simulated module has the registers of the tool's map, and no other:
// a read plan that keeps to the map is never refused by it.
TEST(Kv27Model, HasTheRegistersOfTheMapAndNoOther) {
  const Kv27Model m;
  for (const auto& [table, function] : {std::pair{Table::kHolding, Function::kReadHolding},
                                        std::pair{Table::kInput, Function::kReadInput}}) {
    for (uint32_t reg = 0; reg <= 0xFFFF; ++reg) {
      ASSERT_EQ(m.Read(table, uint16_t(reg), 0).has_value(),
                ModuleHasRegister(function, uint16_t(reg)))
          << "function " << int(function) << " register " << reg;
    }
  }
}

// The simulated module takes writes where the tool's map says it does: a
// register that reads and writes keeps what it reads back, a command
// register takes its code, and every other register, read only or none
// of the module's, is refused as one it lacks (exception 02).
TEST(Kv27Model, TakesWritesWhereTheMapSaysAndNoOther) {
  for (uint32_t reg = 0; reg <= 0xFFFF; ++reg) {
    Kv27Model m;
    const auto access = AccessOf(uint16_t(reg));
    const auto held = m.Read(Table::kHolding, uint16_t(reg), 0);
    const uint16_t value =
        access == RegisterAccess::kCommand ? kv27::kRestartCode : held.value_or(0);
    const auto result = m.Write(uint16_t(reg), value);
    if (access == RegisterAccess::kReadWrite || access == RegisterAccess::kCommand) {
      ASSERT_EQ(result, Kv27Model::WriteResult::kDone) << "register " << reg;
    } else {
      ASSERT_EQ(result, Kv27Model::WriteResult::kNoSuchRegister) << "register " << reg;
    }
  }
}

TEST(LineFormat, CharacterAndGapTimesOfTheModule) {
  EXPECT_DOUBLE_EQ(CharTimeMs({9600, StopBits::kOne, Parity::kNone}), 10 * 1000.0 / 9600);
  EXPECT_DOUBLE_EQ(CharTimeMs({9600, StopBits::kTwo, Parity::kEven}), 12 * 1000.0 / 9600);
  EXPECT_DOUBLE_EQ(CharTimeMs({300, StopBits::kOneAndHalf, Parity::kOdd}), 11.5 * 1000.0 / 300);
  EXPECT_DOUBLE_EQ(FrameGapMs({9600, StopBits::kOne, Parity::kNone}), 3.5 * 10 * 1000.0 / 9600);
  EXPECT_DOUBLE_EQ(FrameGapMs({19200, StopBits::kOne, Parity::kNone}), 3.5 * 10 * 1000.0 / 19200);
  EXPECT_DOUBLE_EQ(FrameGapMs({115200, StopBits::kOne, Parity::kNone}), 1.75);
  EXPECT_EQ(ModuleRateCode(43000), 8);
  EXPECT_EQ(ModuleRateCode(14400), std::nullopt);
}

}  // namespace
