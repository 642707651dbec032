// The window lending its port to a tool: the session's master on the open
// port at the window's line settings, the buttons and the poll that wait
// while it lives and come back as they were, the tool's frames in the
// monitor box, and the refusals (no port, a bad 地址, a second tool).
#include <QAction>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include "master/ModuleClient.h"
#include "tests/support/WindowFixture.h"

namespace {

// Every read and write button of the window, by name.
std::vector<const char*> RequestButtons() {
  std::vector<const char*> names;
  for (const kv27::ReadRequest& r : kv27::ReadRequests()) names.push_back(r.button.data());
  for (const kv27::WriteRequest& w : kv27::WriteRequests()) names.push_back(w.button.data());
  return names;
}

}  // namespace

class ToolHostTest : public WindowTest {
 protected:
  // Reads `key` through the session and waits for the result.
  std::vector<kv27::SettingReading> ReadThrough(kv27::ToolSession& session,
                                                std::vector<const char*> keys) {
    std::vector<kv27::SettingRef> refs;
    for (const char* k : keys) refs.push_back(*kv27::ParseSettingKey(k));
    std::optional<std::vector<kv27::SettingReading>> got;
    session.client().Read(refs, [&](std::vector<kv27::SettingReading> r) { got = std::move(r); });
    EXPECT_TRUE(runtime.AdvanceUntil([&] { return got.has_value(); }, 10000));
    return got.value_or(std::vector<kv27::SettingReading>{});
  }
  bool Enabled(const char* name) const { return Named(name)->isEnabled(); }
};

TEST_F(ToolHostTest, NoPortOpenSaysSoAndGivesNothing) {
  AddPorts({1});
  Start();
  EXPECT_FALSE(window->Tools().ToolPortOpen());
  EXPECT_EQ(window->Tools().BeginToolWork(), nullptr);
  EXPECT_EQ(messages.Texts(), (std::vector<QString>{"串口未打开!"}));
  EXPECT_FALSE(window->ToolWorking());
}

TEST_F(ToolHostTest, ButtonsAndPollWaitWhileAToolWorksAndComeBackAsTheyWere) {
  StartOpen();
  // One button the operator cannot use before the tool starts stays so after.
  window->Controls().Command8->setEnabled(false);
  ASSERT_TRUE(window->timerPCComm().Enabled());
  const size_t pollsBefore = size_t(Com(1).reads);

  auto session = window->Tools().BeginToolWork();
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(messages.Texts().empty());
  EXPECT_TRUE(window->ToolWorking());
  for (const char* name : RequestButtons()) EXPECT_FALSE(Enabled(name)) << name;
  for (const char* name : {"cmdClosePort", "cmdOpenPort", "Command1", "ComboPort"}) {
    EXPECT_FALSE(Enabled(name)) << name;
  }
  EXPECT_FALSE(window->Actions().autoSearch->isEnabled());
  EXPECT_FALSE(window->timerPCComm().Enabled());

  // The master alone reads the port: an idle second passes without a poll.
  runtime.Advance(1000);
  EXPECT_EQ(size_t(Com(1).reads), pollsBefore);
  const auto readings = ReadThrough(*session, {"reading.ch1"});
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_TRUE(readings[0].ok()) << readings[0].result.problem;

  session.reset();
  EXPECT_FALSE(window->ToolWorking());
  for (const char* name : RequestButtons()) {
    EXPECT_EQ(Enabled(name), std::string_view(name) != "Command8") << name;
  }
  EXPECT_TRUE(Enabled("cmdClosePort"));
  EXPECT_FALSE(Enabled("cmdOpenPort"));
  EXPECT_FALSE(Enabled("Command1"));  // as with any open port
  EXPECT_TRUE(window->timerPCComm().Enabled());
  // The window's own requests work again.
  Click("Command23");
  Click("Command29");
  AwaitReply();
  EXPECT_FALSE(Text("random_ID").trimmed().isEmpty());
}

