// Port list, open and close, the port-state table, remembered settings, the
// small guards, the monitor box and the clean-up at close.
#include <QFocusEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <cerrno>
#include <cstring>

#include "tests/support/WindowFixture.h"

using namespace kv27;

using kv27::MessageIcon;

// Drives the main window through its own buttons, lists and edits, then checks what reached the
// fake serial library, the recorded messages, the settings and the controls' enabled states. Ports
// and stored settings are put in place before Start(), because the window fills its list and
// restores its choices there. A port that vanishes later stays listed until an open fails. Tests
// that need an open port begin with StartOpen(). Tests that loop over starts or restart destroy
// the window first, while `settings` carries values from one window to the next.
class BehaviourTest : public WindowTest {};

TEST_F(BehaviourTest, NoPortsSaysSoAndOpenDoesNothing) {
  Start();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("未发现串口!"));
  EXPECT_EQ(messages.shown[0].title, QStringLiteral("警告"));
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(List("ComboPort")->count(), 0);
  EXPECT_EQ(List("Combt")->currentIndex(), 0);
  // Drops the calls made during start, so the count below covers the click alone.
  library.ClearCalls();
  Click("cmdOpenPort");
  EXPECT_EQ(library.CountCalls("sio_open"), 0);
  // Still the one message from the start: the click adds no second warning.
  EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_F(BehaviourTest, PortsListedInOrderAndTheChosenOneOpens) {
  // Added in descending order on purpose: the list must come out ascending, with COM1 at index 0
  // and COM12 at index 1.
  AddPorts({12, 1});
  Start();
  EXPECT_TRUE(messages.shown.empty());
  ASSERT_EQ(List("ComboPort")->count(), 2);
  EXPECT_EQ(List("ComboPort")->itemText(0), "COM1");
  EXPECT_EQ(List("ComboPort")->itemText(1), "COM12");
  List("ComboPort")->setCurrentIndex(1);
  List("Combt")->setCurrentText("19200");
  List("StopBit")->setCurrentIndex(1);
  List("Parity")->setCurrentIndex(2);
  Click("cmdOpenPort");
  EXPECT_TRUE(Com(12).open);
  EXPECT_FALSE(Com(1).open);
  EXPECT_EQ(Com(12).baudCode, 13);  // 19200
  // The mode is the OR of three parts. StopBit index 1 gives two stop bits and Parity index 2
  // gives even parity, while the eight data bits come without a choice in this test.
  EXPECT_EQ(Com(12).mode, kSioData8 | kSioStop2 | kSioParityEven);
  EXPECT_TRUE(messages.shown.empty());
}

namespace {
// Expected enabled flags, filled by position, so the field order matters. `lineSettings` stands
// for four controls that must switch together.
struct PortState {
  bool comboPort, open, close, lineSettings;
};
// Uses EXPECT rather than ASSERT, so one wrong control does not hide the others; `when` names the
// moment in the failure text.
void ExpectState(const WindowTest* t, frmMain& w, PortState s, const char* when) {
  (void)t;
  const WindowControls& c = w.Controls();
  EXPECT_EQ(c.ComboPort->isEnabled(), s.comboPort) << when;
  EXPECT_EQ(c.cmdOpenPort->isEnabled(), s.open) << when;
  EXPECT_EQ(c.cmdClosePort->isEnabled(), s.close) << when;
  for (QWidget* setting :
       std::initializer_list<QWidget*>{c.Combt, c.StopBit, c.Parity, c.Command1}) {
    EXPECT_EQ(setting->isEnabled(), s.lineSettings)
        << when << " " << setting->objectName().toStdString();
  }
}
}  // namespace

TEST_F(BehaviourTest, PortStateTable) {
  AddPorts({1});
  Start();
  ExpectState(this, *window, {true, true, false, true}, "at load");
  List("ComboPort")->setCurrentIndex(0);
  Click("cmdOpenPort");
  ExpectState(this, *window, {false, false, true, false}, "open");
  Click("cmdClosePort");
  EXPECT_FALSE(Com(1).open);
  ExpectState(this, *window, {true, true, false, true}, "closed again");
}

// One way for an open to fail. `openResult` fails the open itself, while `ioctlResult` fails the
// configuration of a port that did open.
struct OpenFailure {
  const char* what;
  int openResult;   // scripted sio_open result
  int ioctlResult;  // scripted sio_ioctl result
  const char* rate;
  const char* message;
  int systemErrno = 0;  // the errno the library reports with its result: its words follow
};

