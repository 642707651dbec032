/*
 * Runs a self-renewing chain of reads and draws the results as two stacked curves with a table of
 * figures. Start or Resume takes a session, ReadInputTypes begins the chain, and from then on
 * Sample, OnSample and Schedule call one another, with next_ holding the wait between samples.
 * DropSession breaks the chain by raising generation_, which makes late callbacks return unused. A
 * line error leads through LoseLine to the keeper, and LineBack starts the chain again with a new
 * session. Captions and status are rebuilt from state by Retranslate, so it follows changes of
 * state as well as of language.
 */
#include "ui/TrendWindow.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "jobs/WatchRecord.h"
#include "master/LineOpener.h"
#include "ui/OperatorTexts.h"
#include "ui/ToolTexts.h"

namespace kv27 {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const QColor kChannelColours[kChannelCount] = {QColor(0x1f, 0x5f, 0xbf), QColor(0xc8, 0x32, 0x1e)};

// What one sample reads: the watched readings first (the CSV's columns),
// then the converter counts of each channel.
std::vector<SettingRef> SampledRefs() {
  // The order is a contract with OnSample, which finds results by position: with two channels,
  // indices 0 and 1 are the scaled readings and 2 and 3 the counts. Gap builds its list in the
  // same layout.
  std::vector<SettingRef> refs = WatchedReadings();
  const SettingRow* counts = FindSetting("adc16-input");
  for (int ch = 0; ch < kChannelCount; ++ch) refs.push_back({counts, ch});
  return refs;
}

QString ChannelName(int ch) { return QStringLiteral("CH%1").arg(ch + 1); }

QString WriteFailedText(const QString& path, const QString& why) {
  return TrendWindow::tr("写入 %1 失败: %2").arg(QDir::toNativeSeparators(path), why);
}

// The problems, each in the language in force, after `prefix`.
std::function<QString()> Joined(QString prefix, std::vector<std::function<QString()>> problems) {
  return [prefix = std::move(prefix), problems = std::move(problems)] {
    QStringList texts;
    for (const auto& problem : problems) texts << problem();
    return prefix + texts.join(QStringLiteral("; "));
  };
}

}  // namespace

