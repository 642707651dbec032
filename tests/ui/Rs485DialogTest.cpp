// The tools' RS-485 direction control (工具 > RS-485 方向控制…): the dialog
// offscreen, what it stores, what a tool's session makes of it on the port
// (the master drives RTS, or the driver's RS-485 mode), and a port that
// refuses the kernel's mode, which is told and lent to no tool.
#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cerrno>
#include <cstring>

#include "device/RegisterMap.h"
#include "master/ModbusMaster.h"
#include "tests/support/WindowFixture.h"
#include "ui/Rs485Dialog.h"

namespace {

void ChooseMode(Rs485Dialog& d, Rs485Mode mode) {
  QComboBox* box = d.modeBox();
  const int i = box->findData(QString::fromLatin1(Rs485ModeName(mode).data()));
  ASSERT_GE(i, 0);
  box->setCurrentIndex(i);
}

}  // namespace

class Rs485Test : public WindowTest {
 protected:
  Rs485Dialog* OpenDialog() {
    window->Actions().rs485->trigger();
    return window->findChild<Rs485Dialog*>();
  }
};

TEST_F(Rs485Test, TheDialogShowsTheSettingsAndGivesWhatItsFieldsSay) {
  Rs485Dialog d({Rs485Mode::kRtsAfterSend, 3, 7});
  EXPECT_EQ(d.windowTitle(), QStringLiteral("RS-485 方向控制"));
  ASSERT_EQ(d.modeBox()->count(), 4);
  EXPECT_EQ(d.modeBox()->currentText(), QStringLiteral("RTS 发送时为低 (rts-after-send)"));
  EXPECT_EQ(d.beforeBox()->value(), 3);
  EXPECT_EQ(d.afterBox()->value(), 7);
  EXPECT_EQ(d.beforeBox()->maximum(), kMostRtsDelayMs);
  EXPECT_EQ(d.afterBox()->minimum(), 0);
  EXPECT_EQ(d.Settings(), (Rs485Settings{Rs485Mode::kRtsAfterSend, 3, 7}));
  // The delays only with a mode that switches.
  for (const Rs485Mode mode : kRs485Modes) {
    ChooseMode(d, mode);
    EXPECT_EQ(d.beforeBox()->isEnabled(), mode != Rs485Mode::kOff);
    EXPECT_EQ(d.afterBox()->isEnabled(), mode != Rs485Mode::kOff);
    EXPECT_EQ(d.Settings().mode, mode);
  }
  ChooseMode(d, Rs485Mode::kKernel);
  d.beforeBox()->setValue(12);
  d.show();
  QTest::mouseClick(d.okButton(), Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.Settings(), (Rs485Settings{Rs485Mode::kKernel, 12, 7}));
}

TEST_F(Rs485Test, StoredSettingsAndTheirDefaults) {
  struct Case {
    const char* mode;  // nullptr: none stored
    const char* before;
    const char* after;
    Rs485Settings expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, {}},
      {"rts-on-send", "2", "5", {Rs485Mode::kRtsOnSend, 2, 5}},
      {" kernel ", "100", "0", {Rs485Mode::kKernel, 100, 0}},
      {"rts-after-send", "101", "-1", {Rs485Mode::kRtsAfterSend, 0, 0}},
      {"auto", "abc", "3", {Rs485Mode::kOff, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode ? c.mode : "(none)");
    for (const char* key :
         {frmMain::kRs485Key, frmMain::kRtsDelayBeforeKey, frmMain::kRtsDelayAfterKey}) {
      settings->remove(key);
    }
    if (c.mode) settings->setValue(frmMain::kRs485Key, c.mode);
    if (c.before) settings->setValue(frmMain::kRtsDelayBeforeKey, c.before);
    if (c.after) settings->setValue(frmMain::kRtsDelayAfterKey, c.after);
    StartOpen();
    EXPECT_EQ(window->Tools().ToolRs485(), c.expected);
    window.reset();
    lines.clear();
  }
}

