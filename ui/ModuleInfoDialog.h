#pragma once
// 帮助 > 关于模块…: the module at the 地址 field, over the window's open port:
// its type, firmware version, hardware ID and status bits by name (a
// restart due once line settings were written), each a line of its own.
// It reads them as kv27ctl get does, in two requests (the module type to
// the status, and the hardware ID), and gives the port back at once.
#include <QDialog>
#include <QString>
#include <vector>

#include "master/ModuleClient.h"
#include "ui/ToolHost.h"
#include "ui/ToolWork.h"

class QDialogButtonBox;
class QLabel;

namespace kv27 {

class ModuleInfoDialog : public QDialog {
  Q_OBJECT
 public:
  enum class State {
    kNotStarted,
    kRefused,  // the window lent no session (it has said why)
    kReading,
    kRead,     // every line holds its value
    kFailed,   // a value could not be read: said in its line
    kStopped,  // closed while reading
  };

  explicit ModuleInfoDialog(ToolHost& host, QWidget* parent = nullptr);
  ~ModuleInfoDialog() override;

  // Takes the window's port and reads the module.
  void Run();

  State state() const { return state_; }
  // The module's lines as shown: "模块型号: 0x0027 (KV27)", "固件版本: 1.0",
  // "硬件 ID: 42171", "状态: 0x0004 (需要重启: 线路设置已写入, 尚未生效)".
  QString InfoText() const;

 signals:
  void Done();

 protected:
  void changeEvent(QEvent* event) override;
  void reject() override;

 private:
  void Render();

  ToolWork work_;
  State state_ = State::kNotStarted;
  int address_ = 0;
  QString port_;
  std::vector<SettingReading> readings_;
  QLabel* where_;
  QLabel* info_;
  QDialogButtonBox* buttons_;
};

// What the status bits `status` say, in the operator's language, "; "
// between them: "需要重启: 线路设置已写入, 尚未生效", "无" for none.
QString StatusBitsText(uint16_t status);

// Opens the dialog over `parent` and reads the module; null after telling
// the operator why not (no port open, another tool working).
ModuleInfoDialog* StartModuleInfo(ToolHost& host, QWidget* parent);

}  // namespace kv27
