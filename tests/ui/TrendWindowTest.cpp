// The live trend in virtual time against the simulated module: it reads as
// soon as it opens, at its period; its samples, gaps for what did not come,
// min, max and mean; pause and resume giving the port back and taking it
// again; the CSV it records, line by line. (An hour's window at ten samples
// a second: TrendLongRunTest.cpp.)
#include <qcustomplot.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <cmath>

#include "jobs/WatchRecord.h"
#include "master/ModbusMaster.h"
#include "tests/support/TrendFixture.h"
#include "ui/Language.h"

TEST_F(TrendWindowTest, ReadsAtOnceThenEveryHalfSecondWithTheButtonsWaiting) {
  StartOpen();
  model.SetWave(30000);
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  EXPECT_TRUE(trend->isVisible());
  EXPECT_TRUE(trend->Reading());
  EXPECT_TRUE(window->ToolWorking());
  EXPECT_FALSE(window->Controls().Command9->isEnabled());
  EXPECT_FALSE(window->Controls().cmdClosePort->isEnabled());
  EXPECT_EQ(trend->PeriodMs(), 500);

  // The input types first (CH1 4~20mA, CH2 0-10V), then the first sample.
  runtime.Advance(400);
  EXPECT_EQ(trend->Series().Samples(), 1);
  EXPECT_EQ(trend->InputTypes()[0], model.channel(0).inputType);
  EXPECT_EQ(trend->InputTypes()[1], model.channel(1).inputType);
  runtime.Advance(10000 - 400);
  // A sample every 500 ms from the first: 0, 0.5, ... 9.5 s.
  EXPECT_EQ(trend->Series().Samples(), 20);
  // Input types once, both in one request, then two reads a sample: the
  // readings of both channels in one, their counts in the other.
  EXPECT_EQ(Heard(), 1u + 2u * 20u);
  const auto& points = trend->Series().Points();
  // Every sample finds the line quiet: the input types' replies were held
  // for the guard after them before the first sample began.
  for (size_t i = 1; i < points.size(); ++i) {
    EXPECT_NEAR(points[i].key - points[i - 1].key, 0.5, 1e-9) << i;
  }
  // Each value agrees with the module at the time it was read, within what
  // the wave moved in the 50 ms between the reading and the counts (some
  // 9 % of the range a second at its steepest).
  const kv27::TrendPoint& last = points.back();
  for (int ch = 0; ch < 2; ++ch) {
    const auto range = kv27::InputRangeOf(model.channel(ch).inputType);
    ASSERT_TRUE(range);
    const double counts = last.at(TrendQuantity::kCounts, ch);
    EXPECT_NEAR(last.at(TrendQuantity::kEngineering, ch),
                counts * range->span / 65535 + range->offset, 1e-9);
    EXPECT_NEAR(last.at(TrendQuantity::kReading, ch), 100.0 * counts / 65535, 0.6);
    const kv27::TrendStats& s = trend->Series().Stats(TrendQuantity::kReading, ch);
    EXPECT_EQ(s.count, 20);
    EXPECT_LE(s.min, s.mean());
    EXPECT_LE(s.mean(), s.max);
    EXPECT_LT(s.min, s.max);  // the wave moved it
  }
  EXPECT_EQ(trend->Graph(0)->dataCount(), 20);
  EXPECT_EQ(trend->Missed(0), 0);

  trend->close();
  EXPECT_FALSE(window->ToolWorking());
  EXPECT_TRUE(window->Controls().Command9->isEnabled());
  EXPECT_TRUE(window->Controls().cmdClosePort->isEnabled());
  EXPECT_TRUE(window->timerPCComm().Enabled());
}

// Pixels of `colour` (within the antialiasing's blend) inside `area` of the
// plot as it draws itself now.
static int PixelsOf(QCustomPlot& plot, const QColor& colour, const QRect& area) {
  const QImage image = plot.toPixmap().toImage();
  int found = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) <
          60)
        ++found;
    }
  }
  return found;
}

