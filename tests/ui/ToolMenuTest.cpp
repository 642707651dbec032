// The backup, restore and scan tools opened from the window's menu, on the
// port the window has open: the buttons wait while they work, their frames
// are logged in the monitor box, the scan's choice lands in 地址, and a
// restore puts the module back as the backup had it.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "jobs/BackupFile.h"
#include "tests/support/WindowFixture.h"
#include "ui/BackupDialog.h"
#include "ui/FilesFolder.h"
#include "ui/ModuleInfoDialog.h"
#include "ui/RestoreDialog.h"
#include "ui/ScanDialog.h"

namespace {

// Drives the tools as an operator would, from the menu action to clicks in the tool's own window,
// with the module simulated and time virtual. A tool's window is looked up as a child of the main
// window, and its work moves on only while a test advances the runtime. File boxes are answered
// from the names put into `messages` beforehand, which also keeps what the boxes were offered.
class ToolMenuTest : public WindowTest {
 protected:
  // One button speaks for the rest: a working tool disables the request buttons together. A test
  // that disables Command8 itself could not use this.
  bool Waiting() const { return !window->Controls().Command8->isEnabled(); }
  template <class F>
  bool Until(F done) {
    // The limit is ten minutes of virtual time. Running out gives false, so callers assert on the
    // result before they look at the tool.
    return runtime.AdvanceUntil([&] { return bool(done()); }, 600000);
  }
};

TEST_F(ToolMenuTest, TheScanFromTheMenuFindsTheModuleAndPutsItIntoAddress) {
  // Address 9 differs from the station the window starts with, so a 9 in the field at the end can
  // only come from the scan's list.
  ASSERT_TRUE(model.Configure(LineFormat{}, 9));
  StartOpen();
  window->Actions().addressScan->trigger();
  auto* scan = window->findChild<kv27::ScanDialog*>();
  ASSERT_NE(scan, nullptr);
  EXPECT_TRUE(scan->isVisible());
  // The upper end must take in 9, or the scan would end with nothing found.
  scan->toBox()->setValue(20);
  QTest::mouseClick(scan->startButton(), Qt::LeftButton);
  EXPECT_TRUE(Waiting()) << "the window's buttons wait while the scan works";
  ASSERT_TRUE(Until([&] { return scan->state() == kv27::ScanDialog::State::kDone; }));
  // The buttons are allowed 5 ms after the done state to come back.
  runtime.Advance(5);
  EXPECT_FALSE(Waiting());
  ASSERT_EQ(scan->found().size(), 1u);
  EXPECT_EQ(scan->found()[0].address, 9);
  // Station 09, function 03 (read holding registers), first register 0x0021, one register. The CRC
  // that follows is not compared.
  EXPECT_TRUE(window->MonitorText().contains("09 03 00 21 00 01")) << "frames are logged";
  QTreeWidgetItem* item = scan->list()->topLevelItem(0);
  // An item view takes its mouse events on the viewport, and visualItemRect gives viewport
  // coordinates, so the click has to go there and not to the list.
  QTest::mouseClick(scan->list()->viewport(), Qt::LeftButton, {},
                    scan->list()->visualItemRect(item).center());
  EXPECT_EQ(Text("Slaveaddr"), "9");
}

// 帮助 > 关于模块…: the module at 地址 over the window's port, its frames in
// the monitor box, the buttons back once it has read.
TEST_F(ToolMenuTest, AboutTheModuleFromTheHelpMenuShowsItsIdentityAndStatus) {
  StartOpen();
  Edit("Slaveaddr")->setText("1");
  // Written straight into the model, not over the line. The new parity is stored but not yet in
  // force, so the port still reaches the module and the status word reads 0x0004.
  ASSERT_EQ(model.Write(kv27::kRegParity, 2), kv27::Kv27Model::WriteResult::kDone);
  window->Actions().aboutModule->trigger();
  auto* about = window->findChild<kv27::ModuleInfoDialog*>();
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_TRUE(Waiting());
  // Waits for the end of reading, not for success: a failed read then shows its state in the next
  // check at once.
  ASSERT_TRUE(Until([&] { return about->state() != kv27::ModuleInfoDialog::State::kReading; }));
  EXPECT_EQ(about->state(), kv27::ModuleInfoDialog::State::kRead);
  EXPECT_TRUE(
      about->InfoText().startsWith(QStringLiteral("模块型号: 0x0027 (KV27)\n固件版本: 1.0\n")))
      << about->InfoText().toStdString();
  EXPECT_TRUE(about->InfoText().endsWith(
      QStringLiteral("状态: 0x0004 (需要重启: 线路设置已写入, 尚未生效)")))
      << about->InfoText().toStdString();
  // Station 01, function 03, three registers from 0x0002, that is 0x0002 to 0x0004.
  EXPECT_TRUE(window->MonitorText().contains("01 03 00 02 00 03")) << "frames are logged";
  runtime.Advance(5);
  EXPECT_FALSE(Waiting());
  about->close();
}

TEST_F(ToolMenuTest, BackupAndRestoreFromTheMenuPutTheModuleBack) {
  StartOpen();
  Edit("Slaveaddr")->setText("1");
  // The value the backup has to carry. It becomes 5 after the backup, so only a restore that
  // really writes brings 321 back.
  model.channel(0).upper = 321;
  const QString path = dir.filePath("menu.json");
  messages.saveFileName = path;
  window->Actions().backup->trigger();
  auto* backup = window->findChild<kv27::BackupDialog*>();
  ASSERT_NE(backup, nullptr);
  EXPECT_TRUE(Waiting());
  ASSERT_TRUE(Until([&] { return backup->outcome() != kv27::BackupDialog::Outcome::kReading; }));
  ASSERT_EQ(backup->outcome(), kv27::BackupDialog::Outcome::kWritten)
      << backup->StatusText().toStdString();
  runtime.Advance(5);
  EXPECT_FALSE(Waiting());
  backup->close();

  model.channel(0).upper = 5;
  messages.openFileName = path;
  window->Actions().restore->trigger();
  auto* restore = window->findChild<kv27::RestoreDialog*>();
  ASSERT_NE(restore, nullptr);
  ASSERT_TRUE(Until([&] { return restore->state() == kv27::RestoreDialog::State::kReady; }));
  // The test ticks nothing itself: the row has to come ticked because file and module differ. The
  // key counts channels from 1, the model from 0, so ch1 is channel(0).
  EXPECT_TRUE(restore->Ticked(restore->RowOf("upper-limit.ch1")));
  QTest::mouseClick(restore->writeButton(), Qt::LeftButton);
  EXPECT_TRUE(Waiting());
  ASSERT_TRUE(Until([&] { return restore->state() == kv27::RestoreDialog::State::kWritten; }));
  EXPECT_EQ(model.channel(0).upper, 321);
  runtime.Advance(5);
  EXPECT_FALSE(Waiting());
}

TEST_F(ToolMenuTest, BackupsStartInTheUsersDocumentsThenWhereTheOperatorLastChose) {
  StartOpen();
  // The first backup is offered in the user's documents folder, under a
  // dated name, with the system's separators.
  messages.saveFileName.clear();
  // The cleared name acts as a dismissed file box; only the offered name matters here.
  window->Actions().backup->trigger();
  ASSERT_EQ(messages.askedSaveFileName.size(), 1u);
  const QString offered = messages.askedSaveFileName[0].second;
  const QString documents = QDir::toNativeSeparators(kv27::DefaultFilesFolder());
  EXPECT_TRUE(offered.startsWith(documents + QDir::separator() + QStringLiteral("kv27-backup-")))
      << offered.toStdString();
  EXPECT_TRUE(offered.endsWith(QStringLiteral(".json"))) << offered.toStdString();
  EXPECT_FALSE(QDir::isRelativePath(offered)) << offered.toStdString();

  // Chosen elsewhere: the backup's window shows it with the system's
  // separators, the restore starts there, and so does the next backup, of
  // this window and of one started later on the same settings.
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("site")));
  const QString chosen = dir.filePath(QStringLiteral("site/module.json"));
  messages.saveFileName = chosen;
  window->Actions().backup->trigger();
  auto* backup = window->findChild<kv27::BackupDialog*>();
  ASSERT_NE(backup, nullptr);
  ASSERT_TRUE(Until([&] { return backup->outcome() != kv27::BackupDialog::Outcome::kReading; }));
  QStringList labels;
  // The path is looked for among the texts of the labels, so the check does not depend on which
  // label shows it.
  for (QLabel* label : backup->findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("文件: ") + QDir::toNativeSeparators(chosen)))
      << labels.join('|').toStdString();
  backup->close();
  runtime.Advance(5);
  const QString site = QDir::toNativeSeparators(dir.filePath(QStringLiteral("site")));
  messages.openFileName.clear();
  window->Actions().restore->trigger();
  ASSERT_EQ(messages.askedOpenFileName.size(), 1u);
  // The restore is offered the bare folder, hence equality; a backup is offered folder and file
  // name, hence startsWith below.
  EXPECT_EQ(messages.askedOpenFileName[0].second, site);
  messages.saveFileName.clear();
  window->Actions().backup->trigger();
  // Three so far: the first offer, the one answered with site/module.json, and this one.
  ASSERT_EQ(messages.askedSaveFileName.size(), 3u);
  EXPECT_TRUE(messages.askedSaveFileName[2].second.startsWith(site + QDir::separator()))
      << messages.askedSaveFileName[2].second.toStdString();
  // The old window goes first, so the folder can reach the new one only through the settings.
  // Start leaves the port closed, and a backup asks for no file until it is open.
  window.reset();
  Start();
  List("ComboPort")->setCurrentIndex(0);
  List("Combt")->setCurrentText("9600");
  Click("cmdOpenPort");
  ASSERT_TRUE(window->oComm()->PortOpen());
  window->Actions().backup->trigger();
  ASSERT_EQ(messages.askedSaveFileName.size(), 4u);
  EXPECT_TRUE(messages.askedSaveFileName[3].second.startsWith(site + QDir::separator()))
      << messages.askedSaveFileName[3].second.toStdString();

  // A remembered folder that is gone: the documents folder again.
  ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("site"))).removeRecursively());
  // The same window is still running, so the folder's existence has to be checked when the box is
  // asked for, not just at the start.
  window->Actions().backup->trigger();
  ASSERT_EQ(messages.askedSaveFileName.size(), 5u);
  EXPECT_TRUE(messages.askedSaveFileName[4].second.startsWith(documents + QDir::separator()))
      << messages.askedSaveFileName[4].second.toStdString();
}