TrendWindow::TrendWindow(ToolHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host), next_(host.ToolRuntime().CreateTimer(this)) {
  setObjectName(QStringLiteral("TrendWindow"));
  // Closing destroys the window, so a plain pointer to it kept elsewhere is no longer valid after
  // a close.
  setAttribute(Qt::WA_DeleteOnClose);
  wallClock_ = [] { return QDateTime::currentDateTime(); };
  next_->Stop();
  connect(next_.get(), &Timer::Tick, this, [this] {
    // Stopped first, so each arming gives one sample. SetPeriodMs also relies on this: an enabled
    // next_ means that a sample is waiting, not that one is being read.
    next_->Stop();
    Sample();
  });
  keeper_ = std::make_unique<LineKeeper>(host.ToolRuntime(), [this](LineKeeper::Reopened done) {
    // The text of the problem goes no further than the keeper: the Failed handler below ignores it
    // and shows only the time of the loss and the number of tries.
    if (host_.ReopenToolPort()) return done({});
    done(Problem{"not open"});
  });
  connect(keeper_.get(), &LineKeeper::Failed, this, [this](int attempt, const std::string&, int) {
    ShowStatus([lost = lostText_, attempt] {
      return tr("%1, 正在重新打开 (已试 %2 次)").arg(lost()).arg(attempt);
    });
    // At a period above zero next_ already produces the missed samples while the line is away, so
    // a gap here as well would count them twice.
    if (PeriodMs() == 0) Gap();
  });
  connect(keeper_.get(), &LineKeeper::Back, this, &TrendWindow::LineBack);

  plot_ = new QCustomPlot(this);
  plot_->setObjectName(QStringLiteral("TrendPlot"));
  plot_->setMinimumSize(640, 380);
  // Removes the axis rectangle that QCustomPlot creates by default, leaving rows 0 and 1 to the
  // channels. Graphs must therefore be given their axes explicitly, as the plot's own default axes
  // go with it.
  plot_->plotLayout()->clear();
  auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
  ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
  // The two channels' plots line up whatever their axes' labels.
  auto* margins = new QCPMarginGroup(plot_);
  for (int ch = 0; ch < kChannelCount; ++ch) {
    auto* rect = new QCPAxisRect(plot_);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    plot_->plotLayout()->addElement(ch, 0, rect);
    rect->axis(QCPAxis::atBottom)->setTicker(ticker);
    auto* graph = plot_->addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    graph->setPen(QPen(kChannelColours[ch], 2));
    rects_[size_t(ch)] = rect;
    graphs_[size_t(ch)] = graph;
  }
  // One time axis for both channels.
  connect(rects_[0]->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
          rects_[1]->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::setRange));

  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("TrendInfo"));
  periodLabel_ = new QLabel(this);
  period_ = new QDoubleSpinBox(this);
  period_->setObjectName(QStringLiteral("TrendPeriod"));
  period_->setLocale(QLocale::c());
  period_->setDecimals(1);
  period_->setRange(kMinPeriodMs / 1000.0, kMaxPeriodMs / 1000.0);
  period_->setSingleStep(0.1);
  period_->setSuffix(QStringLiteral(" s"));
  period_->setValue(kDefaultPeriodMs / 1000.0);
  fastest_ = new QCheckBox(this);
  fastest_->setObjectName(QStringLiteral("TrendFastest"));
  plottedLabel_ = new QLabel(this);
  quantity_ = new QComboBox(this);
  quantity_->setObjectName(QStringLiteral("TrendQuantity"));
  for (int i = 0; i < kTrendQuantityCount; ++i) quantity_->addItem(QString());
  // As wide as its texts in the language in force, not as at its first showing.
  quantity_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  pause_ = new QPushButton(this);
  pause_->setObjectName(QStringLiteral("TrendPause"));
  record_ = new QPushButton(this);
  record_->setObjectName(QStringLiteral("TrendRecord"));

  table_ = new QTableWidget(kChannelCount * kTrendQuantityCount, 4, this);
  table_->setObjectName(QStringLiteral("TrendStats"));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (int r = 0; r < table_->rowCount(); ++r) {
    for (int c = 0; c < table_->columnCount(); ++c) {
      auto* item = new QTableWidgetItem();
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table_->setItem(r, c, item);
    }
  }
  // Every row shown, without scrolling.
  table_->setFixedHeight(table_->rowCount() * table_->verticalHeader()->defaultSectionSize() +
                         table_->horizontalHeader()->sizeHint().height() +
                         2 * table_->frameWidth());

  statusLine_ = new QLabel(this);
  statusLine_->setObjectName(QStringLiteral("TrendStatus"));
  statusLine_->setWordWrap(true);

  auto* controls = new QHBoxLayout();
  controls->addWidget(periodLabel_);
  controls->addWidget(period_);
  controls->addWidget(fastest_);
  controls->addSpacing(12);
  controls->addWidget(plottedLabel_);
  controls->addWidget(quantity_);
  controls->addStretch(1);
  controls->addWidget(pause_);
  controls->addWidget(record_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(info_);
  layout->addLayout(controls);
  layout->addWidget(plot_, 1);
  layout->addWidget(table_);
  layout->addWidget(statusLine_);

  // The controls are connected only after they have their first values, so filling them in above
  // does not call SetPeriodMs or SetPlotted on a half-built window. The combo box settles on index
  // 0, which matches the initial plotted_.
  connect(period_, &QDoubleSpinBox::valueChanged, this, [this] { SetPeriodMs(PeriodMs()); });
  connect(fastest_, &QCheckBox::toggled, this, [this](bool on) {
    period_->setEnabled(!on);
    SetPeriodMs(PeriodMs());
  });
  connect(quantity_, &QComboBox::currentIndexChanged, this,
          [this](int i) { SetPlotted(TrendQuantity(i)); });
  connect(pause_, &QPushButton::clicked, this, [this] {
    // While reconnecting there is no session, yet the button must still pause, as that is how the
    // operator stops the tries to reopen.
    if (Reading() || Reconnecting()) {
      Pause();
    } else {
      Resume();
    }
  });
  connect(record_, &QPushButton::clicked, this, &TrendWindow::Record_Click);

  // Needs all the widgets, graphs and table items to exist, since it writes to them without
  // checking for null.
  Retranslate();
  resize(760, 680);
  // The period is what the operator sets first.
  period_->setFocus();
}