TEST_F(TrendWindowTest, BothChannelsAreDrawnEachInItsPlotOnOneTimeAxis) {
  StartOpen();
  model.SetWave(30000);
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  runtime.Advance(10000);
  const auto& points = trend->Series().Points();
  ASSERT_EQ(points.size(), 20u);
  const QCPRange time = trend->Graph(0)->keyAxis()->range();
  EXPECT_LE(time.lower, points.front().key);
  EXPECT_GE(time.upper, points.back().key);
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    QCPGraph* graph = trend->Graph(ch);
    // The plot holds every sample of its channel...
    ASSERT_EQ(graph->dataCount(), 20);
    // ... on the time axis of both, within its own value axis.
    EXPECT_EQ(graph->keyAxis()->range(), time);
    const QCPRange values = graph->valueAxis()->range();
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
      EXPECT_TRUE(values.contains(it->value)) << it->value;
    }
    // Drawn: its curve's colour in its own plot, and not in the other's.
    const QColor colour = graph->pen().color();
    EXPECT_GT(PixelsOf(*trend->Plot(), colour, graph->keyAxis()->axisRect()->rect()), 100);
    EXPECT_EQ(PixelsOf(*trend->Plot(), colour, trend->Graph(1 - ch)->keyAxis()->axisRect()->rect()),
              0);
  }
}

TEST_F(TrendWindowTest, PeriodsFromATenthToAMinuteOrAsFastAsTheLineAllows) {
  StartOpen();
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  runtime.Advance(400);
  struct Case {
    int periodMs;
    uint64_t spanMs;
    long samples;
  } cases[] = {{100, 1000, 10}, {60000, 180000, 3}, {2000, 10000, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.periodMs);
    trend->SetPeriodMs(c.periodMs);
    EXPECT_EQ(trend->PeriodMs(), c.periodMs);
    const long before = trend->Series().Samples();
    runtime.Advance(c.spanMs);
    EXPECT_NEAR(double(trend->Series().Samples() - before), double(c.samples), 1.0);
  }
  // Out of range is held to the range.
  trend->SetPeriodMs(50);
  EXPECT_EQ(trend->PeriodMs(), 100);
  // As fast as the line allows: at 9600 bit/s four reads take some 104 ms
  // (each 26 ms: the guard, the request, the turnaround and the reply),
  // and the next sample starts as soon as the last one is in.
  trend->SetPeriodMs(0);
  EXPECT_EQ(trend->PeriodMs(), 0);
  const long before = trend->Series().Samples();
  runtime.Advance(10000);
  const long fast = trend->Series().Samples() - before;
  EXPECT_GE(fast, 90);
  EXPECT_LT(fast, 200);
}

TEST_F(TrendWindowTest, AMissedSampleIsAGapNotZeroAndSaysWhich) {
  StartOpen();
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  runtime.Advance(2000);
  const long before = trend->Series().Samples();
  // The module stops answering for a while: each read times out.
  model.faults().silent = true;
  runtime.Advance(6000);
  model.faults().silent = false;
  runtime.Advance(3000);
  // A read that timed out is a gap (NaN), never a zero; a sample that
  // lost any value of a channel counts as missed for it.
  const auto& points = trend->Series().Points();
  long gaps = 0, plottedGaps = 0, missed = 0;
  for (const kv27::TrendPoint& p : points) {
    const double reading = p.at(TrendQuantity::kReading, 0);
    const double input = p.at(TrendQuantity::kEngineering, 0);
    gaps += std::isnan(reading) ? 1 : 0;
    plottedGaps += std::isnan(input) ? 1 : 0;
    missed += std::isnan(reading) || std::isnan(input) ? 1 : 0;
    if (!std::isnan(reading)) {
      EXPECT_NE(p.at(TrendQuantity::kCounts, 0), 0);
    }
  }
  EXPECT_GT(gaps, 0);
  EXPECT_GT(trend->Series().Samples(), before + missed);  // it read on afterwards
  EXPECT_EQ(trend->Missed(0), missed);
  EXPECT_EQ(trend->Series().Stats(TrendQuantity::kReading, 0).count,
            trend->Series().Samples() - gaps);
  EXPECT_TRUE(std::isnan(points.back().at(TrendQuantity::kReading, 0)) == false);
  EXPECT_TRUE(trend->StatusText().contains("CH1 物理量值: 超时"))
      << trend->StatusText().toStdString();
  // The plotted curve (the input value) has the same gaps.
  EXPECT_EQ(GapsOnCurve(*trend, 0), plottedGaps);

  // A measuring error of CH2 (the module's -2048) is a gap of the reading only.
  model.faults().errorReading[1] = true;
  runtime.Advance(600);
  const kv27::TrendPoint& last = trend->Series().Points().back();
  EXPECT_TRUE(std::isnan(last.at(TrendQuantity::kReading, 1)));
  EXPECT_FALSE(std::isnan(last.at(TrendQuantity::kCounts, 1)));
  EXPECT_FALSE(std::isnan(last.at(TrendQuantity::kReading, 0)));
  EXPECT_TRUE(trend->StatusText().contains("CH2 物理量值: 错误"))
      << trend->StatusText().toStdString();
}

