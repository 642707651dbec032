#pragma once
// The live trend (工具 > 实时曲线…): both channels of the module at the
// station address of 地址, read through the main window's open port.
//
// It starts reading as soon as it opens: the channels' input types once,
// then every period (0.5 s unless another is chosen, 0.1 s to 60 s, or as
// fast as the line allows: the next sample as soon as the last is in) the
// scaled readings (reading.chN) and the converter counts (adc16-input.chN),
// which give the engineering values in V or mA by input type. It plots one
// of the three quantities per channel, keeps the last hour, and shows min,
// max and mean per channel since the start. A value that does not come (a
// timeout, an exception, a reply that does not match, a measuring error)
// is a gap in the curve and counts as missed; the window says which and
// reads on. While it reads it holds the window's port (ToolHost): the main
// window's buttons wait. Pausing or closing gives the port back; resuming
// takes it again and reads the input types anew.
//
// A line lost under it (the adapter pulled, the connection closed) is said
// at once; the main window closes the port as it does for its own. The
// trend opens the same port again (ToolHost::ReopenToolPort) after a
// back-off of 0.5 s, doubling up to 5 s (jobs/LineKeeper.h), and while the
// line is away every period is a missed sample for "line lost" (at its
// fastest, one for each failed try): a gap in the curve, a row of the CSV.
// When the port is open again it says so, reads the input types anew and
// reads on. Pausing stops the tries.
//
// 记录 CSV… records every sample from then on to a file with the columns of
// `kv27ctl watch --csv` (jobs/WatchRecord.h) until it is pressed again.
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "jobs/LineKeeper.h"
#include "master/ModuleClient.h"
#include "ui/ToolHost.h"
#include "ui/TrendSeries.h"

class QCheckBox;
class QComboBox;
class QCPAxisRect;
class QCPGraph;
class QCustomPlot;
class QDoubleSpinBox;
class QFile;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kv27 {

class TrendWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDefaultPeriodMs = 500;
  static constexpr int kMinPeriodMs = 100;
  static constexpr int kMaxPeriodMs = 60000;

  // A window of its own, child of `parent` (the main window), which closes
  // it when it closes.
  TrendWindow(ToolHost& host, QWidget* parent = nullptr);
  ~TrendWindow() override;

  // Takes the port and starts reading; false, with nothing started, when
  // the host refused (it has told the operator why).
  bool Start();
  // Gives the port back and stops reading; Resume takes it again.
  void Pause();
  bool Resume();
  bool Reading() const { return session_ != nullptr; }
  // The line was lost and the port is being opened again.
  bool Reconnecting() const;

  // The period in ms; 0: as fast as the line allows. From the next sample.
  void SetPeriodMs(int ms);
  int PeriodMs() const;
  void SetPlotted(TrendQuantity quantity);

  // Starts recording to `path` (header first) or, with an empty path,
  // stops. False, after saying why in the window, when the file cannot be
  // written.
  bool RecordTo(const QString& path);
  bool Recording() const { return csv_ != nullptr; }

  // Where the CSV's times come from (the wall clock unless a test gives
  // another).
  void SetWallClock(std::function<QDateTime()> wallClock) { wallClock_ = std::move(wallClock); }

  const TrendSeries& Series() const { return series_; }
  // The plotted graph of channel `ch`.
  QCPGraph* Graph(int ch) const { return graphs_[size_t(ch)]; }
  QCustomPlot* Plot() const { return plot_; }
  // Misses per channel since the start (either value of the channel).
  long Missed(int ch) const { return missed_[size_t(ch)]; }
  // The line that says what went wrong last.
  QString StatusText() const;
  const ModuleClient::InputTypes& InputTypes() const { return inputTypes_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Retranslate();
  void ReadInputTypes();
  void Sample();
  // `gap`: a sample not taken, the line being away.
  void OnSample(const std::vector<SettingReading>& readings, const QDateTime& wall,
                uint32_t started, bool gap = false);
  // A missed sample of a line that is away.
  void Gap();
  // The line was lost: the session goes, and the tries to reopen begin.
  void LoseLine();
  // The port is open again: a new session reads on.
  void LineBack();
  void Schedule(uint32_t started);
  void DropSession();
  void Replot();
  void UpdateTable();
  void UpdateInfo();
  void HoldSession();
  // A text made anew each time, in the language in force: what the status
  // line and the header say is said again after a change of language.
  using Text = std::function<QString()>;
  void ShowStatus(Text text);
  double KeyNow();
  void Record_Click();

  ToolHost& host_;
  std::unique_ptr<ToolSession> session_;
  std::unique_ptr<Timer> next_;
  std::unique_ptr<LineKeeper> keeper_;
  std::function<QDateTime()> wallClock_;
  // Keys: the wall clock at the start plus the runtime clock's elapsed time.
  double startKey_ = 0;
  uint64_t elapsedMs_ = 0;
  uint32_t lastTick_ = 0;
  bool started_ = false;
  // Guards callbacks of a session already dropped.
  uint64_t generation_ = 0;

  ModuleClient::InputTypes inputTypes_{};
  TrendSeries series_;
  TrendQuantity plotted_ = TrendQuantity::kEngineering;
  std::array<long, kChannelCount> missed_{};
  std::unique_ptr<QFile> csv_;
  QString csvPath_;
  Text status_;
  // "09:54:03 串口已断开": the last loss of the line.
  Text lostText_;
  // What the header names of the last session: it stays shown while paused.
  struct Held {
    QString port;
    LineFormat line;
    int address = 0;
    bool networkPort = false;  // the line format is not the line's
  };
  std::optional<Held> held_;

  QCustomPlot* plot_ = nullptr;
  std::array<QCPAxisRect*, kChannelCount> rects_{};
  std::array<QCPGraph*, kChannelCount> graphs_{};
  QLabel* info_ = nullptr;
  QLabel* periodLabel_ = nullptr;
  QDoubleSpinBox* period_ = nullptr;
  QCheckBox* fastest_ = nullptr;
  QLabel* plottedLabel_ = nullptr;
  QComboBox* quantity_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* record_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* statusLine_ = nullptr;
};

}  // namespace kv27