TrendWindow::~TrendWindow() {
  // The session goes first: its master must not call back into a window
  // half gone.
  DropSession();
}

bool TrendWindow::Start() {
  // The time origin is set once. A later Start only resumes, so keys go on ascending and the
  // points, figures and misses gathered so far are kept.
  if (started_) return Resume();
  session_ = host_.BeginToolWork();
  if (!session_) return false;
  started_ = true;
  startKey_ = double(wallClock_().toMSecsSinceEpoch()) / 1000.0;
  // Must be set before the first KeyNow, which adds the time elapsed since this tick.
  lastTick_ = host_.ToolRuntime().clock().GetTickCount();
  elapsedMs_ = 0;
  HoldSession();
  Retranslate();
  ReadInputTypes();
  return true;
}

bool TrendWindow::Reconnecting() const { return keeper_->keeping(); }

bool TrendWindow::Resume() {
  if (Reading()) return true;
  // The tries to reopen end before the port is asked for directly; otherwise a late success could
  // bring in a second session through LineBack.
  keeper_->Stop();
  session_ = host_.BeginToolWork();
  if (!session_) return false;
  HoldSession();
  ShowStatus(nullptr);
  Retranslate();
  ReadInputTypes();
  return true;
}

void TrendWindow::Pause() {
  keeper_->Stop();
  DropSession();
  ShowStatus([] { return tr("已暂停"); });
  // Comes after the session has gone, because the title and the button's caption are chosen from
  // Reading and Reconnecting.
  Retranslate();
}

void TrendWindow::DropSession() {
  // Raised before the session is destroyed, so a callback that still arrives, even during the
  // destruction, finds an old generation and leaves the window alone.
  ++generation_;
  next_->Stop();
  // Dropping twice, as when a close is followed by the destructor, adds no second break to the
  // curve.
  if (!session_) return;
  session_.reset();
  // The curve breaks where the reading stopped.
  const double key = KeyNow();
  // The NaN goes to the graphs alone and not to the series, so a pause counts neither as a sample
  // nor as a miss.
  for (QCPGraph* g : graphs_) g->addData(key, kNaN);
}

double TrendWindow::KeyNow() {
  // Elapsed time summed step by step, so the clock's wrap does not matter.
  const uint32_t now = host_.ToolRuntime().clock().GetTickCount();
  elapsedMs_ += ElapsedMs(now, lastTick_);
  lastTick_ = now;
  // Building on elapsed time keeps the keys ascending, as TrendSeries needs, even if the wall
  // clock is set back meanwhile. Starting at 1000.0, two steps of 500 ms give 1001.0. Time spent
  // paused is included at the next call, so a pause appears at its true length on the axis.
  return startKey_ + double(elapsedMs_) / 1000.0;
}

void TrendWindow::ReadInputTypes() {
  const SettingRow* type = FindSetting("input-type");
  const uint64_t generation = generation_;
  session_->client().Read(
      {{type, 0}, {type, 1}}, [this, generation](std::vector<SettingReading> readings) {
        if (generation != generation_) return;
        std::vector<Text> problems;
        for (const SettingReading& r : readings) {
          // A failed read clears the type instead of keeping the old one, since the module may
          // have been set up differently meanwhile. Sampling goes on without it: readings and
          // counts are still plotted, and only the engineering value stays empty.
          inputTypes_[size_t(r.ref.channel)] =
              r.ok() ? std::optional<int>(int(*r.raw)) : std::nullopt;
          if (!r.ok()) {
            problems.push_back([ch = r.ref.channel, result = r.result] {
              return tr("%1 输入类型: %2").arg(ChannelName(ch), ProblemText(result));
            });
          }
          // A cancelled read ends the chain here, without a status text and without a first
          // sample.
          if (r.result.outcome == MasterOutcome::kCancelled) return;
        }
        if (!problems.empty()) ShowStatus(Joined(QString(), std::move(problems)));
        UpdateInfo();
        // The units in the row headers and on the axes depend on the types just read.
        Retranslate();
        Sample();
      });
}