TEST_F(TrendWindowTest, AnExceptionIsSaidWithItsCode) {
  StartOpen();
  UseScriptedModule();
  // CH1's input type refused with exception 02: the block of both types,
  // and then CH1's alone; CH2's alone is answered.
  scripted.refused.insert({kv27::kReadHolding, kv27::kRegInputType});
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  runtime.Advance(2000);
  EXPECT_TRUE(trend->StatusText().contains("CH1 输入类型: 异常应答 02 (非法数据地址)"))
      << trend->StatusText().toStdString();
  EXPECT_FALSE(trend->InputTypes()[0].has_value());
  EXPECT_TRUE(trend->InputTypes()[1].has_value());
  // Without its input type CH1 has no input value, but its counts.
  const kv27::TrendPoint& last = trend->Series().Points().back();
  EXPECT_TRUE(std::isnan(last.at(TrendQuantity::kEngineering, 0)));
  EXPECT_FALSE(std::isnan(last.at(TrendQuantity::kCounts, 0)));
}

TEST_F(TrendWindowTest, PauseGivesThePortBackAndResumeTakesItAgain) {
  StartOpen();
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  runtime.Advance(3000);
  auto* pause = trend->findChild<QPushButton*>("TrendPause");
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->text(), "暂停");
  pause->click();
  EXPECT_FALSE(trend->Reading());
  EXPECT_EQ(pause->text(), "继续");
  EXPECT_FALSE(window->ToolWorking());
  EXPECT_TRUE(window->Controls().Command9->isEnabled());
  const long samples = trend->Series().Samples();
  const size_t heard = Heard();
  runtime.Advance(5000);
  EXPECT_EQ(trend->Series().Samples(), samples);
  // The window's own poll has the port again; the trend sends nothing.
  EXPECT_EQ(Heard(), heard);
  Click("Command29");
  AwaitReply();
  EXPECT_FALSE(Text("random_ID").trimmed().isEmpty());

  pause->click();
  EXPECT_TRUE(trend->Reading());
  EXPECT_TRUE(window->ToolWorking());
  runtime.Advance(2000);
  EXPECT_GE(trend->Series().Samples(), samples + 3);
  // Min, max and mean go on from the start, across the pause.
  EXPECT_EQ(trend->Series().Stats(TrendQuantity::kReading, 0).count, trend->Series().Samples());
  // The curve breaks where the reading paused.
  EXPECT_EQ(GapsOnCurve(*trend, 0), 1);

  // Resuming with the port closed: the window says so, the trend stays paused.
  pause->click();
  Click("cmdClosePort");
  messages.Clear();
  pause->click();
  EXPECT_FALSE(trend->Reading());
  EXPECT_EQ(messages.Texts(), (std::vector<QString>{"串口未打开!"}));
}

// The tries to open COM1 again so far.
static long Reopens(const kv27::FakeSerialLibrary& library, size_t since) {
  long n = 0;
  for (size_t i = since; i < library.Calls().size(); ++i)
    n += library.Calls()[i].op == "sio_open" ? 1 : 0;
  return n;
}

