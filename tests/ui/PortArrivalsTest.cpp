// The port list follows the system's word on ports that come and go: an
// arrival is listed at once while the port is closed, the loss of the open
// port is told as ever, and the lost port is offered again when it is back.
#include <QCoreApplication>
#include <QStringList>

#include "testing/FakePortArrivals.h"
#include "tests/support/WindowFixture.h"

using namespace kv27;

class PortArrivalsTest : public WindowTest {
 protected:
  FakePortArrivals arrivals;

  void StartWatched() {
    window = std::make_unique<frmMain>(library, runtime, messages, *settings);
    window->SetPortArrivals(&arrivals);
    window->show();
  }
  // A device plugged in, and the system's word of it.
  void PlugIn(int port) {
    AddPorts({port});
    arrivals.Arrive(Com(port).path);
  }
  QStringList Entries() {
    QStringList entries;
    for (int i = 0; i < List("ComboPort")->count(); ++i) entries << List("ComboPort")->itemText(i);
    return entries;
  }
  QString Selected() { return List("ComboPort")->currentText(); }
  void Open(const char* entry) {
    List("ComboPort")->setCurrentText(QString::fromLatin1(entry));
    Click("cmdOpenPort");
    ASSERT_TRUE(window->oComm()->PortOpen());
  }
  // COM1 and COM3 present, COM3 open; its adapter is pulled, the system
  // says so (before the port's next poll) when `told`, and the poll finds
  // the line gone.
  void LoseOpenCom3(bool told) {
    AddPorts({1, 3});
    StartWatched();
    Open("COM3");
    library.SetHungUp(3, true);
    if (told) arrivals.Remove("/dev/ttyUSB2");
    EXPECT_EQ(Entries(), (QStringList{"COM1", "COM3"}));
    runtime.Advance(cComm::kPollIntervalMs * 2);
    ASSERT_FALSE(window->oComm()->PortOpen());
    RunPosted();
  }
  // Plugged in again under the same device, and the system says so.
  void BringBackCom3() {
    library.SetHungUp(3, false);
    arrivals.Arrive("/dev/ttyUSB2");
  }
  // What the window left for its event loop (a list that waited).
  static void RunPosted() { QCoreApplication::processEvents(); }
};

TEST_F(PortArrivalsTest, APortThatComesWhileThePortIsClosedIsListedAtOnce) {
  AddPorts({1});
  StartWatched();
  List("ComboPort")->setCurrentIndex(0);
  PlugIn(3);
  EXPECT_EQ(Entries(), (QStringList{"COM1", "COM3"}));
  EXPECT_EQ(Selected(), "COM1");
  EXPECT_TRUE(window->MonitorText().contains("串口列表: COM1, COM3"));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(List("ComboPort")->itemData(1, Qt::ToolTipRole).toString(), "/dev/ttyUSB2");
}

TEST_F(PortArrivalsTest, TheLastPortGoneIsSaidInTheMonitorWithoutABox) {
  AddPorts({1});
  StartWatched();
  library.RemovePort(1);
  arrivals.Remove("/dev/ttyUSB0");
  EXPECT_TRUE(Entries().isEmpty());
  EXPECT_TRUE(window->MonitorText().endsWith("未发现串口!\n"));
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PortArrivalsTest, WithoutTheSystemsWordTheListChangesOnlyWhenRefreshed) {
  AddPorts({1});
  arrivals.SetWatching(false);
  StartWatched();
  PlugIn(3);
  EXPECT_EQ(Entries(), QStringList{"COM1"});
  window->Actions().refreshPorts->trigger();
  EXPECT_EQ(Entries(), (QStringList{"COM1", "COM3"}));
}

TEST_F(PortArrivalsTest, TheOpenPortLostIsSaidAndOfferedAgainWhenItComesBack) {
  LoseOpenCom3(true);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "串口已断开: COM3 (/dev/ttyUSB2)");
  EXPECT_TRUE(window->MonitorText().contains("串口已断开: COM3 (/dev/ttyUSB2)\n串口列表: COM1\n"));
  EXPECT_EQ(Entries(), QStringList{"COM1"});
  EXPECT_EQ(Selected(), "");
  EXPECT_EQ(window->Controls().ComboPort->isEnabled(), true);

  // Back under its own device: offered, selected, ready to open.
  BringBackCom3();
  EXPECT_EQ(Entries(), (QStringList{"COM1", "COM3"}));
  EXPECT_EQ(Selected(), "COM3");
  Click("cmdOpenPort");
  EXPECT_TRUE(window->oComm()->PortOpen());
  EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_F(PortArrivalsTest, ThePortLostBeforeTheSystemsWordLeavesTheListWhenItComes) {
  LoseOpenCom3(false);
  // Nothing said yet: the list stays as it was.
  EXPECT_EQ(Entries(), (QStringList{"COM1", "COM3"}));
  arrivals.Remove("/dev/ttyUSB2");
  EXPECT_EQ(Entries(), QStringList{"COM1"});
  BringBackCom3();
  EXPECT_EQ(Selected(), "COM3");
}

TEST_F(PortArrivalsTest, APortThatComesWhileAPortIsOpenIsListedOnceItIsClosed) {
  AddPorts({1});
  StartWatched();
  Open("COM1");
  library.ClearCalls();
  PlugIn(3);
  RunPosted();
  EXPECT_EQ(Entries(), QStringList{"COM1"});
  // No port was probed beside the open one.
  EXPECT_EQ(library.CountCalls("sio_open"), 0);
  Click("cmdClosePort");
  RunPosted();
  EXPECT_EQ(Entries(), (QStringList{"COM1", "COM3"}));
  EXPECT_EQ(Selected(), "COM1");
}

TEST_F(PortArrivalsTest, TheOperatorsOwnPickEndsTheWaitForALostPort) {
  LoseOpenCom3(true);
  ASSERT_EQ(window->Controls().ComboPort->count(), 1);
  // The operator picks COM1 from the list.
  QTest::keyClick(List("ComboPort"), Qt::Key_Down);
  ASSERT_EQ(Selected(), "COM1");
  BringBackCom3();
  EXPECT_EQ(Selected(), "COM1");
}

TEST_F(PortArrivalsTest, APortThatComesDuringASearchIsListedWhenTheSearchIsDone) {
  AddPorts({1});
  StartWatched();
  window->Actions().autoSearch->trigger();
  ASSERT_FALSE(window->Controls().Command1->isEnabled());
  PlugIn(3);
  RunPosted();
  EXPECT_EQ(Entries(), QStringList{"COM1"});
  // The search finds the module on COM1 and ends.
  for (int ms = 0; ms < 600000 && !window->Controls().Command1->isEnabled(); ms += 100) {
    runtime.Advance(100);
  }
  ASSERT_TRUE(window->Controls().Command1->isEnabled());
  RunPosted();
  EXPECT_EQ(Entries(), (QStringList{"COM1", "COM3"}));
  EXPECT_EQ(Selected(), "COM1");
}