TEST_F(ToolMenuTest, BackupWhileTheTrendReadsSaysSoBeforeAskingForAFile) {
  StartOpen();
  window->Actions().trend->trigger();
  ASSERT_TRUE(window->ToolWorking());
  // A usable name is ready, so a box asked for too early would lead on to a backup and be noticed
  // below.
  messages.saveFileName = dir.filePath("never.json");
  window->Actions().backup->trigger();
  EXPECT_EQ(messages.Texts(), std::vector<QString>{QStringLiteral("另一个工具正在使用串口")});
  EXPECT_TRUE(messages.askedSaveFileName.empty());
  EXPECT_EQ(window->findChild<kv27::BackupDialog*>(), nullptr);
  EXPECT_TRUE(window->ToolWorking()) << "the trend keeps the port";
}

TEST_F(ToolMenuTest, WithTheWindowsPortClosedTheToolsSaySoAndOpenNothing) {
  AddPorts({1});
  Start();
  for (QAction* a :
       {window->Actions().backup, window->Actions().restore, window->Actions().addressScan}) {
    EXPECT_TRUE(a->isEnabled());
    // Cleared for each action, so that the count of one below is that action's own message.
    messages.Clear();
    a->trigger();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.startsWith("没有打开的串口"));
  }
  EXPECT_TRUE(messages.askedSaveFileName.empty());
  EXPECT_TRUE(messages.askedOpenFileName.empty());
  // findChild also matches derived classes, so this one check covers the windows of all three
  // tools.
  EXPECT_EQ(window->findChild<QDialog*>(), nullptr);
}

}  // namespace