// A line lost under the trend at its fastest: said once, the port closed
// and read no more while it is away; tries to open it again after 0.5, 1,
// 2, 4 and 5 s, each failed try a missed sample; when the adapter is back
// the port opens again, the trend says so and reads on.
TEST_F(TrendWindowTest, ALostLineIsSaidOnceAndReopenedAfterTheBackOffAtItsFastest) {
  StartOpen();
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  trend->SetPeriodMs(0);
  runtime.Advance(1000);
  const long before = trend->Series().Samples();
  ASSERT_GT(before, 3);
  library.SetHungUp(1, true);
  ASSERT_TRUE(runtime.AdvanceUntil([&] { return trend->Reconnecting(); }, 100));
  EXPECT_FALSE(window->oComm()->PortOpen());
  EXPECT_TRUE(trend->Reconnecting());
  EXPECT_FALSE(trend->Reading());
  EXPECT_TRUE(trend->StatusText().contains("串口已断开, 正在重新打开"))
      << trend->StatusText().toStdString();
  EXPECT_EQ(trend->findChild<QPushButton*>("TrendPause")->text(), "暂停");
  const long lost = trend->Series().Samples();
  EXPECT_LE(lost - before, 1) << "the sample on the line when it hung up";
  const long reads = library.Port(1)->reads;
  const size_t calls = library.Calls().size();
  // The tries, each after its back-off from the one before.
  const struct {
    uint64_t waitMs;
    long tries;
  } steps[] = {{499, 0},  {1, 1}, {999, 1},  {1, 2}, {1999, 2}, {1, 3},
               {3999, 3}, {1, 4}, {4999, 4}, {1, 5}, {4999, 5}, {1, 6}};
  uint64_t at = 0;
  for (const auto& step : steps) {
    runtime.Advance(step.waitMs);
    at += step.waitMs;
    EXPECT_EQ(Reopens(library, calls), step.tries) << "at " << at << " ms after the loss";
    EXPECT_EQ(trend->Series().Samples(), lost + step.tries) << "one missed sample a try";
  }
  EXPECT_EQ(library.Port(1)->reads, reads) << "a closed port is not read";
  EXPECT_EQ(trend->Missed(0), lost - before + 6);
  EXPECT_TRUE(trend->StatusText().contains("已试 6 次")) << trend->StatusText().toStdString();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("串口已断开: COM1 (/dev/ttyUSB0)"));

  // Plugged again: the next try opens it, 5 s after the last.
  library.SetHungUp(1, false);
  runtime.Advance(4999);
  EXPECT_FALSE(window->oComm()->PortOpen());
  runtime.Advance(1);
  EXPECT_TRUE(window->oComm()->PortOpen());
  EXPECT_FALSE(trend->Reconnecting());
  EXPECT_TRUE(trend->Reading());
  EXPECT_TRUE(window->ToolWorking());
  EXPECT_TRUE(trend->StatusText().contains("已重新打开")) << trend->StatusText().toStdString();
  EXPECT_TRUE(window->MonitorText().contains("串口已重新打开: COM1 (/dev/ttyUSB0)"));
  const long back = trend->Series().Samples();
  const long missed = trend->Missed(0);
  runtime.Advance(1000);
  EXPECT_GT(trend->Series().Samples(), back + 3) << "it reads on";
  EXPECT_EQ(trend->Missed(0), missed) << "with values";
  EXPECT_EQ(messages.shown.size(), 1u);
  // Closing gives the port back to the window, open.
  trend->close();
  EXPECT_FALSE(window->ToolWorking());
  EXPECT_TRUE(window->oComm()->PortOpen());
  EXPECT_TRUE(window->Controls().cmdClosePort->isEnabled());
}

// The window's box that says the loss lets the event loop run while it
// waits for its OK; the trend's reaction to the loss comes meanwhile, and
// takes the master from under the signal that told of the loss: the
// master must not touch itself after it. The trend then reopens as ever.
TEST_F(TrendWindowTest, TheBoxThatSaysTheLossMayLetTheTrendDropItsMasterMeanwhile) {
  StartOpen();
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  trend->SetPeriodMs(0);
  runtime.Advance(1000);
  messages.whileShown = [this] { runtime.Advance(50); };
  library.SetHungUp(1, true);
  ASSERT_TRUE(runtime.AdvanceUntil([&] { return trend->Reconnecting(); }, 100));
  messages.whileShown = nullptr;
  ASSERT_EQ(messages.Texts(), (std::vector<QString>{"串口已断开: COM1 (/dev/ttyUSB0)"}));
  EXPECT_FALSE(window->ToolWorking());
  library.SetHungUp(1, false);
  ASSERT_TRUE(runtime.AdvanceUntil([&] { return trend->Reading(); }, 1000));
  const long samples = trend->Series().Samples();
  runtime.Advance(1000);
  EXPECT_GT(trend->Series().Samples(), samples + 3);
}