TEST_F(BehaviourTest, FailedOpenKeepsLineSettingsOpenAndSaysWhy) {
  // The 43000 and 56000 rows script success for both calls, so their failure has to come from the
  // chosen rate and not from a library result.
  const OpenFailure cases[] = {
      {"in use", kSioInUse, kSioOk, "9600", "打开串口失败: COM1 (/dev/ttyUSB0) 已被其他程序占用"},
      {"no permission", kSioNoPermission, kSioOk, "9600",
       "打开串口失败: 没有权限打开 COM1 (/dev/ttyUSB0)"},
      {"not serial", kSioNotSerial, kSioOk, "9600",
       "打开串口失败: COM1 (/dev/ttyUSB0) 不是串口设备"},
      {"rate refused", kSioOk, kSioBadParam, "9600",
       "打开串口失败: COM1 (/dev/ttyUSB0) 不支持所选的波特率 9600 或数据格式"},
      {"43000", kSioOk, kSioOk, "43000", "打开串口失败: COM1 (/dev/ttyUSB0) 不支持波特率 43000"},
      {"56000", kSioOk, kSioOk, "56000", "打开串口失败: COM1 (/dev/ttyUSB0) 不支持波特率 56000"},
      // The system's words beside the window's: why the system refused.
      {"system error", kSioSystemError, kSioOk, "9600",
       "打开串口失败: COM1 (/dev/ttyUSB0) 系统错误 (代码 -8)", EIO},
      {"gone while configured", kSioOk, kSioDeviceGone, "9600",
       "打开串口失败: COM1 (/dev/ttyUSB0) 已断开", ENODEV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Old window, messages and port go before the next row is set up. Settings are kept, so the
    // rate saved by the previous row is still there; the row picks its own rate before the click.
    window.reset();
    messages.Clear();
    library.RemovePort(1);
    AddPorts({1});
    Start();
    library.Port(1)->openResult = c.openResult;
    library.Port(1)->ioctlResult = c.ioctlResult;
    library.Port(1)->systemErrno = c.systemErrno;
    List("ComboPort")->setCurrentIndex(0);
    List("Combt")->setCurrentText(c.rate);
    Click("cmdOpenPort");
    EXPECT_FALSE(window->oComm()->PortOpen());
    ExpectState(this, *window, {true, true, false, true}, c.what);
    ASSERT_EQ(messages.shown.size(), 1u);
    QString message = QString::fromUtf8(c.message);
    // Rows with an errno expect the system's text after a colon, for example the -8 message, then
    // ": " and strerror(EIO). Asking strerror here keeps the test independent of the platform's
    // wording.
    if (c.systemErrno)
      message += QStringLiteral(": ") + QString::fromUtf8(std::strerror(c.systemErrno));
    EXPECT_EQ(messages.shown[0].text, message);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::kWarning);
    // The index is saved all the same.
    EXPECT_EQ(settings->value(frmMain::kBaudrateKey).toString(),
              QString::number(List("Combt")->currentIndex()));
  }
}

TEST_F(BehaviourTest, PortGoneSinceListingSaysNotPresent) {
  AddPorts({1, 12});
  Start();
  // Removed after Start(), so COM12 is still at index 1 and can be chosen although the library no
  // longer has it.
  library.RemovePort(12);
  List("ComboPort")->setCurrentIndex(1);
  Click("cmdOpenPort");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("打开串口失败: COM12 不存在"));
  // Another port can be opened straight away, with another rate.
  List("ComboPort")->setCurrentIndex(0);
  List("Combt")->setCurrentText("4800");
  Click("cmdOpenPort");
  EXPECT_TRUE(Com(1).open);
  EXPECT_EQ(Com(1).baudCode, 10);
}

TEST_F(BehaviourTest, SettingsRoundTrip) {
  AddPorts({1, 12});
  Start();
  List("ComboPort")->setCurrentIndex(1);
  List("Combt")->setCurrentText("19200");
  Click("cmdOpenPort");
  window.reset();  // closes the port
  EXPECT_FALSE(Com(12).open);

  // Decimal texts in the group Config.
  QSettings stored(SettingsPath(), QSettings::IniFormat);
  // Both values are list indexes, not a port number or a rate: COM12 is the second entry, hence
  // "1", and 19200 is at index 6.
  EXPECT_EQ(stored.value("Config/ComPort").toString(), "1");
  EXPECT_EQ(stored.value("Config/Baudrate").toString(), "6");
  EXPECT_EQ(stored.childGroups(), QStringList({"Config"}));

  // The next start selects the same entry and rate.
  settings = std::make_unique<QSettings>(SettingsPath(), QSettings::IniFormat);
  Start();
  EXPECT_EQ(List("ComboPort")->currentText(), "COM12");
  EXPECT_EQ(List("Combt")->currentText(), "19200");
}

// Stored texts and the indexes they must lead to. A port index of -1 means no selection; a rate
// that cannot be used falls back to index 0.
struct StoredCase {
  const char* comPort;   // nullptr: absent
  const char* baudrate;  // nullptr: absent
  int portIndex;
  int rateIndex;
};