int TrendWindow::PeriodMs() const {
  if (fastest_->isChecked()) return 0;
  // Rounded rather than cut off, because tenths of a second have no exact binary form and a
  // product just below a whole number would lose a millisecond.
  return int(std::lround(period_->value() * 1000.0));
}

void TrendWindow::SetPeriodMs(int ms) {
  const bool fastest = ms <= 0;
  // Changing a control fires its signal and enters this method again, now with the control's own
  // value. The comparisons here and below end that recursion. At zero the spin box keeps its
  // number, which applies again once the fastest mode is switched off.
  if (fastest_->isChecked() != fastest) fastest_->setChecked(fastest);
  if (!fastest) {
    // Values out of range are pulled in: 30 ms becomes 0.1 s and 90000 ms becomes 60 s.
    const double seconds = std::clamp(ms, kMinPeriodMs, kMaxPeriodMs) / 1000.0;
    if (std::abs(period_->value() - seconds) > 1e-9) period_->setValue(seconds);
  }
  // A sample waiting for its turn waits for the new period instead.
  if (next_->Enabled()) {
    // When the checkbox caused a nested call that has already sampled, next_ is no longer enabled
    // and the outer call skips this block, so only one chain of samples runs. A new period counts
    // in full from now, not from the last sample.
    next_->Stop();
    if (PeriodMs() == 0) {
      Sample();
    } else {
      next_->SetInterval(PeriodMs());
      next_->Start();
    }
  }
}

void TrendWindow::SetPlotted(TrendQuantity quantity) {
  // The combo box's indices are the enum's values. Setting the index calls this method again
  // through the signal, and that inner call finds the index already equal.
  if (quantity_->currentIndex() != int(quantity)) quantity_->setCurrentIndex(int(quantity));
  plotted_ = quantity;
  // The graphs hold only the plotted quantity, while the series keeps all three, so switching can
  // redraw the past without reading anything again.
  for (QCPGraph* g : graphs_) g->data()->clear();
  for (const TrendPoint& p : series_.Points()) {
    for (int ch = 0; ch < kChannelCount; ++ch)
      graphs_[size_t(ch)]->addData(p.key, p.at(quantity, ch));
  }
  Retranslate();
  Replot();
}

void TrendWindow::Sample() {
  if (Reconnecting()) {
    // At its fastest, a failed try to reopen gives the missed sample.
    if (PeriodMs() > 0) Gap();
    return;
  }
  if (!session_) return;
  // Both times are taken before the request, so the CSV row carries the moment the sample began
  // and Schedule can measure the period from start to start. The key on the curve is taken later,
  // when the replies are in.
  const uint32_t started = host_.ToolRuntime().clock().GetTickCount();
  const QDateTime wall = wallClock_();
  const uint64_t generation = generation_;
  session_->client().ReadTogether(
      SampledRefs(), inputTypes_,
      [this, generation, wall, started](std::vector<SettingReading> readings) {
        if (generation != generation_) return;
        OnSample(readings, wall, started);
      });
}

void TrendWindow::Gap() {
  // The watched readings and the counts, each missed for the lost line.
  std::vector<SettingReading> readings = LineLostReadings();
  const SettingRow* counts = FindSetting("adc16-input");
  for (int ch = 0; ch < kChannelCount; ++ch) {
    // A copy, not a reference: push_back may move the vector's storage while the element is still
    // in use.
    SettingReading r = readings[size_t(ch)];
    r.ref = {counts, ch};
    readings.push_back(std::move(r));
  }
  // With the start set to now, Schedule waits a full period before the next gap. In the fastest
  // mode it calls Sample instead, which returns at once while reconnecting, so the two do not
  // loop.
  OnSample(readings, wallClock_(), host_.ToolRuntime().clock().GetTickCount(), true);
}

