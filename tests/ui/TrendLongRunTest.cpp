// The live trend over ninety minutes of virtual time at ten samples a
// second: it keeps the last hour, no more.
#include <qcustomplot.h>

#include "tests/support/TrendFixture.h"

TEST_F(TrendWindowTest, AnHourAtTenSamplesASecondStaysWithinItsWindow) {
  StartOpen();
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  trend->SetPeriodMs(100);
  // Ninety minutes of virtual time, in steps.
  size_t most = 0;
  for (int minute = 0; minute < 90; ++minute) {
    runtime.Advance(60000);
    most = std::max(most, trend->Series().Points().size());
  }
  EXPECT_GE(trend->Series().Samples(), 90 * 600 - 10);
  // An hour of points at 10 a second, and the same on the curve.
  EXPECT_LE(most, 36001u);
  EXPECT_GE(trend->Series().Points().size(), 35990u);
  EXPECT_LE(size_t(trend->Graph(0)->dataCount()), 36001u);
  EXPECT_LE(trend->Series().Points().back().key - trend->Series().Points().front().key, 3600.0);
}
