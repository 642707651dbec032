#pragma once
// 工具 > 批量配置…: commissions a batch of modules on the window's open
// port, at its line settings (Commissioning): one profile (a backup file)
// for every module, each given the next station address from the first
// one, verified, and written in the report file when one is named. The
// modules come one at a time, alone on the line (found at station 0), or
// on a growing bus (found at the station address new modules have).
//
// A large status line tells the operator what to do ("请接上下一个模块",
// "正在配置…", "模块 3/20 已完成: ID 4660 → 站地址 12 — 请断开"); a table
// lists the modules done with their results; 停止 ends the run. The line
// settings stay the port's: a batch that changes them is kv27ctl's.
#include <QDialog>
#include <QString>
#include <memory>
#include <optional>

#include "jobs/Commissioning.h"
#include "ui/ToolHost.h"
#include "ui/ToolWork.h"

class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

namespace kv27 {

class CommissionDialog : public QDialog {
  Q_OBJECT
 public:
  enum Column { kNumberColumn, kIdColumn, kAddressColumn, kResultColumn, kRetriesColumn };
  enum class State { kIdle, kRefused, kRunning, kFinished };

  explicit CommissionDialog(ToolHost& host, QWidget* parent = nullptr);
  ~CommissionDialog() override;

  // 开始: reads the profile and the report, then starts on a session of
  // the host. A profile or report that cannot be used is said, and nothing
  // is sent.
  void StartRun();
  // 停止.
  void StopRun();

  State state() const { return state_; }
  QLineEdit* profileEdit() const { return profile_; }
  QPushButton* profileButton() const { return profileChoose_; }
  QSpinBox* firstBox() const { return first_; }
  QSpinBox* countBox() const { return count_; }
  QLineEdit* reportEdit() const { return report_; }
  QPushButton* reportButton() const { return reportChoose_; }
  QRadioButton* aloneButton() const { return alone_; }
  QRadioButton* busButton() const { return bus_; }
  QSpinBox* fromBox() const { return from_; }
  QPushButton* startButton() const { return start_; }
  QPushButton* stopButton() const { return stop_; }
  QLabel* statusLabel() const { return status_; }
  QTreeWidget* table() const { return table_; }
  // The run's timing, for the next start (tests shorten nothing; they may
  // look).
  CommissionTiming& timing() { return timing_; }
  // The summary of the last run, once it has finished.
  const std::optional<CommissionSummary>& summary() const { return summary_; }
  QString StatusText() const;

 signals:
  // The status line shows `text` now (a new text only).
  void StatusShown(const QString& text);
  void Finished();

 protected:
  void changeEvent(QEvent* event) override;
  void reject() override;

 private:
  void ChooseProfile();
  void ChooseReport();
  void Refuse(const QString& text);
  void OnStatus(const CommissionStatus& status);
  void OnModule(const CommissionRow& row);
  void OnFinished(const CommissionSummary& summary);
  void Render();

  ToolWork work_;
  State state_ = State::kIdle;
  CommissionTiming timing_;
  std::unique_ptr<ReportFile> reportFile_;
  // After work_, so that it goes before the session's master.
  std::unique_ptr<Commissioning> run_;
  std::optional<CommissionStatus> last_;
  std::optional<CommissionSummary> summary_;
  std::vector<CommissionRow> rows_;

  QLabel* profileLabel_;
  QLineEdit* profile_;
  QPushButton* profileChoose_;
  QLabel* firstLabel_;
  QSpinBox* first_;
  QLabel* countLabel_;
  QSpinBox* count_;
  QLabel* reportLabel_;
  QLineEdit* report_;
  QPushButton* reportChoose_;
  QGroupBox* modes_;
  QRadioButton* alone_;
  QRadioButton* bus_;
  QSpinBox* from_;
  QPushButton* start_;
  QPushButton* stop_;
  QLabel* status_;
  QTreeWidget* table_;
  QDialogButtonBox* buttons_;
};

// The menu entry: with no port open, says so and does nothing else;
// otherwise opens the dialog (deleted when closed), ready to start.
CommissionDialog* StartCommissionTool(ToolHost& host, QWidget* parent);

}  // namespace kv27
