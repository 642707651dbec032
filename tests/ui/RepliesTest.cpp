// Replies: taken one reply delay after the end of the frame, checked, shown in
// the field of the request, logged. The simulated module answers the readings
// it has; the scripted stand-in gives the raw values and broken frames of the
// decoder's edge cases.
#include <QSignalSpy>

#include "device/RegisterMap.h"
#include "testing/Frames.h"
#include "tests/support/WindowFixture.h"

using namespace kv27;

namespace {

// One reading: the button and channel that ask, the register and raw value that answer, and the
// text that should appear.
struct DecodeCase {
  const char* button;
  int channel;
  int inputType;     // IN_Type selection when the reply is decoded
  uint8_t function;  // register the module answers from
  uint16_t address;
  uint16_t value;
  const char* target;  // text field, or "MAV" for the caption
  const char* shown;
};

}  // namespace

// Runs the window against a scripted module that answers from registers set by the test. That
// allows raw values at the edges of the decoder, and whole frames that are broken on purpose.
class RepliesTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    StartOpen();
    UseScriptedModule();
    Edit("Slaveaddr")->setText("1");
  }
  // MAV is a caption, not a text field, and is read another way. The string_view makes this a
  // comparison of text; two const char pointers would compare addresses.
  QString Shown(const char* target) {
    return std::string_view(target) == "MAV" ? Caption("MAV") : Text(target);
  }
  // A reply that arrives from the module whatever was asked.
  void ReplyWith(const ByteFrame& frame) { scripted.nextReply = frame; }
};

TEST_F(RepliesTest, EveryReadingShownAfterItsReply) {
  // Scaled readings are signed tenths: 0xFF9C is -100 and reads -10. Fullset is signed but whole,
  // so 0xFFFB is -5, while random_ID is unsigned. The address reading takes the low byte alone:
  // 0x012C gives 0x2C, 44. CH2 is read from the register after CH1's, and the 16-bit captions stay
  // "---" when the selected type has no formula.
  const DecodeCase cases[] = {
      {"Command8", 0, -1, 3, 0x00A0, 4095, "CH_data", "4095"},
      {"Command8", 1, -1, 3, 0x00A1, 17, "CH_data", "17"},
      {"Command9", 0, -1, 3, 0x0028, 0x00FD, "Conversion_data", "25.3"},
      {"Command9", 1, -1, 3, 0x0029, 0xFF9C, "Conversion_data", "-10"},
      {"Command9", 0, -1, 3, 0x0028, 0xF800, "Conversion_data", "错误"},
      {"Command10", 0, -1, 3, 0x003C, 0x01F4, "Conversion_H", "50"},
      {"Command10", 1, -1, 3, 0x003D, 0x0005, "Conversion_H", "0.5"},
      {"Command12", 0, -1, 3, 0x0050, 0xFFF6, "Conversion_L", "-1"},
      {"Command12", 1, -1, 3, 0x0051, 0x0078, "Conversion_L", "12"},
      {"Command2", 0, -1, 3, 0x012C, 0x00FB, "Fullset", "251"},
      {"Command2", 1, -1, 3, 0x012D, 0xFFFB, "Fullset", "-5"},
      {"Command29", 0, -1, 3, 0x0021, 0xBEEF, "random_ID", "48879"},
      {"Command20", 0, -1, 3, 0x001E, 0x012C, "fhGPRSaddr", "44"},
      {"Command37", 0, -1, 3, 0x0020, 0x00FD, "device_Temp", "25.3"},
      {"Command37", 0, -1, 3, 0x0020, 0xFF38, "device_Temp", "-20"},
      {"Command32", 0, -1, 3, 0x0000, 49152, "CH_data16Bit", "49152"},
      {"Command32", 1, 2, 3, 0x0001, 49152, "MAV", "5.000V"},
      {"Command32", 0, 2, 3, 0x0000, 0, "MAV", "-10.000V"},
      {"Command32", 0, 2, 3, 0x0000, 33792, "MAV", "0.313V"},
      {"Command39", 0, -1, 4, 0x0000, 1234, "CH_data16BitX2", "1234"},
      {"Command39", 0, -1, 4, 0x0000, 1234, "MAV", "---"},
      {"Command39", 1, 3, 4, 0x0001, 0, "MAV", "2.000V"},
      {"Command40", 0, 7, 3, 0x0190, 32000, "CH_data16BitSU", "32000"},
      {"Command40", 0, 7, 3, 0x0190, 32000, "MAV", "12.000Ma"},
      {"Command40", 1, 7, 3, 0x0191, 65520, "MAV", "开路"},
      {"Command40", 0, 7, 3, 0x0190, 65000, "MAV", "短路错误"},
      {"Command40", 0, 6, 3, 0x0190, 65520, "MAV", "开路"},
      {"Command40", 0, 6, 3, 0x0190, 64501, "MAV", "短路错误"},
      {"Command40", 0, 6, 3, 0x0190, 64500, "MAV", "20.156Ma"},
      {"Command40", 0, 4, 3, 0x0190, 64500, "MAV", "---"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " CH" + std::to_string(c.channel + 1) + " " +
                 std::to_string(c.value));
    // The registers are set before the click, so the answer to this request already has the value.
    scripted.Set(c.function, c.address, c.value);
    List("CHx")->setCurrentIndex(c.channel);
    List("IN_Type")->setCurrentIndex(c.inputType);
    Click(c.button);
    AwaitReply();
    EXPECT_EQ(Shown(c.target), QString::fromUtf8(c.shown));
    // The frame has to be the last thing in the log: a reading shown as 错误 or 开路 is still a sound
    // reply and adds no line of its own.
    EXPECT_TRUE(window->MonitorText().endsWith(
        QStringLiteral("接收: \n") + QString::fromStdString(GetHEXString(window->RecvBuf())) +
        "\n"));
  }
}

