// The lending of the port on its own, without the window: the port panel and
// the monitor box over the layout's controls, a port object on the fake
// serial library, and in place of the window three answers it scripts (the
// station address, whether a search runs, the loss of the line).
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include "master/ModuleClient.h"
#include "sim/Kv27Model.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/SimulatedLine.h"
#include "testing/VirtualRuntime.h"
#include "ui/MainWindowLayout.h"
#include "ui/MonitorBox.h"
#include "ui/OperatorMessages.h"
#include "ui/PortLending.h"
#include "ui/PortPanel.h"

using namespace kv27;

namespace {

// Members are initialised in the order they are declared, and the later ones refer to the earlier:
// runtime before library, area before controls, comm before panel. Lending refers to nearly all of
// them, so it stands last and is destroyed first.
class PortLendingTest : public ::testing::Test {
 protected:
  // Puts the simulated module on port 1, gives the port object its poll timer and hands it to the
  // panel, which leaves a port that is ready but closed.
  PortLendingTest() {
    library.AddPort(1, "/dev/ttyUSB0");
    line = std::make_unique<SimulatedLine>(library, 1, model);
    comm.InitObject(*poll);
    panel.Attach(&comm);
  }
  // Detached while everything lending works on is still alive.
  ~PortLendingTest() override { lending.Detach(); }

  // The answers the window would give.
  std::optional<uint8_t> address = 1;
  bool searching = false;
  int addressAsked = 0;
  // One entry for each time the loss is told, holding whether the port was open at that moment; so
  // it records the order of events as well as their number.
  std::vector<bool> portOpenWhenLost;

  VirtualRuntime runtime;
  FakeSerialLibrary library{static_cast<Runtime&>(runtime)};
  Kv27Model model;
  std::unique_ptr<SimulatedLine> line;
  RecordingMessages messages;
  QTemporaryDir dir;
  QSettings settings{dir.filePath(QStringLiteral("kv27.conf")), QSettings::IniFormat};
  QWidget area;
  // Built in the initialiser, because monitor, panel and lending below take references to the
  // controls.
  WindowControls controls = [this] {
    BuildMainWindowControls(area);
    return RequireWindowControls(area);
  }();
  MonitorBox monitor{*controls.txtMonitor};
  std::unique_ptr<Timer> poll = runtime.CreateTimer();
  cComm comm{library, runtime};
  PortPanel panel{controls, library, settings, messages, monitor};
  PortLending lending{library,
                      runtime,
                      messages,
                      settings,
                      controls,
                      panel,
                      monitor,
                      *poll,
                      PortLending::Window{[this] {
                                            // Counted, so a test can tell a refusal made before
                                            // the address was asked from one made because of it.
                                            ++addressAsked;
                                            return address;
                                          },
                                          [this] { return searching; },
                                          [this] { portOpenWhenLost.push_back(comm.PortOpen()); }}};
};

// What stands in the way of a request, and what the refusal should say. An empty text with a null
// session is a refusal that lending leaves without a message of its own.
struct RefusalCase {
  const char* name;
  bool open;
  bool searching;
  bool secondTool;
  bool badAddress;
  const char* said;  // the one message, or empty
  int addressAsked;  // by the last request
};

TEST_F(PortLendingTest, RefusalsComeInTheirOrderAndTheAddressIsAskedLast) {
  // The refused rows carry later obstacles too: the closed port also has a search running and a
  // bad address. Only the first in order may be told, and the address is not asked until the
  // others are out of the way.
  const RefusalCase cases[] = {
      {"closed", false, true, false, true, "串口未打开!", 0},
      {"searching", true, true, false, true, "正在自动查找, 请等它结束", 0},
      {"second tool", true, false, true, true, "另一个工具正在使用串口", 0},
      {"bad address", true, false, false, true, "", 1},
      {"lent", true, false, false, false, "", 1},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    comm.CloseComm();
    if (c.open) {
      ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::OpenResult::kOpened);
    }
    searching = c.searching;
    // Valid while the first tool borrows the port, since that request needs an address too. It is
    // spoilt only afterwards.
    address = uint8_t(1);
    std::unique_ptr<ToolSession> first;
    if (c.secondTool) first = lending.BeginToolWork();
    if (c.badAddress) address.reset();
    // Cleared after the first tool has its session, so that only the last request is counted.
    messages.shown.clear();
    addressAsked = 0;

    const std::unique_ptr<ToolSession> session = lending.BeginToolWork();
    EXPECT_EQ(session != nullptr, !c.badAddress && !c.searching && !c.secondTool && c.open);
    std::vector<QString> said;
    for (const OperatorMessage& m : messages.shown) said.push_back(m.text);
    EXPECT_EQ(said,
              c.said[0] ? std::vector<QString>{QString::fromUtf8(c.said)} : std::vector<QString>{});
    EXPECT_EQ(addressAsked, c.addressAsked);
  }
}

TEST_F(PortLendingTest, ALineLostInASessionClosesThePortBeforeTheWindowIsTold) {
  ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::OpenResult::kOpened);
  auto session = lending.BeginToolWork();
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(lending.ToolWorking());
  // The port's own polling rests while a tool has the line.
  EXPECT_FALSE(poll->Enabled());
  library.SetHungUp(1, true);
  bool done = false;
  session->client().Read({*ParseSettingKey("reading.ch1")},
                         [&](std::vector<SettingReading>) { done = true; });
  // The read still has to call back on a dead line; otherwise a tool would wait for ever. The
  // 10000 ms are virtual time.
  ASSERT_TRUE(runtime.AdvanceUntil([&] { return done; }, 10000));
  // Told exactly once, with the port already closed.
  EXPECT_EQ(portOpenWhenLost, std::vector<bool>{false});
  // The port panel waits until the tool lets the port go.
  EXPECT_FALSE(controls.cmdOpenPort->isEnabled());
  session.reset();
  EXPECT_FALSE(lending.ToolWorking());
  EXPECT_TRUE(controls.cmdOpenPort->isEnabled());
  EXPECT_FALSE(poll->Enabled()) << "no poll on a closed port";
}

}  // namespace
