// The window's live trend on the real serial layer and event loop when its
// line goes and comes back: kv27-sim on a pseudo-terminal ends (its link
// vanishes) under the trend, and a new kv27-sim makes the link again to
// another terminal, as an adapter pulled and plugged comes back under the
// same name. The window says the loss once, the trend marks the gap, opens
// the port again by itself and reads on.
#include <gtest/gtest.h>

#include <QAction>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "testing/SimProcess.h"
#include "tests/support/WindowOnLine.h"
#include "ui/TrendWindow.h"

using namespace kv27;

namespace {

// How often `part` stands in `texts`.
int Count(const std::vector<QString>& texts, const QString& part) {
  int n = 0;
  for (const QString& t : texts) n += int(t.count(part));
  return n;
}

TEST(TrendReconnect, TheTrendReadsOnWhenThePtyLinkComesBack) {
  TempDir dir;
  const std::string ports = dir / "ports";
  ASSERT_TRUE(std::filesystem::create_directories(ports));
  const std::vector<std::string> simArgs{"--link", ports + "/COM1", "--seed", "5"};
  auto sim = std::make_unique<SimProcess>();
  ASSERT_TRUE(sim->Start(KV27_SIM_PATH, simArgs, dir / "sim1.err"));

  WindowOnLine tool;
  tool.Start(ports);
  ASSERT_TRUE(tool.Open(1, "9600"));
  tool.window->Actions().trend->trigger();
  auto* trend = qobject_cast<TrendWindow*>(tool.window->TrendWindow());
  ASSERT_NE(trend, nullptr);
  trend->SetPeriodMs(200);
  const auto values = [&] {
    long n = 0;
    for (const TrendPoint& p : trend->Series().Points())
      n += std::isnan(p.at(TrendQuantity::kReading, 0)) ? 0 : 1;
    return n;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return values() >= 3; }, 60000))
      << trend->StatusText().toStdString();

  for (int loss = 1; loss <= 2; ++loss) {
    SCOPED_TRACE(loss);
    ASSERT_EQ(sim->Stop(SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trend->Reconnecting(); }, 60000));
    EXPECT_FALSE(tool.window->oComm()->PortOpen());
    const long missed = trend->Missed(0);
    // Away for a while: a missed sample each period.
    ASSERT_TRUE(QTest::qWaitFor([&] { return trend->Missed(0) >= missed + 5; }, 60000));
    sim = std::make_unique<SimProcess>();
    ASSERT_TRUE(sim->Start(KV27_SIM_PATH, simArgs, dir / "sim2.err"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return trend->Reading(); }, 60000))
        << trend->StatusText().toStdString();
    EXPECT_TRUE(tool.window->oComm()->PortOpen());
    const long before = values();
    ASSERT_TRUE(QTest::qWaitFor([&] { return values() >= before + 3; }, 60000))
        << trend->StatusText().toStdString();
    EXPECT_EQ(Count(tool.messages.Texts(), QStringLiteral("串口已断开: COM1")), loss)
        << tool.window->MonitorText().toStdString();
  }
  EXPECT_EQ(Count({tool.window->MonitorText()}, QStringLiteral("串口已重新打开: COM1")), 2);
  trend->close();
  EXPECT_FALSE(tool.window->ToolWorking());
}

}  // namespace
