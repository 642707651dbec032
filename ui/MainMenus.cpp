/*
 * Builds the menu bar once and then only changes its texts and states. The constructor creates the
 * menus and entries with object names but, apart from the two language names, without texts, so
 * Retranslate must be called before the bar is shown and again after each change of language. The
 * window connects the entries through Actions() and reports through UpdateState and
 * ShowSearchProgress what they may do and how the search stands.
 */
#include "ui/MainMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "ui/Language.h"

namespace kv27 {

MainMenus::MainMenus(QWidget& window, bool timestamps) : bar_(new QMenuBar(&window)) {
  bar_->setObjectName(QStringLiteral("MenuBar"));
  // Adds an entry without text; the menu owns it, and the pointer kept in actions_ is only a
  // reference to it.
  const auto action = [](QMenu* menu, const char* name) {
    auto* a = menu->addAction(QString());
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  const auto menu = [this](const char* name) {
    QMenu* m = bar_->addMenu(QString());
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  toolsMenu_ = menu("ToolsMenu");
  actions_.autoSearch = action(toolsMenu_, "actAutoSearch");
  toolsMenu_->addSeparator();
  actions_.trend = action(toolsMenu_, "actTrend");
  actions_.backup = action(toolsMenu_, "actBackup");
  actions_.restore = action(toolsMenu_, "actRestore");
  actions_.addressScan = action(toolsMenu_, "actAddressScan");
  actions_.commission = action(toolsMenu_, "actCommission");
  toolsMenu_->addSeparator();
  actions_.byteTimeout = action(toolsMenu_, "actByteTimeout");
  actions_.copyWindow = action(toolsMenu_, "actCopyWindow");
  actions_.rs485 = action(toolsMenu_, "actRs485");
  actions_.refreshPorts = action(toolsMenu_, "actRefreshPorts");
  actions_.networkPorts = action(toolsMenu_, "actNetworkPorts");

  monitorMenu_ = menu("MonitorMenu");
  actions_.timestamps = action(monitorMenu_, "actTimestamps");
  actions_.saveLog = action(monitorMenu_, "actSaveLog");
  actions_.clearLog = action(monitorMenu_, "actClearLog");
  actions_.timestamps->setCheckable(true);
  // Set before the window can connect to the entry, so the starting state reaches no slot of the
  // window.
  actions_.timestamps->setChecked(timestamps);

  languageMenu_ = menu("LanguageMenu");
  // Each language is named in itself, whatever the language shown.
  actions_.chinese = action(languageMenu_, "actChinese");
  actions_.chinese->setText(QStringLiteral("中文"));
  actions_.english = action(languageMenu_, "actEnglish");
  actions_.english->setText(QStringLiteral("English"));
  auto* languages = new QActionGroup(this);
  // With one exclusive group, checking a language unchecks the other.
  languages->setExclusive(true);
  for (QAction* a : {actions_.chinese, actions_.english}) {
    a->setCheckable(true);
    languages->addAction(a);
  }

  helpMenu_ = menu("HelpMenu");
  actions_.aboutModule = action(helpMenu_, "actAboutModule");
  actions_.about = action(helpMenu_, "actAbout");
  actions_.aboutQt = action(helpMenu_, "actAboutQt");

  searchProgress_ = new QLabel(bar_);
  searchProgress_->setObjectName(QStringLiteral("SearchProgress"));
  // Keeps the text 6 pixels off the bar's right edge.
  searchProgress_->setContentsMargins(0, 0, 6, 0);
  bar_->setCornerWidget(searchProgress_, Qt::TopRightCorner);
}

void MainMenus::Retranslate() {
  toolsMenu_->setTitle(tr("工具"));
  actions_.autoSearch->setText(tr("自动查找"));
  actions_.trend->setText(tr("实时曲线…"));
  actions_.backup->setText(tr("备份模块设置…"));
  actions_.restore->setText(tr("恢复模块设置…"));
  actions_.addressScan->setText(tr("扫描站地址…"));
  actions_.commission->setText(tr("批量配置…"));
  actions_.byteTimeout->setText(tr("字节间隔超时…"));
  actions_.copyWindow->setText(tr("副本等待时间…"));
  actions_.rs485->setText(tr("RS-485 方向控制…"));
  actions_.refreshPorts->setText(tr("刷新串口列表"));
  actions_.networkPorts->setText(tr("网络端口…"));
  monitorMenu_->setTitle(tr("监视"));
  actions_.timestamps->setText(tr("显示时间戳"));
  actions_.saveLog->setText(tr("保存记录…"));
  actions_.clearLog->setText(tr("清空"));
  languageMenu_->setTitle(tr("语言"));
  helpMenu_->setTitle(tr("帮助"));
  actions_.aboutModule->setText(tr("关于模块…"));
  actions_.about->setText(tr("关于"));
  actions_.aboutQt->setText(tr("关于 Qt"));
  const bool english = CurrentLanguage() == Language::kEnglish;
  // setChecked sends toggled but not triggered, so a slot on triggered does not take this for the
  // operator's choice. Going from Chinese to English, the first call already unchecks Chinese
  // through the group and the second changes nothing.
  actions_.english->setChecked(english);
  actions_.chinese->setChecked(!english);
}

void MainMenus::UpdateState(bool searchAllowed, bool listingAllowed) {
  actions_.autoSearch->setEnabled(searchAllowed);
  // With searchAllowed true and listingAllowed false, the search stays enabled and the port
  // refresh does not.
  actions_.refreshPorts->setEnabled(searchAllowed && listingAllowed);
}

void MainMenus::ShowSearchProgress(const QString& text) {
  // The text goes in first, so that the bar measures the label with it.
  searchProgress_->setText(text);
  // The menu bar places its corner widget only when its own items or corner
  // widgets change, at the size the widget wanted then; a new text (or a
  // new language) would otherwise stay cut to the width of the old one.
  bar_->setCornerWidget(searchProgress_, Qt::TopRightCorner);
}

}  // namespace kv27