TEST_F(RepliesTest, ListReadingsSelectTheirEntry) {
  // The entry selected before the click is chosen to differ from the one expected, except where
  // the value has no entry and the old selection should stay.
  const struct {
    const char* button;
    uint16_t address;
    uint16_t value;
    // The list that takes the value as its index.
    const char* list;
    int before;
    int after;
  } cases[] = {
      {"Command30", 0x00C8, 7, "IN_Type", 2, 7},
      {"Command30", 0x00C8, 8, "IN_Type", 2, 2},  // beyond the list: kept
      {"Command7", 0x001F, 11, "bt", 3, 11},
      {"Command7", 0x001F, 8, "bt", 3, 5},   // 43000 runs the rate guard
      {"Command7", 0x001F, 9, "bt", 3, 5},   // 56000 too
      {"Command7", 0x001F, 12, "bt", 3, 3},  // one past the last rate: kept
      {"Command65", 0x0008, 2, "usart_stop", 1, 2},
      {"Command65", 0x0008, 3, "usart_stop", 1, -1},  // stays cleared by the button
      {"Command55", 0x0009, 1, "usart_PS", 0, 1},
      {"Command55", 0x0009, 0x0102, "usart_PS", 0, 2},  // byte 4 alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + std::to_string(c.value));
    scripted.Set(3, c.address, c.value);
    // Set before the click, because a button may clear the list itself, as the row ending in -1
    // shows.
    List(c.list)->setCurrentIndex(c.before);
    Click(c.button);
    AwaitReply();
    EXPECT_EQ(List(c.list)->currentIndex(), c.after);
  }
}

TEST_F(RepliesTest, TakenOneReplyDelayAfterTheFrameEnds) {
  scripted.Set(3, 0x0020, 0x00FD);
  std::optional<uint64_t> frameEnd;
  // OnComm marks the end of the frame here; the reply delay is measured from it.
  QObject::connect(window->oComm(), &cComm::OnComm, window.get(),
                   [&] { frameEnd = runtime.now(); });
  Click("Command37");
  ASSERT_TRUE(runtime.AdvanceUntil([&] { return frameEnd.has_value(); }, 1000));
  EXPECT_TRUE(window->Timer1().Enabled());
  // The delay is 300 ms: still blank at 299, shown at 300.
  runtime.Advance(299);
  // The click blanks the field to a single space, not to an empty string, so this is what "nothing
  // shown yet" looks like throughout these tests.
  EXPECT_EQ(Text("device_Temp"), " ");
  runtime.Advance(1);
  EXPECT_EQ(Text("device_Temp"), "25.3");
  EXPECT_FALSE(window->Timer1().Enabled());
  // The value before scaling: 0x00FD is 253, and the field shows a tenth of it.
  EXPECT_EQ(window->DecodedValue(), 253.0f);
}

