// The main window's tools (工具 > 实时曲线…, 备份模块设置…, 恢复模块设置…,
// 扫描站地址…, 批量配置…, and 帮助 > 关于模块…): each opens its own window over the main window and
// works on the port the window lends it (PortLending); without an open port
// it says so and opens nothing. The tools' windows close with the main
// window.
#include <QAction>
#include <QWidget>

#include "ui/BackupDialog.h"
#include "ui/CommissionDialog.h"
#include "ui/ModuleInfoDialog.h"
#include "ui/RestoreDialog.h"
#include "ui/ScanDialog.h"
#include "ui/TrendWindow.h"
#include "ui/frmMain.h"

namespace kv27 {

namespace {

// The trend over `parent`, reading on `host`'s port and not yet shown; null
// after telling the operator why it cannot start.
QWidget* StartedTrend(ToolHost& host, QWidget* parent) {
  auto* trend = new TrendWindow(host, parent);
  if (trend->Start()) return trend;
  delete trend;
  return nullptr;
}

}  // namespace

void frmMain::ConnectTools() {
  const MenuActions& a = Actions();
  connect(a.trend, &QAction::triggered, this, &frmMain::Trend_Click);
  connect(a.backup, &QAction::triggered, this, [this] { StartBackup(Tools(), this); });
  connect(a.restore, &QAction::triggered, this, [this] { StartRestore(Tools(), this); });
  connect(a.addressScan, &QAction::triggered, this, [this] { StartScanTool(Tools(), this); });
  connect(a.commission, &QAction::triggered, this, [this] { StartCommissionTool(Tools(), this); });
  connect(a.aboutModule, &QAction::triggered, this, [this] { StartModuleInfo(Tools(), this); });
}

void frmMain::Trend_Click() {
  // One trend at a time: the open one comes to the front.
  if (trend_) {
    trend_->raise();
    trend_->activateWindow();
    return;
  }
  QWidget* trend = StartedTrend(Tools(), this);
  if (!trend) return;
  trend_ = trend;
  trend->show();
}

void frmMain::EndToolsForUnload() {
  // The tools' windows close with the main window; each drops its session.
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w->isWindow() && w->isVisible()) w->close();
  }
  lending_->Detach();
}

}  // namespace kv27
