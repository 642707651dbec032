// What the main window says, once as it loads, about the settings it
// started with: a settings file that was not read since it is not a regular
// file (the window then keeps this run's settings only), or the entries of
// [NetworkPorts] that are not COM<n>=<address> and were skipped, as kv27ctl
// names them.
#include <QStringList>

#include "serial/network/NetworkPorts.h"
#include "ui/ToolTexts.h"
#include "ui/frmMain.h"

namespace kv27 {

void frmMain::ShowSettingsProblems() {
  if (refusedSettings_) {
    const QString path = QString::fromStdString(refusedSettings_->path);
    const QString kind = NotAFileShown(refusedSettings_->kind);
    ShowMessage(MessageIcon::kWarning, QString(),
                tr("设置文件 %1 %2: 没有读取它, 本次运行的设置也不会保存。").arg(path, kind));
    return;
  }
  std::vector<NetworkPorts::Skipped> skipped;
  NetworkPorts::FromSettings(settings_, skipped);
  if (skipped.empty()) return;
  QStringList entries;
  for (const NetworkPorts::Skipped& entry : skipped) {
    const QString why = entry.badName
                            ? tr("端口应为 COM1 ~ COM%1").arg(NetworkPorts::kMaxNetworkCom)
                            : tr("不是网络地址 (tcp://主机:端口 或 mbtcp://主机:端口)");
    entries << QStringLiteral("%1=%2: %3")
                   .arg(QString::fromStdString(entry.key), QString::fromStdString(entry.value),
                        why);
  }
  ShowMessage(MessageIcon::kWarning, QString(),
              tr("设置中的网络端口 [%1] 有无效的条目, 已跳过:")
                      .arg(QString::fromLatin1(NetworkPorts::kGroup)) +
                  QLatin1Char('\n') + entries.join(QLatin1Char('\n')));
}

}  // namespace kv27