void TrendWindow::LoseLine() {
  // Comes first for two reasons: the old session must be given up before the keeper tries to open
  // the port again, and this call stops next_, which is armed for the gaps at the end.
  DropSession();
  const QString at = wallClock_().toString(QStringLiteral("HH:mm:ss"));
  // The time is fixed here but the words are translated at each call. The later texts for failed
  // tries and for the return of the line start with this one.
  lostText_ = [at] { return tr("%1 串口已断开").arg(at); };
  ShowStatus([lost = lostText_] { return tr("%1, 正在重新打开").arg(lost()); });
  keeper_->Lose();
  Retranslate();
  // At a period, a missed sample for each while the line is away.
  if (PeriodMs() > 0) {
    next_->SetInterval(PeriodMs());
    next_->Start();
  }
}

void TrendWindow::LineBack() {
  // The timer that counted gaps must not fire now, or its sample would start a second chain beside
  // the one that ReadInputTypes begins.
  next_->Stop();
  session_ = host_.BeginToolWork();
  // Refused (the host said why): paused, as after the operator's pause.
  if (!session_) {
    Pause();
    // Set after Pause, whose own status text it replaces with one that also names the loss.
    ShowStatus([] { return tr("串口已断开, 已暂停"); });
    return;
  }
  HoldSession();
  const QString at = wallClock_().toString(QStringLiteral("HH:mm:ss"));
  ShowStatus([lost = lostText_, at] { return tr("%1, %2 已重新打开").arg(lost(), at); });
  Retranslate();
  ReadInputTypes();
}