TEST_F(ToolHostTest, SessionSpeaksAtTheWindowsLineSettingsAndStationAddress) {
  struct Case {
    const char* rate;
    int stopIndex, parityIndex;
    kv27::LineFormat line;
  } cases[] = {
      {"9600", 0, 0, {9600, kv27::StopBits::kOne, kv27::Parity::kNone}},
      {"19200", 1, 2, {19200, kv27::StopBits::kTwo, kv27::Parity::kEven}},
      {"1200", 0, 1, {1200, kv27::StopBits::kOne, kv27::Parity::kOdd}},
  };
  AddPorts({1});
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    List("ComboPort")->setCurrentIndex(0);
    List("Combt")->setCurrentText(c.rate);
    List("StopBit")->setCurrentIndex(c.stopIndex);
    List("Parity")->setCurrentIndex(c.parityIndex);
    Edit("Slaveaddr")->setText("7");
    Click("cmdOpenPort");
    ASSERT_TRUE(window->oComm()->PortOpen());
    auto session = window->Tools().BeginToolWork();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->line() == c.line);
    EXPECT_TRUE(session->master().line() == c.line);
    EXPECT_EQ(session->master().port(), 1);
    EXPECT_EQ(session->client().address(), 7);
    EXPECT_EQ(session->portName(), "COM1 (/dev/ttyUSB0)");
    session.reset();
    Click("cmdClosePort");
  }
}

TEST_F(ToolHostTest, RefusesABadAddressASecondToolAndARunningSearch) {
  StartOpen();
  Edit("Slaveaddr")->setText("300");
  EXPECT_EQ(window->Tools().BeginToolWork(), nullptr);
  ASSERT_EQ(messages.Texts().size(), 1u);
  EXPECT_TRUE(messages.Texts()[0].contains("地址")) << messages.Texts()[0].toStdString();
  EXPECT_FALSE(window->ToolWorking());
  EXPECT_TRUE(Enabled("cmdClosePort"));

  messages.Clear();
  Edit("Slaveaddr")->setText("1");
  auto first = window->Tools().BeginToolWork();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(window->Tools().BeginToolWork(), nullptr);
  EXPECT_EQ(messages.Texts(), (std::vector<QString>{"另一个工具正在使用串口"}));
  first.reset();

  // While the search owns the port object there is no port to lend.
  Click("cmdClosePort");
  messages.Clear();
  window->Actions().autoSearch->trigger();
  ASSERT_TRUE(runtime.AdvanceUntil([&] { return window->oComm()->PortOpen(); }, 10000));
  EXPECT_EQ(window->Tools().BeginToolWork(), nullptr);
  EXPECT_EQ(messages.Texts(), (std::vector<QString>{"正在自动查找, 请等它结束"}));
}

TEST_F(ToolHostTest, ToolFramesAreLoggedLikeTheWindowsOwnWithTimestamps) {
  StartOpen();
  window->SetWallClock([this] { return QTime(9, 0).addMSecs(int(runtime.now())); });
  window->Actions().timestamps->setChecked(true);
  Click("Command23");
  auto session = window->Tools().BeginToolWork();
  ASSERT_NE(session, nullptr);
  // Stale bytes on the line before the request are dropped, and said so.
  library.Deliver(1, {0xAA, 0x55}, runtime.clock().GetTickCount());
  runtime.Advance(5);
  const auto readings = ReadThrough(*session, {"hardware-id"});
  ASSERT_TRUE(readings.at(0).ok());
  const std::string request = LastHeard(), reply = LastReply();
  ASSERT_FALSE(request.empty());
  // CLR leaves one blank, which the first logged line follows.
  const QStringList lines = window->MonitorText().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 6) << window->MonitorText().toStdString();
  EXPECT_TRUE(lines[0].endsWith("多余数据 (已丢弃): ")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "AA 55");
  EXPECT_TRUE(lines[2].endsWith("发送: ")) << lines[2].toStdString();
  EXPECT_EQ(lines[3].toStdString(), request);
  EXPECT_TRUE(lines[4].endsWith("接收: ")) << lines[4].toStdString();
  EXPECT_EQ(lines[5].toStdString(), reply);
  for (int i : {0, 2, 4}) {
    EXPECT_TRUE(QRegularExpression("^ ?09:00:\\d\\d\\.\\d\\d\\d ").match(lines[i]).hasMatch())
        << lines[i].toStdString();
  }
}

