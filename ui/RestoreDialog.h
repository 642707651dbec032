#pragma once
// 工具 > 恢复模块设置…: puts a backup file (kv27ctl backup's, or the
// window's own) back into the module at the 地址 field.
//
// The file is read (ReadBackupText: a regular file of at most 64 KiB) and
// checked whole first (ParseBackup); a broken one is refused with the
// reason and its line, and nothing is written. Then the
// module's values are read and set beside the file's in a table (setting,
// value in the file, value in the module, a check box, the result), the
// differences found as kv27ctl restore finds them (CompareWithModule). A
// differing row is ticked, except the station address and the line
// settings (rate, stop bits, parity): changing those loses the module after
// its next restart, so the operator ticks them on purpose. 写入 writes only
// the ticked rows, each read back to verify, and shows per row what came of
// it.
#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

#include "jobs/BackupFile.h"
#include "ui/ToolHost.h"
#include "ui/ToolWork.h"

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kv27 {

class RestoreDialog : public QDialog {
  Q_OBJECT
 public:
  enum Column { kSettingColumn, kFileColumn, kModuleColumn, kWriteColumn, kResultColumn };
  enum class State {
    kNoFile,
    kRefused,    // the file could not be read or is broken; nothing written
    kReading,    // the module's values
    kNoSession,  // the window lent no session (it has said why)
    kReady,      // the table is filled; 写入 writes the ticked rows
    kWriting,
    kWritten,  // the results are in the table
  };

  explicit RestoreDialog(ToolHost& host, QWidget* parent = nullptr);
  ~RestoreDialog() override;

  // Reads and checks `path`; when it holds a backup, reads the module.
  void Open(const QString& path);
  // Reads the module's values again (重新读取).
  void ReadModule();
  // Writes the ticked rows (写入).
  void WriteTicked();

  State state() const { return state_; }
  QString StatusText() const;
  QTableWidget* table() const { return table_; }
  // The table row of a setting by its key ("upper-limit.ch1"), or -1.
  int RowOf(const std::string& key) const;
  bool Ticked(int row) const;
  void SetTicked(int row, bool ticked);
  QPushButton* writeButton() const { return write_; }
  QPushButton* readButton() const { return read_; }

 signals:
  // The module's values are in the table, or could not be read.
  void ModuleRead();
  // The ticked rows have been written (or the writing ended).
  void Written();

 protected:
  void changeEvent(QEvent* event) override;
  void reject() override;

 private:
  struct Row {
    RestoreItem item;
    MasterResult moduleRead;          // the read of the module's value
    std::optional<WriteCheck> check;  // after 写入
  };
  void OnModuleRead(const std::vector<SettingReading>& readings);
  void OnWritten(const std::vector<WriteCheck>& checks);
  void FillTable();
  void Render();
  QString ResultOf(const Row& row) const;

  ToolWork work_;
  State state_ = State::kNoFile;
  QString path_;
  BackupReadRefusal readRefusal_;  // why the file could not be read
  BackupRefusal refusal_;          // why the file was refused (kNone: it was not)
  std::optional<Backup> backup_;
  std::optional<int> moduleAddress_;
  std::optional<int> moduleHardwareId_;
  std::vector<Row> rows_;
  bool sessionRefused_ = false;  // the last 重新读取 or 写入 got no session
  int failedWrites_ = 0;
  int lineSettingsWritten_ = 0;

  QLabel* file_;
  QLabel* module_;
  QLabel* status_;
  QTableWidget* table_;
  QPushButton* read_;
  QPushButton* write_;
  QDialogButtonBox* buttons_;
};

// The menu entry: with no port open, says so and does nothing else;
// otherwise asks for the file to read and opens the dialog with it (deleted
// when closed). Null when nothing was opened.
RestoreDialog* StartRestore(ToolHost& host, QWidget* parent);

}  // namespace kv27