// At its period the trend marks the gap with a missed sample each period
// while the line is away: a break in the curve, a row of the CSV for "line
// lost". A pause stops the tries; the port stays closed.
TEST_F(TrendWindowTest, AtItsPeriodTheGapIsAMissedSampleEachPeriodAndAPauseStopsTheTries) {
  StartOpen();
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  runtime.Advance(400);
  const QString path = dir.filePath("lost.csv");
  ASSERT_TRUE(trend->RecordTo(path));
  const long recordedFrom = trend->Series().Samples();
  runtime.Advance(2000);
  const long before = trend->Series().Samples();
  library.SetHungUp(1, true);
  // 3 s away: the sample that found it gone, then one each half second.
  runtime.Advance(3000);
  const long away = trend->Series().Samples() - before;
  EXPECT_GE(away, 6);
  EXPECT_LE(away, 7);
  EXPECT_EQ(trend->Missed(0), away);
  EXPECT_EQ(trend->Missed(1), away);
  library.SetHungUp(1, false);
  runtime.Advance(2000);  // the try at 3.5 s opens it
  EXPECT_TRUE(trend->Reading()) << trend->StatusText().toStdString() << " "
                                << messages.Texts().size();
  const long missed = trend->Missed(0);
  runtime.Advance(1500);
  EXPECT_EQ(trend->Missed(0), missed);
  trend->RecordTo(QString());
  const long recorded = trend->Series().Samples() - recordedFrom;
  EXPECT_GE(GapsOnCurve(*trend, 0), int(away));

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  int lostRows = 0;
  for (const QString& line : lines) {
    if (line.endsWith(",,,reading.ch1: line lost; reading.ch2: line lost")) ++lostRows;
  }
  // Every missed sample but the one on the line when it hung up.
  EXPECT_EQ(lostRows, missed - 1) << file.fileName().toStdString();
  EXPECT_EQ(lines.size() - 2, recorded) << "a row a sample";

  // Lost again, and paused: no tries from then on.
  library.SetHungUp(1, true);
  // Found by the next sample.
  ASSERT_TRUE(runtime.AdvanceUntil([&] { return trend->Reconnecting(); }, 1000));
  trend->findChild<QPushButton*>("TrendPause")->click();
  EXPECT_FALSE(trend->Reconnecting());
  EXPECT_EQ(trend->findChild<QPushButton*>("TrendPause")->text(), "继续");
  const size_t calls = library.Calls().size();
  const long samples = trend->Series().Samples();
  library.SetHungUp(1, false);
  runtime.Advance(20000);
  EXPECT_EQ(Reopens(library, calls), 0);
  EXPECT_EQ(trend->Series().Samples(), samples);
  EXPECT_FALSE(window->oComm()->PortOpen());
}

TEST_F(TrendWindowTest, NoPortOpenNoTrend) {
  AddPorts({1});
  Start();
  window->Actions().trend->trigger();
  EXPECT_EQ(window->TrendWindow(), nullptr);
  EXPECT_EQ(messages.Texts(), (std::vector<QString>{"串口未打开!"}));
}

