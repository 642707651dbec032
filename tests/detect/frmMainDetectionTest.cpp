// Detection in the main window, in virtual time: the hidden "自动查找"
// button, the monitor lines of each step, and the port and rate selected.
#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <memory>
#include <vector>

#include "device/LineSettings.h"
#include "device/RegisterMap.h"
#include "device/RequestCatalogue.h"
#include "serial/BaudTable.h"
#include "sim/Kv27Model.h"
#include "testing/SimulatedLine.h"
#include "tests/support/WindowFixture.h"

using namespace kv27;

namespace {

class DetectionWindowTest : public WindowTest {
 protected:
  Kv27Model model;
  std::unique_ptr<SimulatedLine> line;
  QString monitorBefore;

  // The simulated KV27 on COM `port` at `rate`, 8N1.
  void Module(int port, int32_t rate, uint32_t turnaroundMs = 20) {
    ASSERT_TRUE(model.Configure(kv27::LineFormat{rate}, 7));
    line =
        std::make_unique<SimulatedLine>(library, port, model, SimulatedLine::Options{turnaroundMs});
  }
  void Silent(std::initializer_list<int> ports) {
    for (int n : ports) library.AddPort(n, "/dev/ttyUSB" + std::to_string(n - 1));
  }
  void Detect() {
    monitorBefore = window->MonitorText();
    Click("Command1");
  }
  bool Over() const { return window->Controls().Command1->isEnabled(); }
  void RunToEnd() {
    ASSERT_TRUE(runtime.AdvanceUntil([&] { return Over(); }, 600000, 100));
  }
  // The monitor lines the detection added.
  QStringList Lines() const {
    QString added = window->MonitorText().mid(monitorBefore.size());
    QStringList lines = added.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
  }
};

TEST_F(DetectionWindowTest, ClickPreparesTheWindowAndLendsItsPortAndTimer) {
  Silent({1, 2});
  Start();
  Edit("fhGPRSaddr")->setText("12");
  List("bt")->setCurrentIndex(4);
  Detect();
  EXPECT_FALSE(window->Controls().Command1->isEnabled());
  EXPECT_FALSE(window->Controls().Command1->isVisible());
  EXPECT_EQ(window->PendingCmd(), -1);
  EXPECT_EQ(List("bt")->currentIndex(), 0);
  EXPECT_EQ(Text("fhGPRSaddr"), " ");
  ASSERT_NE(window->oAC(), nullptr);
  EXPECT_EQ(window->oAC()->DetectState(), cAutoComm::State::kNextStep);
  // The first probe, 300 ms later, on COM1 at 300 bit/s.
  runtime.Advance(300);
  ASSERT_EQ(Com(1).writes.size(), 1u);
  EXPECT_EQ(GetHEXString(Com(1).writes[0]), "00 03 00 00 00 05 84 18");
  EXPECT_EQ(BaudRateOfCode(Com(1).baudCode), 300);
}

TEST_F(DetectionWindowTest, NothingFound) {
  Start();
  List("Combt")->setCurrentText("4800");
  Detect();
  RunToEnd();
  QStringList expected;
  for (int port = 1; port <= 16; ++port) {
    expected << QStringLiteral("开始检测: COM-%1, 波特率 = 300").arg(port)
             << QStringLiteral("完成检测: COM-%1, 波特率 = 300, 通讯超时").arg(port);
  }
  expected << QStringLiteral("检测完成!");
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(List("Combt")->currentText(), "4800");
  EXPECT_EQ(window->Timer1().Interval(), 10);
  EXPECT_EQ(window->oAC(), nullptr);
  EXPECT_EQ(window->PendingCmd(), -1);
}

TEST_F(DetectionWindowTest, ReplyOnCom3At300SelectsCom3And300) {
  Silent({1, 2});
  Module(3, 300);
  Start();
  ASSERT_EQ(List("ComboPort")->count(), 3);
  List("ComboPort")->setCurrentIndex(0);
  List("Combt")->setCurrentText("9600");
  Detect();
  RunToEnd();

  EXPECT_EQ(List("ComboPort")->currentText(), "COM3");
  EXPECT_EQ(List("ComboPort")->currentIndex(), 2);
  EXPECT_EQ(List("Combt")->currentText(), "300");
  EXPECT_EQ(List("bt")->currentIndex(), 0);
  EXPECT_EQ(Text("fhGPRSaddr"), " ");
  ASSERT_EQ(line->Replies().size(), 1u);

  const QStringList lines = Lines();
  // COM1 and COM2: 11 steps each (22 pairs); then the step on COM3.
  ASSERT_EQ(lines.size(), 44 + 5);
  for (int i = 0; i < 44; i += 2) {
    EXPECT_TRUE(lines[i].startsWith(QStringLiteral("开始检测: COM-"))) << i;
    EXPECT_TRUE(lines[i + 1].startsWith(QStringLiteral("完成检测: COM-"))) << i;
    EXPECT_TRUE(lines[i + 1].endsWith(QStringLiteral("通讯超时"))) << i;
  }
  EXPECT_EQ(lines[20], QStringLiteral("开始检测: COM-1, 波特率 = 115200"));
  EXPECT_EQ(lines.mid(44),
            (QStringList{
                QStringLiteral("开始检测: COM-3, 波特率 = 300"),
                QStringLiteral("收到: "),
                QStringLiteral("    ") + QString::fromStdString(GetHEXString(line->Replies()[0])),
                QStringLiteral("完成检测: COM-3, 波特率 = 300, 通讯正常"),
                QStringLiteral("检测完成!"),
            }));
  EXPECT_FALSE(window->oComm()->PortOpen());
  EXPECT_EQ(window->Timer1().Interval(), 300);
}

TEST_F(DetectionWindowTest, SelectsThePortByNameWhateverItsIndex) {
  Silent({1, 5});
  Module(9, 57600);
  Start();
  ASSERT_EQ(List("ComboPort")->count(), 3);  // COM1, COM5, COM9
  Detect();
  RunToEnd();
  EXPECT_EQ(List("ComboPort")->currentText(), "COM9");
  EXPECT_EQ(List("Combt")->currentText(), "57600");
  // Command1 leaves the module-rate list on its first entry.
  EXPECT_EQ(List("bt")->currentIndex(), 0);
}

TEST_F(DetectionWindowTest, PortNotInTheListSelectsNone) {
  Silent({1, 2});
  Start();
  List("ComboPort")->setCurrentIndex(1);
  // Plugged in after the list was taken.
  Module(4, 115200);
  Detect();
  RunToEnd();
  EXPECT_EQ(List("ComboPort")->currentIndex(), -1);
  EXPECT_EQ(List("Combt")->currentText(), "115200");
}

// The search from the menu, at the module's rate `GetParam()`.
class MenuSearchTest : public DetectionWindowTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SearchFromTheMenu() {
    monitorBefore = window->MonitorText();
    window->Actions().autoSearch->trigger();
  }
  // The frame that writes `value` to register `reg` of station 0, CRC
  // included.
  static std::string WriteFrame(uint16_t reg, uint16_t value) {
    return GetHEXString(
        WithCRC(*GetByteArrForHexString(RequestText(0, kWriteSingle, reg, value), " ")));
  }
};

