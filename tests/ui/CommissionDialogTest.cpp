// The batch commissioning tool against simulated modules on one line in
// virtual time, driven through its controls: the status line tells the
// operator what to do in the texts they read, the table lists each module
// done, the report holds its rows; a broken profile sends nothing; Stop
// gives the port back.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include "testing/CommissionProfile.h"
#include "testing/SimulatedBus.h"
#include "tests/support/LatinSentence.h"
#include "tests/support/ToolHostFixture.h"
#include "ui/CommissionDialog.h"
#include "ui/Language.h"

namespace kv27 {
namespace {

class CommissionDialogTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // The bus needs the library from the base SetUp, hence the optional: it is built here and not
    // with the fixture.
    bus.emplace(library, 1);
    for (int id : {101, 102, 103}) {
      models.push_back(std::make_unique<Kv27Model>(uint32_t(id)));
      models.back()->SetHardwareId(uint16_t(id));
      bus->Attach(*models.back());
      // Takes the module just attached, the last one, off the line again. Its index stays valid
      // for Connect: ID 101 is 0, ID 102 is 1, ID 103 is 2.
      bus->Disconnect(bus->size() - 1);
    }
    host.OpenPort();
    // The destructor closes the file when SetUp returns, so the profile is complete on disk before
    // a test names it.
    QFile profile(Path("profile.json"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write(kCommissionProfileJson);
  }
  void TearDown() override {
    // Taken down against the order of building: the master, then the bus it talks over, then the
    // base. The models are members and outlive both.
    host.master.reset();
    bus.reset();
    ToolTest::TearDown();
  }
  std::unique_ptr<CommissionDialog> Open() {
    std::unique_ptr<CommissionDialog> dialog(StartCommissionTool(host, nullptr));
    // An ASSERT cannot be used in a function that returns a value, so callers check the pointer
    // themselves before they use it. The caller owns the dialog.
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  // Plays the operator: plugs the next module in when asked for one,
  // pulls each when told to, and notes every status line shown.
  void Operate(CommissionDialog& d) {
    // With the dialog as context the connection ends with it. Call this once per dialog and before
    // the start click: a second call would record each text twice, a late one would miss the first
    // request.
    QObject::connect(&d, &CommissionDialog::StatusShown, [this, &d](const QString& text) {
      EXPECT_EQ(d.statusLabel()->text(), text);
      shown.push_back(text);
      // In the language shown.
      if (text == CommissionDialog::tr("请接上下一个模块") && next < models.size()) {
        // next moves on at once, so the module on the line is next - 1. The first request connects
        // index 0 and leaves next at 1. Once all three have been used a request goes unanswered.
        bus->Connect(next++);
      }
      // Needs a module plugged in before, as next - 1 would wrap at 0. The last module's text
      // lacks this ending, so that module stays on the line.
      if (text.endsWith(CommissionDialog::tr(" — 请断开"))) bus->Disconnect(next - 1);
    });
  }

  std::optional<SimulatedBus> bus;
  // Held by pointer so that a growing vector does not move a model the bus was given by reference.
  std::vector<std::unique_ptr<Kv27Model>> models;
  std::vector<QString> shown;
  // Index of the module to plug in next. A test that puts modules on the line itself must set it
  // past them.
  size_t next = 0;
};

TEST_F(CommissionDialogTest, ThreeModulesFromTheControlsToTheReport) {
  auto dialog = Open();
  ASSERT_TRUE(dialog);
  // The answer the file choice will give, so it has to be set before the click that asks.
  host.messages.openFileName = Path("profile.json");
  QTest::mouseClick(dialog->profileButton(), Qt::LeftButton);
  // Shown with the system's separators.
  EXPECT_EQ(dialog->profileEdit()->text(), QDir::toNativeSeparators(Path("profile.json")));
  host.messages.saveFileName = Path("batch.csv");
  QTest::mouseClick(dialog->reportButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->reportEdit()->text(), QDir::toNativeSeparators(Path("batch.csv")));
  dialog->firstBox()->setValue(5);
  dialog->countBox()->setValue(3);
  EXPECT_TRUE(dialog->aloneButton()->isChecked());
  EXPECT_EQ(host.live, 0) << "no session before 开始";
  Operate(*dialog);
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  ASSERT_EQ(dialog->state(), CommissionDialog::State::kRunning);
  EXPECT_EQ(host.live, 1);
  EXPECT_FALSE(dialog->startButton()->isEnabled());
  EXPECT_TRUE(dialog->stopButton()->isEnabled());
  EXPECT_FALSE(dialog->profileEdit()->isEnabled());
  ASSERT_TRUE(Until([&] { return dialog->state() == CommissionDialog::State::kFinished; }));
  runtime.Advance(5);
  EXPECT_EQ(host.live, 0) << "the port goes back when the run ends";

  // Compared whole, so a repeated, missing or extra status fails too: three texts for each of
  // three modules and one for the end.
  const std::vector<QString> expected = {"请接上下一个模块",
                                         "正在配置…",
                                         "模块 1/3 已完成: ID 101 → 站地址 5 — 请断开",
                                         "请接上下一个模块",
                                         "正在配置…",
                                         "模块 2/3 已完成: ID 102 → 站地址 6 — 请断开",
                                         "请接上下一个模块",
                                         "正在配置…",
                                         "模块 3/3 已完成: ID 103 → 站地址 7",
                                         "结束: 完成 3 个, 失败 0 个, 跳过 0 个"};
  EXPECT_EQ(shown, expected);
  ASSERT_EQ(dialog->table()->topLevelItemCount(), 3);
  for (int i = 0; i < 3; ++i) {
    QTreeWidgetItem* item = dialog->table()->topLevelItem(i);
    EXPECT_EQ(item->text(CommissionDialog::kIdColumn), QString::number(101 + i));
    EXPECT_EQ(item->text(CommissionDialog::kAddressColumn), QString::number(5 + i));
    EXPECT_EQ(item->text(CommissionDialog::kResultColumn), "已验证");
    // Asks the module itself, so a table that claims a station the module did not take would be
    // caught.
    EXPECT_EQ(models[size_t(i)]->ActiveAddress(), 5 + i);
  }
  QFile report(Path("batch.csv"));
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  // Without trimmed() the newline at the end would add an empty fifth entry. The three module rows
  // follow one line ahead of them, so lines[3] is the third module.
  const QList<QByteArray> lines = report.readAll().trimmed().split('\n');
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[3].startsWith("3,")) << lines[3].toStdString();
  EXPECT_TRUE(lines[3].contains(",103,7,9600,1,none," + QByteArray(kCommissionProfileColumns) +
                                ",verified,"))
      << lines[3].toStdString();
}

// A profile that is not one is said, in the window's language, and nothing
// goes on the line: no session is even asked for.
TEST_F(CommissionDialogTest, ABrokenProfileIsRefusedBeforeAnythingIsSent) {
  QFile broken(Path("broken.json"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  // The number stands on the second line of the text, where a string is required; that is the line
  // the message has to name.
  broken.write("{\"version\": \"1.1\",\n \"time\": 3}\n");
  broken.close();
  struct Case {
    QString path;
    const char* shownStart;
  };
  const Case cases[] = {
      {Path("broken.json"), "配置文件无法使用: 第 2 行: “time” 必须是文本"},
      {Path("none.json"), "配置文件无法使用: 文件不存在"},
  };
  for (const Case& c : cases) {
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    // A module is on the line, so an empty write log cannot be put down to nobody being there.
    bus->Connect(0);
    dialog->profileEdit()->setText(c.path);
    // Drops what the earlier case left, so the count of one below is this case's own.
    host.messages.Clear();
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->state(), CommissionDialog::State::kRefused);
    ASSERT_EQ(host.messages.Texts().size(), 1u);
    EXPECT_TRUE(host.messages.Texts()[0].startsWith(QString::fromUtf8(c.shownStart)))
        << host.messages.Texts()[0].toStdString();
    // Time passes before the checks, so a send that was merely delayed would show up as well.
    runtime.Advance(3000);
    EXPECT_EQ(host.begun, 0);
    EXPECT_TRUE(library.Port(1)->writes.empty());
  }
}

TEST_F(CommissionDialogTest, StopEndsTheRunAndGivesThePortBack) {
  auto dialog = Open();
  ASSERT_TRUE(dialog);
  dialog->profileEdit()->setText(Path("profile.json"));
  // Bus mode opens the box for the station new modules arrive at.
  dialog->busButton()->setChecked(true);
  EXPECT_TRUE(dialog->fromBox()->isEnabled());
  // Operate is not used here, so the module is plugged in before the start.
  bus->Connect(0);
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  // Stop is pressed while a module is being configured, not while the run waits for one.
  ASSERT_TRUE(Until([&] { return dialog->StatusText() == "正在配置…"; }));
  QTest::mouseClick(dialog->stopButton(), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return dialog->state() == CommissionDialog::State::kFinished; }));
  runtime.Advance(5);
  EXPECT_EQ(host.live, 0);
  ASSERT_TRUE(dialog->summary());
  EXPECT_TRUE(dialog->summary()->stopped);
  EXPECT_TRUE(dialog->StatusText().startsWith("结束: 完成 0 个"))
      << dialog->StatusText().toStdString();
  // Counted after the run has finished: writes made before the stop are allowed, later ones are
  // not.
  const size_t sent = library.Port(1)->writes.size();
  runtime.Advance(5000);
  EXPECT_EQ(library.Port(1)->writes.size(), sent) << "nothing is sent after the stop";
  EXPECT_TRUE(dialog->startButton()->isEnabled());
}

TEST_F(CommissionDialogTest, TheStatusLineInEnglish) {
  ASSERT_TRUE(UseLanguage(Language::kEnglish));
  auto dialog = Open();
  ASSERT_TRUE(dialog);
  dialog->profileEdit()->setText(Path("profile.json"));
  // Far more than one module, so the run is still going after the first and its text asks for the
  // unplugging.
  dialog->countBox()->setValue(20);
  Operate(*dialog);
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return dialog->table()->topLevelItemCount() == 1; }));
  // Station 2 is what the first-station box holds when left alone.
  EXPECT_EQ(dialog->StatusText(), "Module 1/20 done: ID 101 → station 2 — disconnect it");
  EXPECT_EQ(shown.front(), "Connect the next module");
  EXPECT_EQ(dialog->windowTitle(), "Commission Modules");
  EXPECT_EQ(dialog->table()->topLevelItem(0)->text(CommissionDialog::kResultColumn), "verified");
  dialog->StopRun();
  // The language outlasts the dialog, so it is set back for the tests that follow.
  ASSERT_TRUE(UseLanguage(Language::kChinese));
  QCoreApplication::processEvents();  // the language change reaches the dialog
  EXPECT_EQ(dialog->windowTitle(), "批量配置");
}