TEST_F(TrendWindowTest, TheCsvHasTheColumnsOfKv27ctlWatchLineByLine) {
  StartOpen();
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  runtime.Advance(400);
  const QString path = dir.filePath("trend.csv");
  messages.saveFileName = path;
  trend->findChild<QPushButton*>("TrendRecord")->click();
  ASSERT_TRUE(trend->Recording());
  EXPECT_EQ(trend->findChild<QPushButton*>("TrendRecord")->text(), "停止记录");
  // Three good samples, one missed, one good.
  runtime.Advance(1500);
  model.faults().silent = true;
  runtime.Advance(500);
  model.faults().silent = false;
  // A read that timed out costs its timeout, and the next read of the
  // module waits for as long again of quiet (a late reply of the first
  // would pass for the second's).
  runtime.Advance(2000);
  trend->findChild<QPushButton*>("TrendRecord")->click();
  EXPECT_FALSE(trend->Recording());
  runtime.Advance(2000);  // not recorded

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  ASSERT_GE(lines.size(), 6);
  EXPECT_EQ(lines[0], "time,reading.ch1,reading.ch2,problem");
  EXPECT_EQ(lines.back(), "");  // every row ends with a line break
  const QRegularExpression row(
      "^2026-12-31T10:00:(\\d\\d\\.\\d\\d\\d)Z,(-?\\d+\\.\\d)?,(-?\\d+\\.\\d)?,(.*)$");
  int missed = 0;
  double lastTime = 0;
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
    const auto m = row.match(lines[i]);
    ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
    const double t = m.captured(1).toDouble();
    if (i > 1) {
      EXPECT_GT(t, lastTime);
    }
    lastTime = t;
    // An empty column says why in the problem column, and only then.
    QStringList problems;
    if (m.captured(2).isEmpty()) problems << "reading.ch1: no reply within 1000 ms";
    if (m.captured(3).isEmpty()) problems << "reading.ch2: no reply within 1000 ms";
    missed += problems.isEmpty() ? 0 : 1;
    EXPECT_EQ(m.captured(4), problems.join("; ")) << lines[i].toStdString();
  }
  EXPECT_GE(missed, 1);
  // Good samples half a second apart, each row at the time its sample began.
  const auto first = row.match(lines[1]), second = row.match(lines[2]);
  EXPECT_NEAR(second.captured(1).toDouble() - first.captured(1).toDouble(), 0.5, 1e-9);
  // The rows hold the values the trend shows.
  const auto& points = trend->Series().Points();
  bool found = false;
  for (const kv27::TrendPoint& p : points) {
    const QString ch1 = QString::number(p.at(TrendQuantity::kReading, 0), 'f', 1);
    found = found || lines[1].contains("," + ch1 + ",");
  }
  EXPECT_TRUE(found) << lines[1].toStdString();
}

TEST_F(TrendWindowTest, SwitchingToEnglishChangesTheTrendsTextsAndNotItsFile) {
  StartOpen();
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  runtime.Advance(1000);
  window->SetLanguage(kv27::Language::kEnglish);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
  EXPECT_EQ(trend->windowTitle(), "Live Trend - COM1 (/dev/ttyUSB0)");
  EXPECT_EQ(trend->findChild<QPushButton*>("TrendPause")->text(), "Pause");
  EXPECT_EQ(trend->findChild<QPushButton*>("TrendRecord")->text(), "Record CSV…");
  EXPECT_TRUE(trend->StatusText().startsWith("2 samples · missed: CH1 0, CH2 0"))
      << trend->StatusText().toStdString();
  EXPECT_EQ(trend->Graph(0)->valueAxis()->label(), "CH1 input value (mA)");
  // What the file holds does not change with the language.
  const QString path = dir.filePath("en.csv");
  ASSERT_TRUE(trend->RecordTo(path));
  // One sample of four reads that each time out, each after a response
  // time of quiet.
  model.faults().silent = true;
  runtime.Advance(8000);
  trend->RecordTo(QString());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.startsWith("time,reading.ch1,reading.ch2,problem\n"));
  EXPECT_TRUE(text.contains("reading.ch1: no reply within 1000 ms")) << text.toStdString();
  window->SetLanguage(kv27::Language::kChinese);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
  EXPECT_EQ(trend->findChild<QPushButton*>("TrendPause")->text(), "暂停");
}

namespace {

// The plotted-quantity box shows its whole text: the field inside its frame
// is at least as wide as the text.
bool QuantityFits(const QComboBox& box) {
  QStyleOptionComboBox option;
  option.initFrom(&box);
  option.currentText = box.currentText();
  const QRect field =
      box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
  return field.width() >= box.fontMetrics().horizontalAdvance(box.currentText());
}

}  // namespace