TEST_P(MenuSearchTest, ShowsTheModulesOwnRateSoThatItsSetWritesWhatTheModuleHas) {
  const int32_t rate = GetParam();
  const int moduleCode = FindRate(rate)->moduleCode;
  Silent({1});
  Module(2, rate);
  Start();
  // What an earlier module or the operator left there.
  List("bt")->setCurrentText(rate == 4800 ? "2400" : "4800");
  Edit("fhGPRSaddr")->setText("12");
  SearchFromTheMenu();
  // While it scans, no rate is shown that the module might not have.
  EXPECT_EQ(List("bt")->currentIndex(), -1);
  EXPECT_EQ(Text("fhGPRSaddr"), " ");
  RunToEnd();
  ASSERT_EQ(List("ComboPort")->currentText(), "COM2");
  EXPECT_EQ(List("Combt")->currentText(), QString::number(rate));
  EXPECT_EQ(List("bt")->currentText(), QString::number(rate));
  EXPECT_EQ(List("bt")->currentIndex(), moduleCode);
  EXPECT_EQ(Text("fhGPRSaddr"), " ");
  EXPECT_TRUE(messages.shown.empty());

  // The operator opens the port found and presses 设置 of 波特率: the
  // module is told the rate it runs at, and keeps it after a restart.
  Click("cmdOpenPort");
  ASSERT_TRUE(window->oComm()->PortOpen());
  const size_t heard = line->Requests().size();
  Click("Command6");
  AwaitReply();
  ASSERT_EQ(line->Requests().size(), heard + 1);
  EXPECT_EQ(LastWritten(2), WriteFrame(kRegRate, uint16_t(moduleCode)));
  EXPECT_EQ(model.PendingLine().bitRate, rate);
  EXPECT_TRUE(messages.shown.empty());

  // 设置 of 站地址设置 with the emptied field is refused, and nothing is sent.
  const size_t writes = Com(2).writes.size();
  Click("Command21");
  AwaitReply();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::kWarning);
  EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("站地址设置: \" \" 不是数字")))
      << messages.shown[0].text.toStdString();
  EXPECT_EQ(Com(2).writes.size(), writes);
  EXPECT_EQ(model.PendingAddress(), model.ActiveAddress());
}

INSTANTIATE_TEST_SUITE_P(Rates, MenuSearchTest, ::testing::Values(300, 4800, 9600, 57600, 115200),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(DetectionWindowTest, MenuSearchThatFindsNothingLeavesNoRateToSet) {
  Silent({1});
  Start();
  List("bt")->setCurrentIndex(0);
  window->Actions().autoSearch->trigger();
  RunToEnd();
  EXPECT_EQ(List("bt")->currentIndex(), -1);
  List("ComboPort")->setCurrentText("COM1");
  Click("cmdOpenPort");
  ASSERT_TRUE(window->oComm()->PortOpen());
  const size_t writes = Com(1).writes.size();
  Click("Command6");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("请先选择\n"));
  EXPECT_EQ(Com(1).writes.size(), writes);
}