// On a growing bus a station that already answers is not given: the end
// says which, in either language, and the table shows each module's
// retries.
TEST_F(CommissionDialogTest, AStationInUseIsNamedAtTheEndAndRetriesAreShown) {
  // 101 answers at 6 and is in no report; 102 and 103 are delivered at 9.
  ASSERT_TRUE(models[0]->Configure(LineFormat{}, 6));
  bus->Connect(0);
  for (size_t i : {1u, 2u}) ASSERT_TRUE(models[i]->Configure(LineFormat{}, 9));
  next = 1;
  for (Language language : {Language::kChinese, Language::kEnglish}) {
    ASSERT_TRUE(UseLanguage(language));
    for (size_t i : {1u, 2u}) {
      // The first pass left these two at stations 5 and 7. Each pass has to find them unplugged
      // and at 9 again.
      bus->Disconnect(i);
      ASSERT_TRUE(models[i]->Configure(LineFormat{}, 9));
    }
    next = 1;
    shown.clear();
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    dialog->profileEdit()->setText(Path("profile.json"));
    // Two modules from station 5 up: 5 is free, 6 is held by ID 101, so the second gets 7.
    dialog->firstBox()->setValue(5);
    dialog->countBox()->setValue(2);
    dialog->busButton()->setChecked(true);
    dialog->fromBox()->setValue(9);
    Operate(*dialog);
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return dialog->state() == CommissionDialog::State::kFinished; }));
    EXPECT_EQ(
        dialog->StatusText(),
        language == Language::kChinese
            ? "结束: 完成 2 个, 失败 0 个, 跳过 0 个 (已被占用, 未分配: 站地址 6 (ID 101))"
            : "Finished: 2 done, 0 failed, 0 skipped (in use, not given: station 6 (ID 101))");
    ASSERT_EQ(dialog->table()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->table()->topLevelItem(0)->text(CommissionDialog::kAddressColumn), "5");
    EXPECT_EQ(dialog->table()->topLevelItem(1)->text(CommissionDialog::kAddressColumn), "7");
    EXPECT_EQ(dialog->table()->headerItem()->text(CommissionDialog::kRetriesColumn),
              language == Language::kChinese ? "重试" : "Retries");
    EXPECT_EQ(dialog->table()->topLevelItem(0)->text(CommissionDialog::kRetriesColumn), "0");
    EXPECT_EQ(models[0]->ActiveAddress(), 6);
    // Lets the finished run give the port back before the next language's run asks for it.
    runtime.Advance(5);
  }
  ASSERT_TRUE(UseLanguage(Language::kChinese));
}

}  // namespace
}  // namespace kv27

