// The window's live trend on the real serial layer and event loop, through
// a faulty line to kv27-sim with its readings held: every sample it keeps
// holds the module's values or a gap, never another channel's or another
// register's value, and the input types it reads at each start are the
// module's. Each run prints its counts on a "line faults:" line.
//
// A run takes 100 samples (each two replies); KV27_FAULT_SCALE multiplies
// that.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/Kv27Model.h"
#include "tests/support/SimBehindFaultLine.h"
#include "tests/support/WindowOnLine.h"
#include "ui/TrendWindow.h"

using namespace kv27;

namespace {

struct TrendCase {
  const char* name;
  LineFault fault;
  double probability;
};

std::ostream& operator<<(std::ostream& os, const TrendCase& c) { return os << c.name; }

class TrendThroughFaults : public SimBehindFaultLine,
                           public ::testing::WithParamInterface<TrendCase> {};

// What the module sends for each quantity the trend keeps: the held
// readings, and the counts and input types of a model holding them.
struct Held {
  double reading[kChannelCount];
  double counts[kChannelCount];
  int inputType[kChannelCount];
  Held() {
    Kv27Model model;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      reading[ch] = std::stod(kHeldReading[ch]);
      model.HoldReading(ch, int16_t(std::lround(reading[ch] * 10)));
      counts[ch] = model.ConverterValue(ch, 0);
      inputType[ch] = model.channel(ch).inputType;
    }
  }
};

TEST_P(TrendThroughFaults, KeepsNoWrongValue) {
  const TrendCase& c = GetParam();
  FaultPlan plan;
  plan.fault = c.fault;
  plan.probability = c.probability;
  plan.seed = 29;
  // The tools wait 1 s for a reply: late is past that.
  plan.lateMinMs = 1000;
  plan.lateMaxMs = 1300;
  ASSERT_NO_FATAL_FAILURE(StartLine(plan));

  WindowOnLine tool;
  tool.Start(line.PortsPath());
  ASSERT_TRUE(tool.Open(1, "9600"));
  tool.window->Actions().trend->trigger();
  auto* trend = qobject_cast<TrendWindow*>(tool.window->TrendWindow());
  ASSERT_NE(trend, nullptr);
  trend->SetPeriodMs(0);
  const long samples = ScaledCount(100);
  const Held held;
  Tally t;
  // Paused and resumed four times on the way: each resume takes the port
  // anew with a master of its own, and reads the input types again, while
  // a late reply or a copy may still be on the line.
  constexpr int kRounds = 5;
  for (int round = 1; round <= kRounds; ++round) {
    // Bounded far above what the run needs: every reply timing out.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return trend->Series().Samples() >= samples * round / kRounds; },
                        int(60000 + samples * 2 * 3000 / kRounds)))
        << trend->Series().Samples() << " samples; " << trend->StatusText().toStdString();
    for (int ch = 0; ch < kChannelCount; ++ch) {
      // An input type read wrong would turn right counts into wrong volts.
      const auto type = trend->InputTypes()[size_t(ch)];
      t.Count(!type, type == held.inputType[ch]);
      EXPECT_TRUE(!type || *type == held.inputType[ch])
          << "CH" << ch + 1 << " input type " << *type;
    }
    trend->Pause();
    if (round < kRounds) {
      ASSERT_TRUE(trend->Resume());
    }
  }

  for (const TrendPoint& p : trend->Series().Points()) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const double r = p.at(TrendQuantity::kReading, ch), n = p.at(TrendQuantity::kCounts, ch);
      t.Count(std::isnan(r), std::abs(r - held.reading[ch]) < 1e-9);
      t.Count(std::isnan(n), n == held.counts[ch]);
      EXPECT_TRUE(std::isnan(r) || std::abs(r - held.reading[ch]) < 1e-9)
          << "CH" << ch + 1 << " reading " << r;
      EXPECT_TRUE(std::isnan(n) || n == held.counts[ch]) << "CH" << ch + 1 << " counts " << n;
    }
  }
  for (int ch = 0; ch < kChannelCount; ++ch) {
    // The table's figures: a CH2 maximum of 50.0, a value only CH1 has,
    // would be a reply taken for another request.
    const TrendStats& s = trend->Series().Stats(TrendQuantity::kReading, ch);
    if (s.count > 0) {
      EXPECT_DOUBLE_EQ(s.max, held.reading[ch]) << "CH" << ch + 1;
      EXPECT_DOUBLE_EQ(s.min, held.reading[ch]) << "CH" << ch + 1;
    }
  }
  char what[96];
  std::snprintf(what, sizeof what, "trend, %s, 1 s timeout, p %.2f", c.name, c.probability);
  PrintTally(what, t, line.Counts());
  EXPECT_EQ(t.wrong, 0) << "wrong values in the trend";
  EXPECT_GT(t.correct, t.values() / 2);
  EXPECT_GE(line.Counts().Faulted(), 1);
}

INSTANTIATE_TEST_SUITE_P(LineFaults, TrendThroughFaults,
                         ::testing::Values(TrendCase{"duplicate", LineFault::kDuplicate, 0.1},
                                           TrendCase{"mixed", LineFault::kMixed, 0.1}),
                         [](const ::testing::TestParamInfo<TrendCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
