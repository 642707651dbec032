// The menu bar: the search with its progress, the port list refreshed, the
// monitor's timestamps, saving the log, CLR, About, and the tools' entries
// that wait for their tools.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include "testing/FileSizeLimit.h"
#include "tests/support/WindowFixture.h"
#include "ui/Language.h"
#include "ui/Product.h"

namespace {

QStringList Entries(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

}  // namespace

class MenuTest : public WindowTest {
 protected:
  const MenuActions& Actions() const { return window->Actions(); }
  // The time of day the monitor stamps: 08:30:00.000 at virtual time 0.
  void StampFromVirtualTime() {
    window->SetWallClock([this] { return QTime(8, 30).addMSecs(int(runtime.now())); });
  }
  QString Monitor() const { return window->MonitorText(); }
};

TEST_F(MenuTest, MenusAndTheirEntries) {
  AddPorts({1});
  Start();
  QMenuBar* bar = window->MenuBar();
  QStringList titles;
  std::vector<QMenu*> menus;
  for (QAction* a : bar->actions()) {
    titles << a->text();
    menus.push_back(a->menu());
  }
  EXPECT_EQ(titles, (QStringList{"工具", "监视", "语言", "帮助"}));
  EXPECT_EQ(Entries(menus[0]),
            (QStringList{"自动查找", "-", "实时曲线…", "备份模块设置…", "恢复模块设置…",
                         "扫描站地址…", "批量配置…", "-", "字节间隔超时…", "副本等待时间…",
                         "RS-485 方向控制…", "刷新串口列表", "网络端口…"}));
  EXPECT_EQ(Entries(menus[1]), (QStringList{"显示时间戳", "保存记录…", "清空"}));
  EXPECT_EQ(Entries(menus[2]), (QStringList{"中文", "English"}));
  EXPECT_EQ(Entries(menus[3]), (QStringList{"关于模块…", "关于", "关于 Qt"}));

  // Every tool is connected: a tool started without an open port says so.
  for (QAction* a :
       {Actions().trend, Actions().autoSearch, Actions().refreshPorts, Actions().saveLog,
        Actions().clearLog, Actions().about, Actions().aboutQt, Actions().timestamps,
        Actions().backup, Actions().restore, Actions().addressScan, Actions().commission,
        Actions().byteTimeout, Actions().copyWindow, Actions().rs485, Actions().networkPorts,
        Actions().aboutModule}) {
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  }
  EXPECT_TRUE(Actions().timestamps->isCheckable());
  EXPECT_FALSE(Actions().timestamps->isChecked());
  EXPECT_TRUE(Actions().chinese->isChecked());
  EXPECT_FALSE(Actions().english->isChecked());
  // The hidden button stays hidden.
  EXPECT_FALSE(window->Controls().Command1->isVisible());
}

// The English menus follow one rule, title case, as the desktops' own menus
// do: every word capitalised but the short joining ones.
TEST_F(MenuTest, EnglishMenusAreInTitleCase) {
  AddPorts({1});
  Start();
  Actions().english->trigger();
  const QStringList small = {"a",  "an", "and", "as", "at",  "by", "for",
                             "in", "of", "on",  "or", "the", "to"};
  QStringList texts;
  for (QAction* menu : window->MenuBar()->actions()) {
    texts << menu->text();
    for (QAction* a : menu->menu()->actions()) {
      if (!a->isSeparator()) texts << a->text();
    }
  }
  ASSERT_GT(texts.size(), 10);
  for (const QString& text : texts) {
    const QStringList words = QString(text).remove(QChar(0x2026)).split(' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
      const bool joining = i > 0 && small.contains(words[i]);
      EXPECT_TRUE(joining || !words[i].front().isLower())
          << text.toStdString() << ": " << words[i].toStdString();
    }
  }
}

TEST_F(MenuTest, SearchFromTheMenuShowsWhatItTriesAndSelectsWhatItFinds) {
  AddPorts({1, 2});
  library.Port(1)->peer = nullptr;  // nothing on COM1
  Start();
  List("Combt")->setCurrentText("300");
  Actions().autoSearch->trigger();
  EXPECT_FALSE(window->Controls().Command1->isEnabled());
  EXPECT_FALSE(Actions().autoSearch->isEnabled());
  EXPECT_FALSE(Actions().refreshPorts->isEnabled());

  // Each step shows its port and rate as it starts.
  QStringList seen;
  const bool ended = runtime.AdvanceUntil(
      [&] {
        const QString now = window->SearchProgress()->text();
        if (!now.isEmpty() && (seen.isEmpty() || seen.back() != now)) seen << now;
        return window->Controls().Command1->isEnabled();
      },
      120000);
  ASSERT_TRUE(ended);
  ASSERT_GE(seen.size(), 3);
  EXPECT_EQ(seen[0], QStringLiteral("正在查找: COM1, 波特率 300"));
  EXPECT_EQ(seen[1], QStringLiteral("正在查找: COM1, 波特率 600"));
  EXPECT_TRUE(seen.contains(QStringLiteral("正在查找: COM2, 波特率 9600")));
  EXPECT_EQ(window->SearchProgress()->text(), QStringLiteral("已找到: COM2, 波特率 9600"));
  // Selected at once, and no box to dismiss first.
  EXPECT_EQ(List("ComboPort")->currentText(), "COM2");
  EXPECT_EQ(List("Combt")->currentText(), "9600");
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(Monitor().contains(QStringLiteral("完成检测: COM-2, 波特率 = 9600, 通讯正常")));
  EXPECT_TRUE(Actions().autoSearch->isEnabled());
  EXPECT_TRUE(Actions().refreshPorts->isEnabled());
}

TEST_F(MenuTest, SearchThatFindsNothingSaysSo) {
  AddPorts({1});
  library.Port(1)->peer = nullptr;
  Start();
  Actions().autoSearch->trigger();
  ASSERT_TRUE(
      runtime.AdvanceUntil([&] { return window->Controls().Command1->isEnabled(); }, 120000));
  EXPECT_EQ(window->SearchProgress()->text(), QStringLiteral("未找到模块"));
}

TEST_F(MenuTest, SearchAndPortListWaitWhileThePortIsOpen) {
  StartOpen();
  EXPECT_FALSE(Actions().autoSearch->isEnabled());
  EXPECT_FALSE(Actions().refreshPorts->isEnabled());
  const size_t writes = WriteCount();
  Actions().autoSearch->trigger();
  runtime.Advance(2000);
  EXPECT_EQ(WriteCount(), writes);
  EXPECT_TRUE(window->oComm()->PortOpen());
  Click("cmdClosePort");
  EXPECT_TRUE(Actions().autoSearch->isEnabled());
  EXPECT_TRUE(Actions().refreshPorts->isEnabled());
}

TEST_F(MenuTest, RefreshKeepsTheSelectedPortWhileItIsThere) {
  AddPorts({1, 3});
  Start();
  List("ComboPort")->setCurrentText("COM3");
  ASSERT_EQ(List("ComboPort")->currentIndex(), 1);

  library.AddPort(2, "/dev/ttyACM0");  // plugged in after the start
  Actions().refreshPorts->trigger();
  QStringList items;
  for (int i = 0; i < List("ComboPort")->count(); ++i) items << List("ComboPort")->itemText(i);
  EXPECT_EQ(items, (QStringList{"COM1", "COM2", "COM3"}));
  EXPECT_EQ(List("ComboPort")->currentText(), "COM3");
  EXPECT_EQ(List("ComboPort")->currentIndex(), 2);
  EXPECT_EQ(List("ComboPort")->itemData(1, Qt::ToolTipRole).toString(), "/dev/ttyACM0");
  EXPECT_EQ(List("ComboPort")->toolTip(), "/dev/ttyUSB2");
  EXPECT_TRUE(Monitor().endsWith(QStringLiteral("串口列表: COM1, COM2, COM3\n")));

  // The selected port goes: nothing is selected, rather than another port.
  library.RemovePort(3);
  Actions().refreshPorts->trigger();
  EXPECT_EQ(List("ComboPort")->count(), 2);
  EXPECT_EQ(List("ComboPort")->currentIndex(), -1);

  // No ports at all: the same warning as at the start.
  library.RemovePort(1);
  library.RemovePort(2);
  Actions().refreshPorts->trigger();
  EXPECT_EQ(List("ComboPort")->count(), 0);
  EXPECT_EQ(messages.Texts(), std::vector<QString>{QStringLiteral("未发现串口!")});
  EXPECT_TRUE(messages.shown.back().title == QStringLiteral("警告"));
}

TEST_F(MenuTest, TimestampsBeforeEachLoggedLineAndRemembered) {
  StartOpen();
  StampFromVirtualTime();
  const uint64_t t0 = runtime.now();
  Actions().timestamps->trigger();
  EXPECT_TRUE(Actions().timestamps->isChecked());
  EXPECT_EQ(settings->value(frmMain::kTimestampsKey).toString(), "1");

  Click("Command9");
  AwaitReply();
  const QString sent = QTime(8, 30).addMSecs(int(t0)).toString("HH:mm:ss.zzz");
  const QStringList lines = Monitor().split('\n');
  // The request and its reply: each entry stamped once, on its first line.
  const int at = int(lines.indexOf(sent + QStringLiteral(" 发送: ")));
  ASSERT_GE(at, 0) << Monitor().toStdString();
  EXPECT_EQ(lines[at + 1], QString::fromStdString(LastHeard()));
  const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d 接收: $"));
  ASSERT_TRUE(stamped.match(lines[at + 2]).hasMatch()) << lines[at + 2].toStdString();
  EXPECT_GT(lines[at + 2].left(12), sent);  // the reply came later
  EXPECT_EQ(lines[at + 3], QString::fromStdString(LastReply()));

  // Off again: plain lines; and the choice outlives the window.
  Actions().timestamps->trigger();
  Click("Command9");
  EXPECT_TRUE(MonitorSinceLastSend().startsWith(QStringLiteral("发送: ")));
  EXPECT_EQ(settings->value(frmMain::kTimestampsKey).toString(), "0");
  Actions().timestamps->trigger();
  window.reset();
  Start();
  EXPECT_TRUE(window->Actions().timestamps->isChecked());
}

TEST_F(MenuTest, SaveLogWritesTheMonitorAsShownInUtf8) {
  StartOpen();
  StampFromVirtualTime();
  Actions().timestamps->trigger();
  Click("Command9");
  AwaitReply();
  const QString path = dir.filePath(QStringLiteral("记录.txt"));
  messages.saveFileName = path;
  Actions().saveLog->trigger();
  ASSERT_EQ(messages.askedSaveFileName.size(), 1u);
  EXPECT_EQ(messages.askedSaveFileName[0].first, QStringLiteral("保存记录"));
  EXPECT_TRUE(messages.askedSaveFileName[0].second.endsWith(".txt"));

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_EQ(bytes, Monitor().toUtf8());
  // The notice's Chinese as UTF-8 bytes: 本 is E6 9C AC.
  EXPECT_TRUE(bytes.startsWith(QByteArray("\xE6\x9C\xAC", 3)));
  // The entries with their stamps, as the box shows them.
  const QRegularExpression stamped(QStringLiteral("^08:30:\\d\\d\\.\\d\\d\\d 发送: $"),
                                   QRegularExpression::MultilineOption);
  EXPECT_TRUE(QString::fromUtf8(bytes).contains(stamped)) << bytes.toStdString();
  EXPECT_TRUE(messages.shown.empty());

  // Declined: nothing written, nothing said.
  messages.saveFileName.clear();
  Actions().saveLog->trigger();
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MenuTest, SaveLogThatCannotBeWrittenSaysSoAndLeavesTheOldFile) {
  AddPorts({1});
  Start();
  // A folder that does not exist, and a file in a folder that cannot be written.
  const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/log.txt"));
  EXPECT_FALSE(window->SaveMonitor(nowhere));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("保存记录失败: ") +
                                                QDir::toNativeSeparators(nowhere)))
      << messages.shown[0].text.toStdString();
  EXPECT_EQ(messages.shown[0].icon, kv27::MessageIcon::kWarning);

  // The target is a folder: refused, and the folder is untouched.
  const QString folder = dir.filePath(QStringLiteral("folder"));
  ASSERT_TRUE(QDir().mkpath(folder));
  messages.Clear();
  EXPECT_FALSE(window->SaveMonitor(folder));
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(QFileInfo(folder).isDir());

  // A full disk (the file size limit stands in for it) under an earlier
  // record: refused with the reason, and the earlier record kept whole.
  const QString earlier = dir.filePath(QStringLiteral("earlier.txt"));
  const QByteArray kept("an earlier record\n");
  const auto read = [&earlier] {
    QFile f(earlier);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  {
    QFile f(earlier);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(kept) == kept.size());
  }
  ASSERT_GT(Monitor().toUtf8().size(), kept.size());
  messages.Clear();
  {
    FileSizeLimit full(rlim_t(kept.size()));
    ASSERT_TRUE(full.ok());
    EXPECT_FALSE(window->SaveMonitor(earlier));
  }
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("保存记录失败: ") +
                                                QDir::toNativeSeparators(earlier)))
      << messages.shown[0].text.toStdString();
  EXPECT_EQ(read(), kept);
}