TEST_F(BehaviourTest, StoredValuesRestoreTheirEntryOrNothing) {
  // With two ports, "1" is the last good port index and "2" is one too far; for rates the same
  // edge lies between "11" and "12". "1.5" is refused rather than cut to 1, while spaces around a
  // number are accepted.
  const StoredCase cases[] = {
      {nullptr, nullptr, -1, 0}, {"0", "0", 0, 0},      {"1", "11", 1, 11},
      {"2", "12", -1, 0},        {"-1", "-1", -1, 0},   {"abc", "x9", -1, 0},
      {"", "", -1, 0},           {"1.5", "5.5", -1, 0}, {" 1 ", "7", 1, 7},
  };
  AddPorts({1, 12});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.comPort ? c.comPort : "(absent)") + " / " +
                 (c.baudrate ? c.baudrate : "(absent)"));
    window.reset();
    // Makes a nullptr column mean a key that is really absent, whatever row ran before.
    settings->clear();
    if (c.comPort) settings->setValue(frmMain::kComPortKey, c.comPort);
    if (c.baudrate) settings->setValue(frmMain::kBaudrateKey, c.baudrate);
    Start();
    EXPECT_EQ(List("ComboPort")->currentIndex(), c.portIndex);
    EXPECT_EQ(List("Combt")->currentIndex(), c.rateIndex);
  }
}

TEST_F(BehaviourTest, ModuleRateListSkipsRatesAPcCannotRun) {
  AddPorts({1});
  Start();
  for (int i = 0; i < 12; ++i) {
    List("bt")->setCurrentIndex(i);
    // Choosing index 8 or 9 jumps to 5; the other ten stay where they were put.
    EXPECT_EQ(List("bt")->currentIndex(), i == 8 || i == 9 ? 5 : i) << i;
  }
}

TEST_F(BehaviourTest, FullsetOutOfRangeBecomesZeroWhenLeft) {
  AddPorts({1});
  Start();
  // The range is -128 to 127 inclusive, checked on the value as typed: 127.5 is already outside,
  // and 12.7 is kept unrounded. Text that is not a number, or is empty, stays untouched.
  const std::pair<const char*, const char*> cases[] = {
      {"200", "0"},   {"127.5", "0"},   {"-129", "0"}, {"-128.5", "0"}, {"-128", "-128"},
      {"127", "127"}, {"12.7", "12.7"}, {"-5", "-5"},  {"abc", "abc"},  {"", ""}};
  for (const auto& [typed, left] : cases) {
    Edit("Fullset")->setText(typed);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // sendEvent delivers before it returns, so the corrected text can be read on the next line
    // without real focus changes.
    QCoreApplication::sendEvent(Edit("Fullset"), &out);
    EXPECT_EQ(Text("Fullset"), QString::fromUtf8(left)) << typed;
  }
}

TEST_F(BehaviourTest, ClrAndReset) {
  StartOpen();
  Click("Command23");
  // Clearing leaves one space, not an empty text, which is why the text expected next begins with
  // a space.
  EXPECT_EQ(window->MonitorText(), " ");
  Click("Command9");
  // Address 0, the initial text of Slaveaddr.
  EXPECT_EQ(
      window->MonitorText(),
      QStringLiteral(" 发送: \n") +
          QString::fromStdString(GetHEXString(WithCRC({0x00, 0x03, 0x00, 0x28, 0x00, 0x01}))) +
          "\n");
  // -77 is within the permitted range, so the 0 below comes from the button and not from the range
  // check.
  Edit("Fullset")->setText("-77");
  Click("Command24");
  EXPECT_EQ(Text("Fullset"), "0");
}

TEST_F(BehaviourTest, MonitorScrollsToItsEnd) {
  StartOpen();
  auto* monitor = window->Controls().txtMonitor;
  for (int i = 0; i < 30; ++i) Click("Command37");
  // characterCount() includes the final paragraph separator, so the last cursor position is one
  // less.
  EXPECT_EQ(monitor->textCursor().position(), monitor->document()->characterCount() - 1);
  EXPECT_EQ(monitor->verticalScrollBar()->value(), monitor->verticalScrollBar()->maximum());
}

TEST_F(BehaviourTest, CloseReleasesThePort) {
  StartOpen();
  // close() leaves the window object alive, unlike window.reset(), so its state can still be
  // queried below.
  window->close();
  EXPECT_FALSE(Com(1).open);
  EXPECT_EQ(window->oComm(), nullptr);
  // The poll timer went with the port object.
  EXPECT_FALSE(window->timerPCComm().Enabled());
  // A button pressed after close is answered, not a crash.
  Click("Command9");
  EXPECT_EQ(messages.Texts().back(), QStringLiteral("串口未打开!"));
}

TEST_F(BehaviourTest, LineLostClosesThePortAndSaysSo) {
  StartOpen();
  library.SetHungUp(1, true);
  // The hang-up is noticed as time passes, without a click.
  runtime.Advance(100);
  // After a lost line the port object still exists and merely reports closed, whereas closing the
  // window leaves oComm() null.
  EXPECT_FALSE(window->oComm()->PortOpen());
  ExpectState(this, *window, {true, true, false, true}, "after the line hung up");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("串口已断开: COM1 (/dev/ttyUSB0)"));
  // Back again: it opens as before.
  library.SetHungUp(1, false);
  // No port is chosen again: the earlier selection survived the loss.
  Click("cmdOpenPort");
  EXPECT_TRUE(window->oComm()->PortOpen());
}