TEST_F(RepliesTest, ExceptionReplyIsLoggedWithItsCodeAndShowsNothing) {
  ReplyWith({0x01, 0x83, 0x02, 0xC0, 0xF1});
  // An old value, so that the blank below proves the click cleared it and the exception put
  // nothing in its place.
  Edit("Conversion_data")->setText("7");
  Click("Command9");
  AwaitReply();
  EXPECT_EQ(Text("Conversion_data"), " ");
  EXPECT_TRUE(window->MonitorText().endsWith(
      QStringLiteral("接收: \n01 83 02 C0 F1\n异常应答: 功能码 83, 异常码 02\n")));

  // To a write, and under the 16-bit reading with its caption.
  ReplyWith(WithCRC({0x01, 0x86, 0x03}));
  Click("Command38");
  AwaitReply();
  EXPECT_TRUE(window->MonitorText().endsWith(QStringLiteral("异常应答: 功能码 86, 异常码 03\n")));
  // Type 7 has a caption formula, so "---" below comes from the exception and not from a missing
  // input type.
  List("IN_Type")->setCurrentIndex(7);
  ReplyWith(WithCRC({0x01, 0x83, 0x0B}));
  Click("Command40");
  AwaitReply();
  EXPECT_EQ(Caption("MAV"), "---");
  EXPECT_EQ(Text("CH_data16BitSU"), " ");
  EXPECT_TRUE(window->MonitorText().endsWith(QStringLiteral("异常应答: 功能码 83, 异常码 0B\n")));
}