TEST_F(MenuTest, ClearIsClr) {
  AddPorts({1});
  Start();
  Actions().clearLog->trigger();
  EXPECT_EQ(Monitor(), QStringLiteral(" "));
}

TEST_F(MenuTest, AboutNamesTheProductVersionMakerCopyrightLicenceAndNoWarrantyInEitherLanguage) {
  struct Case {
    kv27::Language language;
    const char* title;
    const char* product;
    const char* version;
    const char* licence;
    const char* warranty;
    const char* aboutQt;
  };
  for (const Case& c :
       {Case{kv27::Language::kChinese, "关于", kv27::kProductNameChinese, "版本 1.1",
             "本工具自身的代码以 MIT 许可证发布。程序与 QCustomPlot 链接, 整体以 GNU "
             "通用公共许可证第 3 版 (GPL 3) 发布。",
             "本程序不附带任何担保。", "关于 Qt"},
        Case{kv27::Language::kEnglish, "About", kv27::kProductNameEnglish, "Version 1.1",
             "The tool's own code is under the MIT licence. The program is linked with QCustomPlot "
             "and is distributed as a whole under the GNU General Public License, version 3 (GPL "
             "3).",
             "This program comes with absolutely no warranty.", "About Qt"}}) {
    SCOPED_TRACE(c.title);
    ASSERT_TRUE(kv27::UseLanguage(c.language));
    AddPorts({1});
    Start();
    messages.Clear();
    Actions().about->trigger();
    ASSERT_EQ(messages.shown.size(), 1u);
    const QString text = messages.shown[0].text;
    EXPECT_EQ(messages.shown[0].title, QString::fromUtf8(c.title));
    const QStringList rows = text.split('\n');
    ASSERT_EQ(rows.size(), 7) << text.toStdString();
    EXPECT_TRUE(rows[0].startsWith(QString::fromUtf8(c.product))) << text.toStdString();
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("Velmora"))) << text.toStdString();
    EXPECT_EQ(rows[1], QString::fromUtf8(c.version));
    EXPECT_EQ(rows[2], QString::fromLatin1(kv27::kMakerUrl));
    EXPECT_EQ(rows[3], QString());
    EXPECT_EQ(rows[4], QStringLiteral("Copyright (c) 2026 KV27 tool developers"));
    EXPECT_EQ(rows[5], QString::fromUtf8(c.licence));
    EXPECT_EQ(rows[6], QString::fromUtf8(c.warranty));
    // Qt's own About box, under its title in the language in force.
    Actions().aboutQt->trigger();
    EXPECT_EQ(messages.aboutQtShown, (std::vector<QString>{QString::fromUtf8(c.aboutQt)}));
    // The module measures two analog channels, not only temperature.
    EXPECT_FALSE(text.contains(QStringLiteral("温度"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("emperature"))) << text.toStdString();
    window.reset();
    lines.clear();
  }
  ASSERT_TRUE(kv27::UseLanguage(kv27::Language::kChinese));
}