// Chosen in the menu's dialog, stored, and taken by the next session: its
// master drives RTS around each request on a port whose driver does not.
TEST_F(Rs485Test, TheMenuStoresItAndTheNextSessionsMasterDrivesRts) {
  StartOpen();
  EXPECT_EQ(window->Actions().rs485->text(), QStringLiteral("RS-485 方向控制…"));
  EXPECT_TRUE(window->Actions().rs485->isEnabled());
  Rs485Dialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Settings(), Rs485Settings{});
  ChooseMode(*d, Rs485Mode::kRtsOnSend);
  d->beforeBox()->setValue(2);
  d->afterBox()->setValue(1);
  QTest::mouseClick(d->okButton(), Qt::LeftButton);
  EXPECT_EQ(settings->value(frmMain::kRs485Key).toString(), "rts-on-send");
  EXPECT_EQ(settings->value(frmMain::kRtsDelayBeforeKey).toString(), "2");
  EXPECT_EQ(settings->value(frmMain::kRtsDelayAfterKey).toString(), "1");

  auto session = window->Tools().BeginToolWork();
  ASSERT_NE(session, nullptr);
  const Rs485Settings asked{Rs485Mode::kRtsOnSend, 2, 1};
  EXPECT_EQ(session->master().Rs485(), asked);
  EXPECT_EQ(Com(1).rts, 0);  // receiving between requests
  const size_t edges = Com(1).rtsEdges.size();
  std::optional<MasterResult> got;
  session->master().Submit(MasterRequest::Read(1, Function::kReadHolding, kRegUpperLimit),
                           [&](const MasterResult& r) { got = r; });
  ASSERT_TRUE(runtime.AdvanceUntil([&] { return got.has_value(); }, 10000));
  EXPECT_TRUE(got->ok()) << got->problem;
  ASSERT_EQ(Com(1).rtsEdges.size(), edges + 2);
  EXPECT_EQ(Com(1).rtsEdges[edges].level, 1);
  EXPECT_EQ(Com(1).rtsEdges[edges + 1].level, 0);
  EXPECT_GE(double(Com(1).rtsEdges[edges + 1].tick), Com(1).sent.back().lastByteMs + 1);

  // Declined, nothing changes.
  d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Settings(), asked);
  ChooseMode(*d, Rs485Mode::kOff);
  d->reject();
  EXPECT_EQ(window->Tools().ToolRs485(), asked);
}

// The kernel's mode: a port whose driver refuses it (a pseudo-terminal,
// most USB adapters) is told with the port's name and the system's reason,
// and no tool gets it; one whose driver takes it is set up so, and the
// master leaves RTS to the driver.
TEST_F(Rs485Test, TheKernelsModeRefusedIsToldAndTakenIsTheDriversOwn) {
  settings->setValue(frmMain::kRs485Key, "kernel");
  settings->setValue(frmMain::kRtsDelayAfterKey, "4");
  StartOpen();
  library.Port(1)->driverRs485Result = kSioBadParam;
  library.Port(1)->systemErrno = ENOTTY;
  EXPECT_EQ(window->Tools().BeginToolWork(), nullptr);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::kWarning);
  EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("COM1 (/dev/ttyUSB0) ")))
      << messages.shown[0].text.toStdString();
  EXPECT_TRUE(messages.shown[0].text.endsWith(QStringLiteral("不支持内核的 RS-485 模式: ") +
                                              QString::fromLatin1(std::strerror(ENOTTY))))
      << messages.shown[0].text.toStdString();
  EXPECT_TRUE(Com(1).writes.empty());

  messages.Clear();
  library.Port(1)->driverRs485Result = kSioOk;
  library.Port(1)->systemErrno = 0;
  auto session = window->Tools().BeginToolWork();
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(Com(1).driverRs485, (Rs485Settings{Rs485Mode::kKernel, 0, 4}));
  EXPECT_FALSE(session->master().Rs485().MasterDrives());
}