void TrendWindow::OnSample(const std::vector<SettingReading>& readings, const QDateTime& wall,
                           uint32_t started, bool gap) {
  bool lineLost = false;
  for (const SettingReading& r : readings) {
    // One cancelled reading discards the whole sample: no point, no miss, no CSV row and no
    // further scheduling.
    if (r.result.outcome == MasterOutcome::kCancelled) return;
    // The readings made by Gap carry the loss that is already being handled, so they must not
    // report it afresh.
    lineLost = lineLost || (!gap && r.result.outcome == MasterOutcome::kLineError);
  }
  TrendPoint point;
  point.key = KeyNow();
  std::vector<Text> problems;
  const SettingRow* counts = FindSetting("adc16-input");
  for (int ch = 0; ch < kChannelCount; ++ch) {
    const SettingReading& reading = readings[size_t(ch)];
    const SettingReading& raw = readings[size_t(kChannelCount + ch)];
    // Counts a channel once per sample, however many of its values fail: two timeouts on CH1 give
    // two problem texts but add one to its misses.
    bool missed = false;
    point.at(TrendQuantity::kReading, ch) = kNaN;
    point.at(TrendQuantity::kCounts, ch) = kNaN;
    point.at(TrendQuantity::kEngineering, ch) = kNaN;
    if (!reading.ok()) {
      missed = true;
      problems.push_back([ch, result = reading.result] {
        return tr("%1 物理量值: %2").arg(ChannelName(ch), ProblemText(result));
      });
    } else if (!reading.value.logical) {
      missed = true;
      // The word the window's own field shows for it.
      problems.push_back([ch] {
        return tr("%1 物理量值: %2")
            .arg(ChannelName(ch), QCoreApplication::translate("DeviceTexts", "错误"));
      });
    } else {
      // The register holds tenths: 253 is plotted as 25.3.
      point.at(TrendQuantity::kReading, ch) = double(*reading.value.logical) / 10.0;
    }
    if (!raw.ok()) {
      missed = true;
      problems.push_back([ch, result = raw.result] {
        return tr("%1 原始码: %2").arg(ChannelName(ch), ProblemText(result));
      });
    } else {
      point.at(TrendQuantity::kCounts, ch) = double(*raw.raw);
      const auto type = inputTypes_[size_t(ch)];
      // Without a known input type the engineering value stays NaN, but this alone is no miss. A
      // converter fault is one, although the raw count is still kept and plotted.
      if (const auto e = type ? EngineeringOf(counts->formula, *type, *raw.raw) : std::nullopt) {
        if (e->fault == ConverterFault::kNone) {
          point.at(TrendQuantity::kEngineering, ch) = e->value;
        } else {
          missed = true;
          problems.push_back([ch, e = *e] {
            return tr("%1 输入值: %2").arg(ChannelName(ch), EngineeringCaption(e));
          });
        }
      }
    }
    if (missed) ++missed_[size_t(ch)];
  }
  // Must come before the trimming below, since OldestKept is measured from the newest point: with
  // a newest key of 5000 and the default window of 3600 s, graph data before 1400 goes.
  series_.Add(point);
  for (int ch = 0; ch < kChannelCount; ++ch) {
    QCPGraph* g = graphs_[size_t(ch)];
    g->addData(point.key, point.at(plotted_, ch));
    // The curve keeps the window of the series, no more.
    g->data()->removeBefore(series_.OldestKept());
  }
  if (csv_) {
    const std::vector<SettingReading> watched(readings.begin(), readings.begin() + kChannelCount);
    const QByteArray row = QByteArray::fromStdString(WatchCsvRow(IsoTime(wall), watched) + "\n");
    // Flushed row by row, so a failure shows at the sample it concerns. It ends the recording but
    // not the reading. The error text is fetched before the file object is destroyed.
    if (csv_->write(row) != row.size() || !csv_->flush()) {
      const QString why = csv_->errorString();
      csv_.reset();
      problems.push_back([path = csvPath_, why] { return WriteFailedText(path, why); });
      Retranslate();
    }
  }
  // The last problem stays shown until another comes; the counts move on.
  // Away, the line's loss is what is shown.
  if (!problems.empty() && !gap) {
    ShowStatus(Joined(wall.toString(QStringLiteral("HH:mm:ss.zzz ")), std::move(problems)));
  } else {
    UpdateTable();
  }
  Replot();
  if (lineLost) {
    // The window has closed the port; the session goes once the master's
    // callback has returned.
    auto drop = host_.ToolRuntime().CreateTimer(this);
    // Released from the unique_ptr because the timer must outlive this call. It is disposed of
    // through deleteLater, as it cannot be destroyed while its own signal is being delivered.
    Timer* t = drop.release();
    t->SetInterval(1);
    connect(t, &Timer::Tick, this, [this, t] {
      t->Stop();
      t->deleteLater();
      LoseLine();
    });
    t->Start();
    // Nothing is scheduled on this path: LoseLine arms next_ itself if a period is set.
    return;
  }
  Schedule(started);
}

void TrendWindow::Schedule(uint32_t started) {
  const int period = PeriodMs();
  const uint32_t took = ElapsedMs(host_.ToolRuntime().clock().GetTickCount(), started);
  // A sample that took 120 ms of a 500 ms period leaves 380 ms to wait. One that took 700 ms is
  // followed at once, and the turns that passed meanwhile are not made up.
  if (period == 0 || took >= uint32_t(period)) {
    Sample();
    return;
  }
  next_->SetInterval(int(uint32_t(period) - took));
  next_->Start();
}