// The scaled value is named with the main window's words for it (its group
// 实时物理量值, "Live scaled value"), in the box, the table and the axis, in
// either language.
TEST_F(TrendWindowTest, TheScaledValueHasTheMainWindowsName) {
  StartOpen();
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  auto* quantity = trend->findChild<QComboBox*>("TrendQuantity");
  auto* table = trend->findChild<QTableWidget*>("TrendStats");
  auto* frame = window->findChild<QGroupBox*>("Frame6");
  ASSERT_NE(quantity, nullptr);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(frame, nullptr);
  trend->SetPlotted(TrendQuantity::kReading);
  for (const kv27::Language language : {kv27::Language::kChinese, kv27::Language::kEnglish}) {
    window->SetLanguage(language);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    const QString scaled = quantity->itemText(int(TrendQuantity::kReading));
    ASSERT_FALSE(scaled.isEmpty());
    EXPECT_TRUE(frame->title().contains(scaled, Qt::CaseInsensitive))
        << scaled.toStdString() << " in " << frame->title().toStdString();
    for (int ch = 0; ch < 2; ++ch) {
      const QString row =
          table->verticalHeaderItem(kv27::kTrendQuantityCount * ch + int(TrendQuantity::kReading))
              ->text();
      EXPECT_TRUE(row.contains(scaled, Qt::CaseInsensitive)) << row.toStdString();
      const QString axis = trend->Graph(ch)->valueAxis()->label();
      EXPECT_TRUE(axis.contains(scaled, Qt::CaseInsensitive)) << axis.toStdString();
    }
    // The input's own value is not called by the scaled value's name.
    const QString input = quantity->itemText(int(TrendQuantity::kEngineering));
    EXPECT_FALSE(input.contains(scaled, Qt::CaseInsensitive)) << input.toStdString();
  }
  window->SetLanguage(kv27::Language::kChinese);
}

TEST_F(TrendWindowTest, SwitchingLanguageRetranslatesHeaderStatusAndTheQuantityBox) {
  StartOpen();
  auto* trend = OpenTrend();
  ASSERT_NE(trend, nullptr);
  auto* info = trend->findChild<QLabel*>("TrendInfo");
  auto* quantity = trend->findChild<QComboBox*>("TrendQuantity");
  ASSERT_NE(info, nullptr);
  ASSERT_NE(quantity, nullptr);
  const auto switchTo = [&](kv27::Language language) {
    window->SetLanguage(language);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCoreApplication::sendPostedEvents();  // the layout, after the new texts
  };
  QCoreApplication::sendPostedEvents();  // laid out in Chinese first
  runtime.Advance(1000);
  // A read that timed out is said in the status line.
  model.faults().silent = true;
  runtime.AdvanceUntil([&] { return trend->StatusText().contains("CH1 物理量值: 超时"); }, 20000);
  ASSERT_TRUE(trend->StatusText().contains("CH1 物理量值: 超时"))
      << trend->StatusText().toStdString();
  ASSERT_TRUE(info->text().contains("站地址")) << info->text().toStdString();
  EXPECT_TRUE(QuantityFits(*quantity));

  // Reading: what the status line and the header said is said again in English.
  switchTo(kv27::Language::kEnglish);
  EXPECT_FALSE(HasChinese(trend->StatusText())) << trend->StatusText().toStdString();
  EXPECT_TRUE(trend->StatusText().contains("CH1 scaled value: timeout"))
      << trend->StatusText().toStdString();
  EXPECT_FALSE(HasChinese(info->text())) << info->text().toStdString();
  EXPECT_EQ(quantity->currentText(), "Input value");
  EXPECT_TRUE(QuantityFits(*quantity)) << quantity->width();

  // Paused, and back and forth: the header and "paused" follow too.
  model.faults().silent = false;
  trend->Pause();
  switchTo(kv27::Language::kChinese);
  EXPECT_TRUE(trend->StatusText().contains("已暂停")) << trend->StatusText().toStdString();
  EXPECT_TRUE(info->text().contains("站地址 0")) << info->text().toStdString();
  switchTo(kv27::Language::kEnglish);
  EXPECT_FALSE(HasChinese(trend->StatusText())) << trend->StatusText().toStdString();
  EXPECT_TRUE(trend->StatusText().contains("Paused")) << trend->StatusText().toStdString();
  EXPECT_FALSE(HasChinese(info->text())) << info->text().toStdString();
  EXPECT_TRUE(info->text().contains("station 0")) << info->text().toStdString();
  for (int i = 0; i < quantity->count(); ++i) {
    quantity->setCurrentIndex(i);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(QuantityFits(*quantity)) << quantity->currentText().toStdString();
  }
  switchTo(kv27::Language::kChinese);
}