// The progress line beside the menus shows its whole text in either
// language, whatever it showed before (at the start it shows nothing).
TEST_F(MenuTest, SearchProgressFitsItsTextInEitherLanguage) {
  for (const kv27::Language language : {kv27::Language::kEnglish, kv27::Language::kChinese}) {
    SCOPED_TRACE(kv27::LanguageCode(language).toStdString());
    ASSERT_TRUE(kv27::UseLanguage(language));
    AddPorts({1, 2});
    library.Port(1)->peer = nullptr;  // found on COM2
    Start();
    QCoreApplication::sendPostedEvents();
    Actions().autoSearch->trigger();
    ASSERT_TRUE(
        runtime.AdvanceUntil([&] { return window->Controls().Command1->isEnabled(); }, 120000));
    QCoreApplication::sendPostedEvents();
    QLabel* label = window->SearchProgress();
    const QString found = language == kv27::Language::kEnglish ? QStringLiteral("Found: COM2")
                                                               : QStringLiteral("已找到: COM2");
    EXPECT_TRUE(label->text().startsWith(found)) << label->text().toStdString();
    EXPECT_TRUE(label->isVisible());
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    EXPECT_GE(label->contentsRect().width(), needed) << label->text().toStdString();
    // Inside the menu bar, clear of its menus.
    EXPECT_TRUE(window->MenuBar()->rect().contains(label->geometry()));
    QAction* last = window->MenuBar()->actions().back();
    EXPECT_GE(label->geometry().left(), window->MenuBar()->actionGeometry(last).right());
    window.reset();
    lines.clear();
  }
}