void TrendWindow::Replot() {
  const auto& points = series_.Points();
  if (points.empty()) return;
  const double last = points.back().key;
  const double first = std::max(points.front().key, series_.OldestKept());
  // Only the first axis is set; the connection made in the constructor carries the range to the
  // second. A lone point at key 1000 would give an empty range, so at least one second is shown,
  // here 1000 to 1001.
  rects_[0]->axis(QCPAxis::atBottom)->setRange(first, std::max(last, first + 1.0));
  for (QCPGraph* g : graphs_) {
    bool found = false;
    QCPRange range = g->getValueRange(found, QCP::sdBoth, QCPRange(first, last));
    // With nothing but gaps in view there is no range to fit, and the axis keeps its last one.
    if (!found) continue;
    // Values from 4 to 6 get a margin of 0.16, which is 8% of their span. A flat curve at 5 gets
    // 0.06 and one at zero 0.01, so the axis never collapses to zero height.
    const double margin = std::max(range.size() * 0.08, std::abs(range.center()) * 0.01 + 0.01);
    g->valueAxis()->setRange(range.lower - margin, range.upper + margin);
  }
  // Queued, so several requests within one pass of the event loop are drawn once.
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

void TrendWindow::UpdateTable() {
  const auto format = [](TrendQuantity q, double v) {
    if (std::isnan(v)) return QStringLiteral("—");
    switch (q) {
      case TrendQuantity::kEngineering: return QString::number(v, 'f', 3);
      case TrendQuantity::kReading: return QString::number(v, 'f', 1);
      case TrendQuantity::kCounts: return QString::number(v, 'f', 0);
    }
    return QString();
  };
  const auto& points = series_.Points();
  for (int ch = 0; ch < kChannelCount; ++ch) {
    for (int q = 0; q < kTrendQuantityCount; ++q) {
      // Rows are grouped by channel: the counts of the second channel are in row 1 * 3 + 2 = 5.
      const int row = ch * kTrendQuantityCount + q;
      const TrendQuantity quantity = TrendQuantity(q);
      const TrendStats& s = series_.Stats(quantity, ch);
      const double now = points.empty() ? kNaN : points.back().at(quantity, ch);
      // The mean with one decimal more than the values.
      const QString mean =
          s.count ? (quantity == TrendQuantity::kCounts ? QString::number(s.mean(), 'f', 1)
                                                        : format(quantity, s.mean()))
                  : format(quantity, kNaN);
      table_->item(row, 0)->setText(format(quantity, now));
      // With no values yet the stored bounds are zeros, which would look like measurements, so a
      // dash is shown instead.
      table_->item(row, 1)->setText(s.count ? format(quantity, s.min) : format(quantity, kNaN));
      table_->item(row, 2)->setText(s.count ? format(quantity, s.max) : format(quantity, kNaN));
      table_->item(row, 3)->setText(mean);
    }
  }
  statusLine_->setText(
      tr("样本 %1 · 漏失: CH1 %2, CH2 %3").arg(series_.Samples()).arg(missed_[0]).arg(missed_[1]) +
      (status_ ? QStringLiteral("\n") + status_() : QString()));
}

void TrendWindow::ShowStatus(Text text) {
  // An empty function clears the message and leaves only the line of counts.
  status_ = std::move(text);
  UpdateTable();
}

void TrendWindow::HoldSession() {
  held_ = Held{session_->portName(), session_->line(), session_->client().address(),
               session_->networkPort()};
}

QString TrendWindow::StatusText() const { return statusLine_->text(); }

void TrendWindow::UpdateInfo() {
  if (!held_) return;
  QStringList types;
  for (int ch = 0; ch < kChannelCount; ++ch) {
    const auto type = inputTypes_[size_t(ch)];
    const auto range = type ? InputRangeOf(*type) : std::nullopt;
    types << QStringLiteral("%1 %2").arg(
        ChannelName(ch), range
                             ? QString::fromUtf8(range->name.data(), qsizetype(range->name.size()))
                             : tr("输入类型未知"));
  }
  const QString channels = types.join(QStringLiteral(", "));
  if (held_->networkPort) {
    // The port's name holds its address, which says what the line is.
    info_->setText(tr("%1 · 站地址 %2 · %3").arg(held_->port).arg(held_->address).arg(channels));
    return;
  }
  info_->setText(tr("%1 · %2 · 站地址 %3 · %4")
                     .arg(held_->port, QString::fromStdString(LineText(held_->line)))
                     .arg(held_->address)
                     .arg(channels));
}

void TrendWindow::Record_Click() {
  if (Recording()) {
    RecordTo(QString());
    return;
  }
  const QString suggested =
      QDir::home().filePath(QStringLiteral("kv27-trend-%1.csv")
                                .arg(wallClock_().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
  const QString path = host_.ToolMessages().AskSaveFileName(tr("记录 CSV"), suggested, QString());
  // A cancelled dialog returns an empty path, which RecordTo would understand as a request to
  // stop.
  if (!path.isEmpty()) RecordTo(path);
}

bool TrendWindow::RecordTo(const QString& path) {
  // The current recording ends before the new file is tried, so a failure leaves none running. An
  // existing file at the path is overwritten.
  csv_.reset();
  csvPath_ = path;
  if (path.isEmpty()) {
    Retranslate();
    return true;
  }
  auto file = std::make_unique<QFile>(path);
  const QByteArray header = QByteArray::fromStdString(WatchCsvHeader() + "\n");
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file->write(header) != header.size() || !file->flush()) {
    ShowStatus([path, why = file->errorString()] { return WriteFailedText(path, why); });
    Retranslate();
    return false;
  }
  // Taken over only once the header is written and flushed, so Recording is true only for a file
  // that has accepted data.
  csv_ = std::move(file);
  Retranslate();
  return true;
}

void TrendWindow::closeEvent(QCloseEvent* event) {
  // The port is given back at once rather than at the deletion that follows the close, and no
  // reply can reach the file after it is closed.
  DropSession();
  RecordTo(QString());
  event->accept();
}

void TrendWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QWidget::changeEvent(event);
}

void TrendWindow::Retranslate() {
  const QString port = session_ ? session_->portName() : QString();
  setWindowTitle(port.isEmpty() ? tr("实时曲线") : tr("实时曲线 - %1").arg(port));
  periodLabel_->setText(tr("周期"));
  fastest_->setText(tr("尽快"));
  fastest_->setToolTip(tr("上一个样本读完即读下一个"));
  plottedLabel_->setText(tr("曲线"));
  quantity_->setItemText(int(TrendQuantity::kEngineering), tr("输入值"));
  quantity_->setItemText(int(TrendQuantity::kReading), tr("物理量值"));
  quantity_->setItemText(int(TrendQuantity::kCounts), tr("原始码"));
  // Offers to continue only after a start, when neither reading nor reconnecting. Before the first
  // start it already shows the pause caption.
  pause_->setText(Reading() || Reconnecting() || !started_ ? tr("暂停") : tr("继续"));
  record_->setText(Recording() ? tr("停止记录") : tr("记录 CSV…"));
  table_->setHorizontalHeaderLabels({tr("当前"), tr("最小"), tr("最大"), tr("平均")});
  QStringList rows;
  for (int ch = 0; ch < kChannelCount; ++ch) {
    const auto type = inputTypes_[size_t(ch)];
    const auto range = type ? InputRangeOf(*type) : std::nullopt;
    const QString unit =
        range ? QString::fromUtf8(UnitSymbol(range->unit).data()) : QStringLiteral("?");
    // In the order of the quantities, as UpdateTable fills the rows.
    rows << tr("%1 输入值 (%2)").arg(ChannelName(ch), unit)
         << tr("%1 物理量值").arg(ChannelName(ch)) << tr("%1 原始码").arg(ChannelName(ch));
    QString axis;
    switch (plotted_) {
      case TrendQuantity::kEngineering:
        axis = tr("%1 输入值 (%2)").arg(ChannelName(ch), unit);
        break;
      case TrendQuantity::kReading: axis = tr("%1 物理量值").arg(ChannelName(ch)); break;
      case TrendQuantity::kCounts: axis = tr("%1 原始码").arg(ChannelName(ch)); break;
    }
    rects_[size_t(ch)]->axis(QCPAxis::atLeft)->setLabel(axis);
  }
  table_->setVerticalHeaderLabels(rows);
  UpdateInfo();
  UpdateTable();
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace kv27
