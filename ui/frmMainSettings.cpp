// What the main window says, once as it loads, about the settings it
// started with: a settings file that was not read since it is not a regular
// file (the window then keeps this run's settings only).
#include "ui/frmMain.h"

namespace kv27 {

void frmMain::ShowSettingsProblems() {
  if (refusedSettings_) {
    const QString path = QString::fromStdString(refusedSettings_->path);
    QString kind;
    switch (refusedSettings_->kind) {
      case FileKind::kFolder: kind = tr("是文件夹, 不是文件"); break;
      case FileKind::kFifo: kind = tr("是 FIFO, 不是文件"); break;
      case FileKind::kSocket: kind = tr("是套接字, 不是文件"); break;
      case FileKind::kDevice: kind = tr("是设备, 不是文件"); break;
      default: kind = tr("不是普通文件"); break;
    }
    ShowMessage(MessageIcon::kWarning, QString(),
                tr("设置文件 %1 %2: 没有读取它, 本次运行的设置也不会保存。").arg(path, kind));
  }
}

}  // namespace kv27
