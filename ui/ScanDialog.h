#pragma once
// 工具 > 扫描站地址…: asks every station address of a range (1 to 247 unless
// another is chosen) for its hardware ID, at the line settings the window
// has the port open with, and lists the stations that answer, with their
// hardware ID, as they are found. A progress bar, a stop button and the
// time left (each probe waits as kv27ctl scan's does: ProbeTimeoutMs).
// Selecting a station puts its address into the window's 地址 field.
//
// A garbled answer (CRC error, mismatch, a reply cut short: two stations at
// one address, or noise) is noted below the list and the scan goes on.
#include <QDialog>
#include <QString>
#include <vector>

#include "master/ModuleClient.h"
#include "ui/ToolHost.h"
#include "ui/ToolWork.h"

class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace kv27 {

class ScanDialog : public QDialog {
  Q_OBJECT
 public:
  enum Column { kAddressColumn, kIdColumn, kAnswerColumn };
  enum class State { kIdle, kRefused, kScanning, kStopped, kDone };

  explicit ScanDialog(ToolHost& host, QWidget* parent = nullptr);
  ~ScanDialog() override;

  // 开始 and 停止.
  void StartScan();
  void StopScan();

  State state() const { return state_; }
  QSpinBox* fromBox() const { return from_; }
  QSpinBox* toBox() const { return to_; }
  QTreeWidget* list() const { return list_; }
  QProgressBar* progress() const { return progress_; }
  QPushButton* startButton() const { return start_; }
  QPushButton* stopButton() const { return stop_; }
  // The stations found, in the order found.
  const std::vector<ScanHit>& found() const { return found_; }
  // Milliseconds the rest of the scan takes at most (none answering).
  double TimeLeftMs() const;
  QString StatusText() const;
  QString TimeLeftText() const;
  QString ProblemsText() const;

 signals:
  // The scan ended, by itself or stopped.
  void Finished();

 protected:
  void changeEvent(QEvent* event) override;
  void reject() override;

 private:
  void OnProbe(int address, const MasterResult& result);
  void OnDone();
  void OnSelection();
  void AddFound(const ScanHit& hit);
  void Render();

  ToolWork work_;
  State state_ = State::kIdle;
  int first_ = 0;
  int last_ = 0;
  int probed_ = 0;  // addresses asked so far
  int current_ = 0;
  double probeCostMs_ = 0;
  QString where_;  // "COM1 (/dev/ttyUSB0), 9600 8N1"
  std::vector<ScanHit> found_;
  struct Problem {
    int address;
    MasterResult result;
  };
  std::vector<Problem> problems_;
  int chosen_ = 0;  // the address put into 地址, 0 for none

  QLabel* rangeLabel_;
  QLabel* toLabel_;
  QSpinBox* from_;
  QSpinBox* to_;
  QPushButton* start_;
  QPushButton* stop_;
  QLabel* whereLabel_;
  QProgressBar* progress_;
  QLabel* timeLeft_;
  QTreeWidget* list_;
  QPlainTextEdit* problemsBox_;
  QLabel* status_;
  QDialogButtonBox* buttons_;
};

// The menu entry: with no port open, says so and does nothing else;
// otherwise opens the dialog (deleted when closed), ready to start.
ScanDialog* StartScanTool(ToolHost& host, QWidget* parent);

}  // namespace kv27