TEST_F(ToolHostTest, ExceptionsAndBadRepliesOfAToolAreLoggedWithWhatWasWrong) {
  StartOpen();
  Click("Command23");
  auto session = window->Tools().BeginToolWork();
  ASSERT_NE(session, nullptr);
  // A register the module does not have: exception 02.
  std::optional<kv27::MasterResult> got;
  session->master().Submit(kv27::MasterRequest::Read(1, kv27::Function::kReadHolding, 0x7000),
                           [&](const kv27::MasterResult& r) { got = r; });
  ASSERT_TRUE(runtime.AdvanceUntil([&] { return got.has_value(); }, 5000));
  ASSERT_EQ(got->outcome, kv27::MasterOutcome::kException);
  EXPECT_TRUE(window->MonitorText().endsWith("异常应答: 功能码 83, 异常码 02\n"))
      << window->MonitorText().toStdString();

  model.faults().corruptCrc = true;
  got.reset();
  session->master().Submit(kv27::MasterRequest::Read(1, kv27::Function::kReadHolding, 0x0021),
                           [&](const kv27::MasterResult& r) { got = r; });
  ASSERT_TRUE(runtime.AdvanceUntil([&] { return got.has_value(); }, 5000));
  ASSERT_EQ(got->outcome, kv27::MasterOutcome::kCrcError);
  EXPECT_TRUE(window->MonitorText().endsWith("CRC 校验错误\n"))
      << window->MonitorText().toStdString();
}

TEST_F(ToolHostTest, LineLostDuringASessionClosesThePortAsTheWindowDoes) {
  StartOpen();
  auto session = window->Tools().BeginToolWork();
  ASSERT_NE(session, nullptr);
  library.SetHungUp(1, true);
  const auto readings = ReadThrough(*session, {"reading.ch1"});
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].result.outcome, kv27::MasterOutcome::kLineError);
  EXPECT_FALSE(window->oComm()->PortOpen());
  EXPECT_FALSE(Com(1).open);
  EXPECT_EQ(messages.Texts(), (std::vector<QString>{"串口已断开: COM1 (/dev/ttyUSB0)"}));
  EXPECT_TRUE(window->MonitorText().endsWith("串口已断开: COM1 (/dev/ttyUSB0)\n"));
  // The port stays as it is until the tool has let it go.
  EXPECT_FALSE(Enabled("cmdOpenPort"));

  session.reset();
  EXPECT_TRUE(Enabled("cmdOpenPort"));
  EXPECT_TRUE(Enabled("ComboPort"));
  EXPECT_FALSE(Enabled("cmdClosePort"));
  EXPECT_TRUE(Enabled("Command1"));
  for (const char* name : RequestButtons()) EXPECT_TRUE(Enabled(name)) << name;

  // Once the adapter is back the operator opens the port again.
  library.SetHungUp(1, false);
  Click("cmdOpenPort");
  EXPECT_TRUE(window->oComm()->PortOpen());
  EXPECT_TRUE(window->timerPCComm().Enabled());
}

TEST_F(ToolHostTest, ClosingTheWindowEndsTheSessionItLent) {
  StartOpen();
  auto session = window->Tools().BeginToolWork();
  ASSERT_NE(session, nullptr);
  window->close();
  EXPECT_FALSE(window->ToolWorking());
  EXPECT_FALSE(Com(1).open);
  // The session outlives the window's port and speaks to nobody.
  window.reset();
  session.reset();
}
