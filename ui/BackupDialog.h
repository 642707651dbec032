#pragma once
// 工具 > 备份模块设置…: reads every setting a backup keeps and the hardware
// ID from the module at the 地址 field, over the window's open port, and
// writes the backup file of kv27ctl backup (jobs/BackupFile.h), made by
// the same code. The file is written whole or not at all: a failed read
// writes nothing, a failed write leaves an existing file as it was. What
// went wrong is said in the dialog, per setting.
#include <QDialog>
#include <QString>
#include <vector>

#include "jobs/BackupFile.h"
#include "ui/ToolHost.h"
#include "ui/ToolWork.h"

class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace kv27 {

class BackupDialog : public QDialog {
  Q_OBJECT
 public:
  enum class Outcome {
    kNotStarted,
    kRefused,  // the window lent no session (it has said why)
    kReading,
    kWritten,     // the file holds the backup
    kReadFailed,  // a setting could not be read; no file written
    kFileFailed,  // the file could not be written
    kStopped,     // closed while reading; no file written
  };

  explicit BackupDialog(ToolHost& host, QWidget* parent = nullptr);
  ~BackupDialog() override;

  // Takes the window's port for the backup to come, before anything is
  // asked; false when the window refused (it has said why).
  bool TakePort();
  // Reads the module and writes the backup to `path`, on the port taken
  // before or taken now.
  void Run(const QString& path);

  Outcome outcome() const { return outcome_; }
  const QString& path() const { return path_; }
  QString StatusText() const;
  // The problems, one line per setting that could not be read.
  QString DetailsText() const;

 signals:
  void Done();

 protected:
  void changeEvent(QEvent* event) override;
  void reject() override;

 private:
  void OnRead(const std::vector<SettingReading>& readings);
  void Finish(Outcome outcome);
  void Render();

  ToolWork work_;
  bool portTaken_ = false;  // by TakePort, for the next Run
  Outcome outcome_ = Outcome::kNotStarted;
  QString path_;
  int readCount_ = 0;
  int total_ = 0;
  Backup written_;
  std::vector<SettingReading> failed_;
  QString fileError_;

  QLabel* file_;
  QLabel* status_;
  QProgressBar* progress_;
  QPlainTextEdit* details_;
  QDialogButtonBox* buttons_;
};

// The menu entry: with no port open, or while the window cannot lend it
// (another tool works, a search runs, 地址 is refused), says so and does
// nothing else; otherwise asks for the file to write, backup files
// offered first, and opens the dialog at work (deleted when closed). Null
// when nothing was opened.
BackupDialog* StartBackup(ToolHost& host, QWidget* parent);

// The file name offered: kv27-backup-<yyyyMMdd-HHmmss>.json.
QString SuggestedBackupName();

}  // namespace kv27
