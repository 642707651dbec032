#pragma once
// The main window on the simulated module with its live trend opened from
// the menu.
#include <qcustomplot.h>

#include <cmath>

#include "tests/support/WindowFixture.h"
#include "ui/TrendWindow.h"

using kv27::TrendQuantity;
using kv27::TrendWindow;

class TrendWindowTest : public WindowTest {
 protected:
  // The trend opened from the menu on the open COM1, its CSV times taken
  // from virtual time (2026-12-31 10:00:00.000 UTC at time 0).
  TrendWindow* OpenTrend() {
    window->Actions().trend->trigger();
    auto* trend = qobject_cast<TrendWindow*>(window->TrendWindow());
    EXPECT_NE(trend, nullptr);
    if (trend) trend->SetWallClock([this] { return WallAt(runtime.now()); });
    return trend;
  }
  static QDateTime WallAt(uint64_t ms) {
    return QDateTime(QDate(2026, 12, 31), QTime(10, 0), Qt::UTC).addMSecs(qint64(ms));
  }
  // The gaps (NaN values) on the plotted curve of channel `ch`.
  static int GapsOnCurve(const TrendWindow& trend, int ch) {
    int nan = 0;
    const auto* data = trend.Graph(ch)->data().data();
    for (auto it = data->constBegin(); it != data->constEnd(); ++it)
      nan += std::isnan(it->value) ? 1 : 0;
    return nan;
  }
  // Requests the module has heard.
  size_t Heard() { return Line().Requests().size(); }
};