namespace kv27 {
namespace {

// Failed modules are said in the window's language: the problem is made
// from its kind and values, not from the English of kv27ctl and the report.
// The first module does not keep a value (its verification fails), the
// second is pulled after three of its writes (its fourth goes unanswered).
TEST_F(CommissionDialogTest, FailedModulesAreSaidInChineseWithTheEnglishInTheReport) {
  ASSERT_TRUE(UseLanguage(Language::kChinese));
  // The register after the first lower limit is channel 2's, which the report calls
  // lower-limit.ch2. It reads back 0.0 where the profile wrote 0.5.
  models[0]->faults().unkeptRegister = uint16_t(kRegLowerLimit + 1);
  int writesToSecond = 0;
  QObject::connect(host.master.get(), &ModbusMaster::FrameLogged, [&](const MasterFrame& f) {
    // next is 2 once the second module has been plugged in, so the first one's writes are not
    // counted. The size is tested before bytes[1], the function code after the station address.
    // The counter comes last, so it moves on for sent single writes alone; at the fourth the
    // module is pulled before it can answer.
    if (next == 2 && f.direction == FrameDirection::kSent && f.bytes.size() > 1 &&
        f.bytes[1] == kWriteSingle && ++writesToSecond == 4) {
      bus->Disconnect(1);
    }
  });
  auto dialog = Open();
  ASSERT_TRUE(dialog);
  dialog->profileEdit()->setText(Path("profile.json"));
  dialog->reportEdit()->setText(Path("batch.csv"));
  dialog->firstBox()->setValue(5);
  dialog->countBox()->setValue(2);
  Operate(*dialog);
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return dialog->state() == CommissionDialog::State::kFinished; }));
  ASSERT_EQ(dialog->table()->topLevelItemCount(), 2);
  const QString verification =
      dialog->table()->topLevelItem(0)->text(CommissionDialog::kResultColumn);
  const QString write = dialog->table()->topLevelItem(1)->text(CommissionDialog::kResultColumn);
  EXPECT_TRUE(verification.startsWith("失败: 验证: ")) << verification.toStdString();
  EXPECT_TRUE(verification.contains("读出 0.0, 应为 0.5")) << verification.toStdString();
  EXPECT_TRUE(write.startsWith("失败: 写入 ")) << write.toStdString();
  EXPECT_TRUE(write.contains("(模块是否已接受未知)")) << write.toStdString();
  for (const QString& shown : {verification, write}) {
    EXPECT_FALSE(HasLatinSentence(shown)) << shown.toStdString();
  }
  // The report keeps kv27ctl's English.
  QFile report(Path("batch.csv"));
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  const QByteArray rows = report.readAll();
  // The quotes belong to the file: the problem text holds a comma, which would otherwise split the
  // CSV field.
  EXPECT_TRUE(rows.contains("\"verification: lower-limit.ch2 reads 0.0, not 0.5\""));
  EXPECT_TRUE(rows.contains("(whether the module took it is not known)"));
  // And the window in English says it in English.
  ASSERT_TRUE(UseLanguage(Language::kEnglish));
  // The rows are already in the table, so this shows that a language change rewrites them.
  QCoreApplication::processEvents();
  const QString english = dialog->table()->topLevelItem(0)->text(CommissionDialog::kResultColumn);
  EXPECT_TRUE(english.contains("Verification: ")) << english.toStdString();
  // Also proves that HasLatinSentence does find English, without which the checks on the Chinese
  // texts would mean little.
  EXPECT_TRUE(HasLatinSentence(english)) << english.toStdString();
  ASSERT_TRUE(UseLanguage(Language::kChinese));
}

// What ended a run early is said in the window's language too.
TEST_F(CommissionDialogTest, ARunOutOfAddressesSaysSoInChinese) {
  ASSERT_TRUE(UseLanguage(Language::kChinese));
  auto dialog = Open();
  ASSERT_TRUE(dialog);
  dialog->profileEdit()->setText(Path("profile.json"));
  // The top station, 247, with two modules wanted: the first takes 247 and nothing is left for the
  // second.
  dialog->firstBox()->setValue(kMaxStationAddress);
  dialog->countBox()->setValue(2);
  Operate(*dialog);
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return dialog->state() == CommissionDialog::State::kFinished; }));
  ASSERT_FALSE(shown.empty());
  // Running out ends the run with one done and none failed; the reason stands in brackets after
  // the counts.
  EXPECT_EQ(shown.back(),
            "结束: 完成 1 个, 失败 0 个, 跳过 0 个 (从 247 到 247 已没有可分配的站地址)");
  EXPECT_FALSE(HasLatinSentence(shown.back())) << shown.back().toStdString();
}

}  // namespace
}  // namespace kv27