TEST_F(RepliesTest, BadCrcAndRunsTooShortAreDroppedSilently) {
  const QString before = window->MonitorText();
  // Well formed up to its checksum: if the CRC were not checked, 0x00FD would show as 25.3.
  ReplyWith({0x01, 0x03, 0x02, 0x00, 0xFD, 0x00, 0x00});
  Click("Command9");
  AwaitReply();
  ReplyWith({0x01});
  Click("Command9");
  AwaitReply();
  EXPECT_EQ(Text("Conversion_data"), " ");
  // Only the receive entries are counted, since the two requests are logged as sent and the
  // monitor text grows all the same.
  EXPECT_EQ(window->MonitorText().count(QStringLiteral("接收")),
            before.count(QStringLiteral("接收")));
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(RepliesTest, FrameTooShortForAValueIsLoggedOnly) {
  List("IN_Type")->setCurrentIndex(7);
  // Four bytes with a good CRC but no data. It passes the check and is logged, yet has no value to
  // decode.
  ReplyWith(WithCRC({0x01, 0x03}));
  Click("Command40");
  AwaitReply();
  EXPECT_EQ(Text("CH_data16BitSU"), " ");
  EXPECT_EQ(Caption("MAV"), "---");
  EXPECT_TRUE(window->MonitorText().endsWith(
      QStringLiteral("接收: \n") + QString::fromStdString(GetHEXString(WithCRC({0x01, 0x03}))) +
      "\n"));
}

TEST_F(RepliesTest, ALaterFrameUnderTheSameCodeIsDecodedAgain) {
  scripted.Set(3, 0x0020, 100);
  Click("Command37");
  AwaitReply();
  EXPECT_EQ(Text("device_Temp"), "10");
  // Sent by the module unasked: no button is clicked in between, so the code of the last request
  // still says where the value belongs. 0x00C8 is 200, shown as 20.
  library.Deliver(1, OneRegisterReply(0x01, 0x03, 0x00C8), runtime.clock().GetTickCount() + 10,
                  1.04);
  AwaitReply();
  EXPECT_EQ(Text("device_Temp"), "20");
  // Taking a reply does not clear the pending code; 18 is the one Command37 sets.
  EXPECT_EQ(window->PendingCmd(), 18);
}

TEST_F(RepliesTest, SecondButtonBeforeTheReplyDecodesUnderTheSecondCode) {
  scripted.Set(3, 0x0028, 0x00FD);
  bool frameEnded = false;
  QObject::connect(window->oComm(), &cComm::OnComm, window.get(), [&] { frameEnded = true; });
  Click("Command9");
  ASSERT_TRUE(runtime.AdvanceUntil([&] { return frameEnded; }, 1000));
  // The reply to the first button is in, not yet taken, when the second goes.
  scripted.answers = false;
  // The module keeps silent from here on, so the one frame that gets decoded is the answer to
  // Command9.
  Click("Command37");
  runtime.Advance(1000);
  EXPECT_EQ(window->PendingCmd(), 18);
  EXPECT_EQ(Text("Conversion_data"), " ");
  // The value went to the field of the later request: the code is read when the reply is taken,
  // not when the request was sent.
  EXPECT_EQ(Text("device_Temp"), "25.3");
}

// Against the simulated module: each reading as the module gives it.
class SimulatedRepliesTest : public WindowTest {
 protected:
  // The scripted module is not put in, so the simulated one answers.
  void SetUp() override {
    WindowTest::SetUp();
    StartOpen();
    Edit("Slaveaddr")->setText("1");
  }
  // Chooses the channel on each call, CH1 unless told otherwise, so a channel left by an earlier
  // reading does not carry over.
  void Read(const char* button, int channel = 0) {
    List("CHx")->setCurrentIndex(channel);
    Click(button);
    AwaitReply();
  }
};

TEST_F(SimulatedRepliesTest, ReadingsOfTheModule) {
  // The inputs are held as fractions of their range: half of 0.0 ... 100.0 reads 50 below, and a
  // quarter reads 25.
  model.HoldInput(0, 0.5);   // CH1: 4~20MA, 0.0 ... 100.0
  model.HoldInput(1, 0.25);  // CH2: 0-10V
  model.HoldTemperature(-123);
  model.channel(1).offset = -5;

  Read("Command9", 0);
  EXPECT_EQ(Text("Conversion_data"), "50");
  Read("Command9", 1);
  EXPECT_EQ(Text("Conversion_data"), "25");
  Read("Command8", 0);
  EXPECT_EQ(Text("CH_data"), "2048");  // 0.5 x 4095, rounded
  Read("Command37");
  EXPECT_EQ(Text("device_Temp"), "-12.3");
  Read("Command29");
  EXPECT_EQ(Text("random_ID"), QString::number(model.HardwareId()));
  Read("Command10", 1);
  EXPECT_EQ(Text("Conversion_H"), "100");
  Read("Command12", 1);
  EXPECT_EQ(Text("Conversion_L"), "0");
  Read("Command2", 1);
  EXPECT_EQ(Text("Fullset"), "-5");
  Read("Command20");
  EXPECT_EQ(Text("fhGPRSaddr"), "1");
  Read("Command7");
  EXPECT_EQ(List("bt")->currentText(), "9600");
  Read("Command65");
  EXPECT_EQ(List("usart_stop")->currentText(), "1.0");
  Read("Command55");
  EXPECT_EQ(List("usart_PS")->currentText(), "NONE");
  // More than a check: it leaves CH1's input type selected in the list, and the captions of the
  // next readings are worked out by that selection.
  Read("Command30", 0);
  EXPECT_EQ(List("IN_Type")->currentText(), "4~20MA");

  // The three 16-bit readings with the engineering value of CH1's input type.
  Read("Command40", 0);
  // Half of the 64000 full scale, thus 4 + 0.5 x 16 = 12 in the caption.
  EXPECT_EQ(Text("CH_data16BitSU"), "32000");
  EXPECT_EQ(Caption("MAV"), "12.000Ma");
  Read("Command39", 0);
  EXPECT_EQ(Caption("MAV"), "12.000Ma");
  model.faults().openCircuit[0] = true;
  Read("Command40", 0);
  EXPECT_EQ(Caption("MAV"), "开路");
  // Cleared before the short circuit is set, so that the two faults are seen one at a time.
  model.faults().openCircuit[0] = false;
  model.faults().shortCircuit[0] = true;
  Read("Command40", 0);
  EXPECT_EQ(Caption("MAV"), "短路错误");
  // The short circuit is still on here, and the scaled reading shows the error all the same.
  model.faults().errorReading[0] = true;
  Read("Command9", 0);
  EXPECT_EQ(Text("Conversion_data"), "错误");

  // Switches the selected type to CH2's. Without it the next caption would use the 4~20MA formula
  // left from CH1.
  Read("Command30", 1);
  EXPECT_EQ(List("IN_Type")->currentText(), "0-10V");
  Read("Command32", 1);
  EXPECT_EQ(Caption("MAV"), "2.500V");  // a quarter of 0-10V, from the offset-binary value
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SimulatedRepliesTest, SetThenReadBack) {
  List("IN_Type")->setCurrentIndex(3);
  List("CHx")->setCurrentIndex(1);
  Click("Command31");
  AwaitReply();
  // Cleared, so that the 3 below can only come from the module.
  List("IN_Type")->setCurrentIndex(-1);
  Read("Command30", 1);
  EXPECT_EQ(List("IN_Type")->currentIndex(), 3);

  Edit("Conversion_H")->setText("250.4");
  Click("Command11");
  AwaitReply();
  Read("Command10", 1);
  // The tenths typed are dropped: 250.4 goes out as 250, which the module keeps in tenths as 2500.
  EXPECT_EQ(Text("Conversion_H"), "250");
  EXPECT_EQ(model.channel(1).upper, 2500);
}

TEST_F(SimulatedRepliesTest, ModuleRefusalIsNamedInTheMonitor) {
  // The module takes station addresses 1 ... 247 only.
  Edit("fhGPRSaddr")->setText("300");
  Click("Command21");
  AwaitReply();
  // 300 is 0x012C. The six bytes written out take 18 characters, three each with the space, so
  // substr(18) is the checksum of the frame as the module heard it.
  EXPECT_EQ(MonitorSinceLastSend(), QStringLiteral("发送: \n01 06 00 1E 01 2C ") +
                                        QString::fromStdString(LastHeard().substr(18)) +
                                        "\n接收: \n" + QString::fromStdString(LastReply()) +
                                        "\n异常应答: 功能码 86, 异常码 03\n");
  // The refused write left the module's address as it was.
  EXPECT_EQ(model.PendingAddress(), 1);
}

TEST_F(SimulatedRepliesTest, RestartTakesTheNewRateIntoForce) {
  List("bt")->setCurrentText("19200");
  Click("Command6");
  AwaitReply();
  // The new rate is only stored by Command6; it is the restart that makes it the active one.
  Click("Command38");
  AwaitReply();
  EXPECT_EQ(model.RestartCount(), 1);
  EXPECT_EQ(model.ActiveLine().bitRate, 19200);
  // At 9600 the module no longer hears the tool; reopened at 19200 it does.
  Read("Command37");
  // No answer came, so the field keeps the blank from the click.
  EXPECT_EQ(Text("device_Temp"), " ");
  Click("cmdClosePort");
  // The rate is picked while the port is closed, as opening is what applies it.
  List("Combt")->setCurrentText("19200");
  Click("cmdOpenPort");
  model.HoldTemperature(215);
  Read("Command37");
  EXPECT_EQ(Text("device_Temp"), "21.5");
}

TEST_F(SimulatedRepliesTest, WindowHandlesTimer1BeforeAnyLaterHandler) {
  // A handler connected after the window's, as a detection's is, sees the
  // window's work on the tick done: the timer stopped, the reply shown.
  model.HoldTemperature(100);
  std::vector<std::pair<bool, QString>> seen;
  // Qt calls directly connected slots in the order they were connected, so this one runs after the
  // window's. A window that connected later, or queued its work, would show up here as a running
  // timer and a blank field.
  QObject::connect(&window->Timer1(), &Timer::Tick, window.get(),
                   [&] { seen.emplace_back(window->Timer1().Enabled(), Text("device_Temp")); });
  Click("Command37");
  AwaitReply();
  // One tick for one reply: the timer does not fire again once the reply is taken.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].first);
  EXPECT_EQ(seen[0].second, "10");
}