TEST_F(DetectionWindowTest, ReplyWithBadCrcLetsTheScanGoOn) {
  Module(1, 9600);
  model.faults().corruptCrc = true;
  Kv27Model good;
  ASSERT_TRUE(good.Configure(kv27::LineFormat{4800}, 1));
  SimulatedLine goodLine(library, 2, good, SimulatedLine::Options{20});
  Start();
  List("ComboPort")->setCurrentIndex(0);
  Detect();
  RunToEnd();
  EXPECT_EQ(line->Replies().size(), 1u);
  EXPECT_EQ(List("ComboPort")->currentText(), "COM2");
  EXPECT_EQ(List("Combt")->currentText(), "4800");
  const QStringList lines = Lines();
  // The bad frame is shown, and the scan went on with the next rate.
  const qsizetype bad = lines.indexOf(QStringLiteral("完成检测: COM-1, 波特率 = 9600, 通讯正常"));
  ASSERT_GE(bad, 2);
  EXPECT_EQ(lines[bad - 2], QStringLiteral("收到: "));
  EXPECT_EQ(lines[bad + 1], QStringLiteral("开始检测: COM-1, 波特率 = 19200"));
  EXPECT_EQ(lines.count(QStringLiteral("检测完成!")), 1);
  window.reset();  // before goodLine goes
}

// An adapter that is pulled out as soon as the probe has been written to it.
struct UnpluggedByTheProbe : LinePeer {
  void OnToolWrite(FakeSerialLibrary& lib, int port, const ByteFrame&, uint32_t) override {
    lib.SetHungUp(port, true);
  }
};

TEST_F(DetectionWindowTest, ALineLostDuringTheScanIsLoggedAndTheScanGoesOn) {
  UnpluggedByTheProbe unplugged;
  library.AddPort(1, "/dev/ttyUSB0").peer = &unplugged;
  Module(2, 9600);
  Start();
  Detect();
  const QString lost = QStringLiteral("串口已断开: COM1 (/dev/ttyUSB0)");
  ASSERT_TRUE(runtime.AdvanceUntil([&] { return Lines().contains(lost); }, 10000, 10));
  // The scan keeps the port and its buttons; nothing stops it to ask.
  EXPECT_FALSE(window->Controls().Command1->isEnabled());
  EXPECT_TRUE(messages.shown.empty());
  RunToEnd();
  EXPECT_EQ(List("ComboPort")->currentText(), "COM2");
  EXPECT_EQ(List("Combt")->currentText(), "9600");
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(Lines().count(lost), 1);
}

TEST_F(DetectionWindowTest, WindowHandlesEachTickOfTimer1BeforeTheDetector) {
  Silent({1});
  Start();
  // Connected after the window's handler, before the detector's (which is
  // connected at the click): on every tick the window has already stopped
  // the timer, and the detector, served last, re-arms it.
  int ticks = 0, stoppedBeforeUs = 0;
  QObject::connect(&window->Timer1(), &Timer::Tick, window.get(), [&] {
    ++ticks;
    stoppedBeforeUs += !window->Timer1().Enabled();
  });
  Detect();
  RunToEnd();
  EXPECT_GT(ticks, 20);
  EXPECT_EQ(stoppedBeforeUs, ticks);
  EXPECT_EQ(window->oComm()->PortOpen(), false);
  EXPECT_EQ(Lines().count(), 2 * (11 + 15) + 1);
}

TEST_F(DetectionWindowTest, DetectorGoesOnlyAfterItsTickAndTheWindowWorksOn) {
  Silent({1});
  Module(2, 9600);
  Start();
  Detect();
  QPointer<cAutoComm> detector = window->oAC();
  RunToEnd();
  EXPECT_EQ(window->oAC(), nullptr);
  EXPECT_FALSE(detector.isNull());  // its tick returned, it is still there
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(detector.isNull());

  // The operator opens the port found and reads the station address.
  ASSERT_EQ(List("ComboPort")->currentText(), "COM2");
  Click("cmdOpenPort");
  ASSERT_TRUE(window->oComm()->PortOpen());
  Edit("Slaveaddr")->setText("7");
  Click("Command20");
  runtime.Advance(1000);
  EXPECT_EQ(Text("fhGPRSaddr"), "7");

  // And a second detection runs like the first, once the port is closed.
  Click("cmdClosePort");
  Detect();
  RunToEnd();
  EXPECT_EQ(List("ComboPort")->currentText(), "COM2");
  EXPECT_EQ(Lines().count(QStringLiteral("检测完成!")), 1);
}

TEST_F(DetectionWindowTest, ClosingTheWindowDuringAScan) {
  Silent({1});
  Module(2, 9600);
  Start();
  Detect();
  runtime.Advance(1000);
  ASSERT_NE(window->oAC(), nullptr);
  window->close();
  runtime.Advance(20000);
  EXPECT_FALSE(Com(1).open);
  EXPECT_FALSE(Com(2).open);
}

}  // namespace
