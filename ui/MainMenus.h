#pragma once
// The main window's menu bar (MenuBar) above its client area: 工具 (ToolsMenu),
// 监视 (MonitorMenu), 语言 (LanguageMenu) and 帮助 (HelpMenu), each entry an
// action of its own object name, and in the bar's corner the line that shows
// the search's progress (SearchProgress). The menus are built empty of texts;
// Retranslate gives them theirs in the language in force. What an entry does
// is the window's: it connects the entries of Actions().
#include <QObject>
#include <QString>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QWidget;

namespace kv27 {

// The menu entries, by what they do.
struct MenuActions {
  QAction* autoSearch = nullptr;   // 工具 > 自动查找: Command1's search, `bt` from the module
  QAction* trend = nullptr;        // 工具 > 实时曲线…
  QAction* backup = nullptr;       // 工具 > 备份模块设置…
  QAction* restore = nullptr;      // 工具 > 恢复模块设置…
  QAction* addressScan = nullptr;  // 工具 > 扫描站地址…
  QAction* commission = nullptr;   // 工具 > 批量配置…
  QAction* byteTimeout = nullptr;  // 工具 > 字节间隔超时…
  QAction* copyWindow = nullptr;   // 工具 > 副本等待时间…
  QAction* rs485 = nullptr;        // 工具 > RS-485 方向控制…
  QAction* refreshPorts = nullptr;  // 工具 > 刷新串口列表
  QAction* networkPorts = nullptr;  // 工具 > 网络端口…
  QAction* timestamps = nullptr;    // 监视 > 显示时间戳 (checkable)
  QAction* saveLog = nullptr;       // 监视 > 保存记录…
  QAction* clearLog = nullptr;      // 监视 > 清空
  QAction* chinese = nullptr;       // 语言 > 中文 (checkable, exclusive)
  QAction* english = nullptr;       // 语言 > English
  QAction* aboutModule = nullptr;   // 帮助 > 关于模块…: the module's type, firmware, status
  QAction* about = nullptr;         // 帮助 > 关于
  QAction* aboutQt = nullptr;       // 帮助 > 关于 Qt
};

class MainMenus : public QObject {
  Q_OBJECT
 public:
  // Builds the menu bar as a child of `window`, for the window's layout to
  // place. 显示时间戳 starts checked when `timestamps`.
  MainMenus(QWidget& window, bool timestamps);

  QMenuBar* Bar() const { return bar_; }
  const MenuActions& Actions() const { return actions_; }
  QLabel* SearchProgress() const { return searchProgress_; }

  // The menus' texts in the language in force, and that language checked.
  void Retranslate();
  // 自动查找 enabled while a search may start; 刷新串口列表 while, moreover,
  // the ports may be listed again.
  void UpdateState(bool searchAllowed, bool listingAllowed);
  // Shows `text` as the search's progress.
  void ShowSearchProgress(const QString& text);

 private:
  QMenuBar* bar_;
  QMenu* toolsMenu_ = nullptr;
  QMenu* monitorMenu_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  MenuActions actions_;
  QLabel* searchProgress_ = nullptr;
};

}  // namespace kv27
