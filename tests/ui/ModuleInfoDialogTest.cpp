// 帮助 > 关于模块… on a stand-in for the window: the module's type, firmware,
// hardware ID and status bits by name, in Chinese and English; a value
// that could not be read is said in its line; without an open port or
// while another tool works it says so and reads nothing.
#include <QLabel>
#include <QTest>

#include "tests/support/ToolHostFixture.h"
#include "ui/Language.h"
#include "ui/ModuleInfoDialog.h"

namespace kv27 {
namespace {

class ModuleInfoTest : public ToolTest {
 protected:
  ModuleInfoDialog* Open() {
    ModuleInfoDialog* dialog = StartModuleInfo(host, nullptr);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return nullptr;
    EXPECT_TRUE(Until([&] { return dialog->state() != ModuleInfoDialog::State::kReading; }));
    return dialog;
  }
};

TEST_F(ModuleInfoTest, ShowsTheModulesIdentityAndStatusByName) {
  StartWithModule();
  model.SetHardwareId(4660);
  std::unique_ptr<ModuleInfoDialog> dialog(Open());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->state(), ModuleInfoDialog::State::kRead);
  EXPECT_EQ(dialog->InfoText(),
            QStringLiteral("模块型号: 0x0027 (KV27)\n固件版本: 1.0\n硬件 ID: 4660\n"
                           "状态: 0x0000 (无)"));
  // The type to the status in one request, the hardware ID in another; the
  // port is given back.
  EXPECT_EQ(line->Requests().size(), 2u);
  runtime.Advance(5);
  EXPECT_EQ(host.live, 0);
  dialog->close();

  // A rate written waits for the restart; CH1 open: both said by name.
  ASSERT_EQ(model.Write(kRegRate, 6), Kv27Model::WriteResult::kDone);
  model.faults().openCircuit[0] = true;
  dialog.reset(Open());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->InfoText().endsWith(
      QStringLiteral("状态: 0x0005 (CH1 读数出错; 需要重启: 线路设置已写入, 尚未生效)")))
      << dialog->InfoText().toStdString();
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("ModuleInfoText"))->text(),
            dialog->InfoText());

  ASSERT_TRUE(UseLanguage(Language::kEnglish));
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog->InfoText().endsWith(QStringLiteral(
      "Status: 0x0005 (CH1 reading in error; restart due: line settings written, not in force)")))
      << dialog->InfoText().toStdString();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("About the Module"));
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("ModuleInfoText"))->text(),
            dialog->InfoText());
  ASSERT_TRUE(UseLanguage(Language::kChinese));
  QCoreApplication::processEvents();
}

TEST_F(ModuleInfoTest, AValueThatCouldNotBeReadIsSaidInItsLine) {
  StartWithModule();
  model.faults().silent = true;
  std::unique_ptr<ModuleInfoDialog> dialog(Open());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->state(), ModuleInfoDialog::State::kFailed);
  const QStringList lines = dialog->InfoText().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 4) << dialog->InfoText().toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("模块型号: 超时"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("状态: 超时"))) << lines[3].toStdString();
}

TEST_F(ModuleInfoTest, WithoutAPortOrWhileAnotherToolWorksItReadsNothing) {
  EXPECT_EQ(StartModuleInfo(host, nullptr), nullptr);
  ASSERT_EQ(host.messages.shown.size(), 1u);
  EXPECT_TRUE(host.messages.shown[0].text.contains("没有打开的串口"));
  StartWithModule();
  std::unique_ptr<ToolSession> other = host.BeginToolWork();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(StartModuleInfo(host, nullptr), nullptr);
  EXPECT_EQ(host.messages.Texts().back(), QStringLiteral("another tool is working"));
  EXPECT_TRUE(line->Requests().empty());
}

TEST(StatusBitsText, EveryBitByName) {
  EXPECT_EQ(StatusBitsText(0), QStringLiteral("无"));
  EXPECT_EQ(StatusBitsText(kStatusCh2Fault), QStringLiteral("CH2 读数出错"));
  EXPECT_EQ(StatusBitsText(kStatusRestartDue | 0x8000),
            QStringLiteral("需要重启: 线路设置已写入, 尚未生效; 位 15"));
}

}  // namespace
}  // namespace kv27
