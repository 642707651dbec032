// Every read and set button produces its frame, checked on what the simulated
// module heard and logged in the monitor box with the module's reply; guards
// and refusals send nothing.
#include "testing/Frames.h"
#include "tests/support/WindowFixture.h"

using namespace kv27;

using kv27::MessageIcon;

namespace {

// One read button with the code PendingCmd() must give and the request for either channel, written
// without CRC because FramedText appends it. The two frames are equal where the register is not
// per channel.
struct ReadCase {
  const char* button;
  int code;
  const char* ch1;  // at station address 7
  const char* ch2;
};

}  // namespace

// Each test starts with the window up and the port open; those about a closed port click
// cmdClosePort themselves.
class RequestsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    StartOpen();
  }
};

TEST_F(RequestsTest, ScaledReadingOfCh2AtAddress1) {
  Edit("Slaveaddr")->setText("1");
  List("CHx")->setCurrentIndex(1);
  // 0.253 of the 0.0 ... 100.0 span is 25.3, which travels in tenths as 253, the 0x00FD expected
  // in the reply below.
  model.HoldInput(1, 0.253);  // CH2 0-10V scaled 0.0 ... 100.0: 25.3
  Click("Command9");
  // Register 0x29 is the CH1 register 0x28 plus the list index 1.
  EXPECT_EQ(LastHeard(), "01 03 00 29 00 01 55 C2");
  EXPECT_EQ(window->PendingCmd(), 3);
  // Checked before the reply is awaited, so the box must hold the request alone; the same check
  // after AwaitReply shows the reply appended to it.
  EXPECT_EQ(MonitorSinceLastSend(), QStringLiteral("发送: \n01 03 00 29 00 01 55 C2\n"));
  AwaitReply();
  EXPECT_EQ(LastReply(), GetHEXString(OneRegisterReply(0x01, 0x03, 0x00FD)));
  EXPECT_EQ(MonitorSinceLastSend(), QStringLiteral("发送: \n01 03 00 29 00 01 55 C2\n接收: \n") +
                                        QString::fromStdString(LastReply()) + "\n");
  EXPECT_EQ(Text("Conversion_data"), "25.3");
}

TEST_F(RequestsTest, EveryReadOnBothChannels) {
  // For a per-channel value the CH2 register is the CH1 register plus one, such as 0x00A0 and
  // 0x00A1. Command39 is the one row with function 04 instead of 03.
  const ReadCase cases[] = {
      {"Command8", 2, "07 03 00 A0 00 01", "07 03 00 A1 00 01"},
      {"Command9", 3, "07 03 00 28 00 01", "07 03 00 29 00 01"},
      {"Command10", 4, "07 03 00 3C 00 01", "07 03 00 3D 00 01"},
      {"Command12", 5, "07 03 00 50 00 01", "07 03 00 51 00 01"},
      {"Command2", 6, "07 03 01 2C 00 01", "07 03 01 2D 00 01"},
      {"Command30", 7, "07 03 00 C8 00 01", "07 03 00 C9 00 01"},
      {"Command29", 8, "07 03 00 21 00 01", "07 03 00 21 00 01"},
      {"Command7", 10, "07 03 00 1F 00 01", "07 03 00 1F 00 01"},
      {"Command32", 11, "07 03 00 00 00 01", "07 03 00 01 00 01"},
      {"Command20", 13, "07 03 00 1E 00 01", "07 03 00 1E 00 01"},
      {"Command37", 18, "07 03 00 20 00 01", "07 03 00 20 00 01"},
      {"Command39", 20, "07 04 00 00 00 01", "07 04 00 01 00 01"},
      {"Command40", 21, "07 03 01 90 00 01", "07 03 01 91 00 01"},
      {"Command65", 50, "07 03 00 08 00 01", "07 03 00 08 00 01"},
      {"Command55", 51, "07 03 00 09 00 01", "07 03 00 09 00 01"},
  };
  Edit("Slaveaddr")->setText("7");
  for (const auto& c : cases) {
    for (int ch : {0, 1}) {
      List("CHx")->setCurrentIndex(ch);
      // The count must grow by exactly one before LastHeard() is looked at; otherwise a button
      // that sent nothing would be judged on the previous button's frame.
      const size_t before = Line().Requests().size();
      Click(c.button);
      ASSERT_EQ(Line().Requests().size(), before + 1) << c.button;
      EXPECT_EQ(LastHeard(), FramedText(ch == 0 ? c.ch1 : c.ch2)) << c.button << " CH" << ch + 1;
      EXPECT_EQ(window->PendingCmd(), c.code) << c.button;
      // The monitor keeps the earlier traffic, so just its end is compared, and this has to happen
      // before AwaitReply() lets the reply be logged behind the request.
      EXPECT_TRUE(window->MonitorText().endsWith(QStringLiteral("发送: \n") +
                                                 QString::fromStdString(LastHeard()) + "\n"))
          << c.button;
      AwaitReply();
    }
  }
}

TEST_F(RequestsTest, ReadButtonsClearTheirField) {
  // Pairs each read button with the text field it empties on the click, before any reply could
  // arrive.
  const std::pair<const char*, const char*> cases[] = {
      {"Command8", "CH_data"},        {"Command9", "Conversion_data"},
      {"Command10", "Conversion_H"},  {"Command12", "Conversion_L"},
      {"Command2", "Fullset"},        {"Command29", "random_ID"},
      {"Command32", "CH_data16Bit"},  {"Command20", "fhGPRSaddr"},
      {"Command37", "device_Temp"},   {"Command39", "CH_data16BitX2"},
      {"Command40", "CH_data16BitSU"}};
  // The port closes so that no reply refills the field.
  Click("cmdClosePort");
  for (const auto& [button, field] : cases) {
    Edit(field)->setText("99");
    Click(button);
    // A cleared field holds a single space, not an empty string.
    EXPECT_EQ(Text(field), " ") << button;
  }
  // Lists are cleared by dropping the selection, which Qt reports as index -1. Selecting index 1
  // first makes that a visible change.
  for (const auto& [button, list] :
       {std::pair{"Command65", "usart_stop"}, std::pair{"Command55", "usart_PS"}}) {
    List(list)->setCurrentIndex(1);
    Click(button);
    EXPECT_EQ(List(list)->currentIndex(), -1) << button;
  }
  // The three 16-bit readings reset the engineering value.
  for (const char* button : {"Command32", "Command39", "Command40"}) {
    // The caption gets a value other than "---" before each click, so that the reset by one button
    // cannot hide a missing reset by the next.
    window->Controls().MAV->setText("1.000V");
    Click(button);
    EXPECT_EQ(Caption("MAV"), "---") << button;
  }
  // The input type and rate reads leave their lists alone.
  List("IN_Type")->setCurrentIndex(3);
  List("bt")->setCurrentIndex(2);
  Click("Command30");
  Click("Command7");
  EXPECT_EQ(List("IN_Type")->currentIndex(), 3);
  EXPECT_EQ(List("bt")->currentIndex(), 2);
}

// One write: what to select or type first, and the request that must follow. A row uses a list, a
// text field or neither; index and text count only when their list or field is not nullptr.
struct WriteCase {
  const char* button;
  int channel;
  const char* list;  // list to select in, or nullptr
  int index;
  const char* field;  // text field to fill, or nullptr
  const char* text;
  const char* frame;  // at station address 1, without CRC
};

TEST_F(RequestsTest, EveryWriteProducesItsFrame) {
  // Conversion limits are rounded to a whole number, halves to even, and then sent times 10:
  // "100.4" gives 100 and 1000 = 0x03E8, "12.5" gives 12 and 120 = 0x0078, "12.6" gives 13 and 130
  // = 0x0082, and "-1" gives -10 = 0xFFF6. A negative Fullset goes out as its low byte, so -5 is
  // 0x00FB. For the lists bt and IN_Type the value comes from the entry: bt index 8 sends 5, not
  // 8.
  const WriteCase cases[] = {
      {"Command6", 0, "bt", 11, nullptr, "", "01 06 00 1F 00 0B"},
      {"Command6", 0, "bt", 8, nullptr, "", "01 06 00 1F 00 05"},  // 43000 became 9600
      {"Command64", 0, "usart_stop", 2, nullptr, "", "01 06 00 08 00 02"},
      {"Command60", 0, "usart_PS", 1, nullptr, "", "01 06 00 09 00 01"},
      {"Command31", 0, "IN_Type", 7, nullptr, "", "01 06 00 C8 00 07"},
      {"Command31", 1, "IN_Type", 6, nullptr, "", "01 06 00 C9 00 06"},
      {"Command21", 0, nullptr, 0, "fhGPRSaddr", "300", "01 06 00 1E 01 2C"},
      {"Command21", 0, nullptr, 0, "fhGPRSaddr", "-1", "01 06 00 1E 00 FF"},
      {"Command21", 0, nullptr, 0, "fhGPRSaddr", "65536", "01 06 00 1E 00 00"},
      {"Command3", 1, nullptr, 0, "Fullset", "127", "01 06 01 2D 00 7F"},
      {"Command3", 1, nullptr, 0, "Fullset", "-128", "01 06 01 2D 00 80"},
      {"Command3", 0, nullptr, 0, "Fullset", "-5", "01 06 01 2C 00 FB"},
      {"Command11", 0, nullptr, 0, "Conversion_H", "-1", "01 06 00 3C FF F6"},
      {"Command11", 1, nullptr, 0, "Conversion_H", "100.4", "01 06 00 3D 03 E8"},
      {"Command13", 1, nullptr, 0, "Conversion_L", "12.5", "01 06 00 51 00 78"},
      {"Command13", 0, nullptr, 0, "Conversion_L", "12.6", "01 06 00 50 00 82"},
      {"Command38", 0, nullptr, 0, nullptr, "", "01 06 00 25 A5 5A"},
  };
  Edit("Slaveaddr")->setText("1");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + c.text);
    // Matters for the per-channel registers, where CH2 adds one: IN_Type goes to 0x00C8 or 0x00C9.
    // Registers such as 0x001F are written with CH1 selected.
    List("CHx")->setCurrentIndex(c.channel);
    if (c.list) List(c.list)->setCurrentIndex(c.index);
    if (c.field) Edit(c.field)->setText(c.text);
    Click("Command9");  // a read first, so that the write visibly resets the code
    AwaitReply();
    Click(c.button);
    EXPECT_EQ(LastHeard(), FramedText(c.frame));
    // Writes leave the code at 0, whereas the read just before had set it to 3.
    EXPECT_EQ(window->PendingCmd(), 0);
    AwaitReply();
    // The module's answer (the echo, or an exception for a value it does not
    // take) is only logged.
    const std::string reply = LastReply();
    // The reply part is built from what the module really answered, since the table does not say
    // which values it accepts.
    QString expected = QStringLiteral("发送: \n") + QString::fromStdString(FramedText(c.frame)) +
                       "\n接收: \n" + QString::fromStdString(reply) + "\n";
    // The reply is text like "01 86 03 ...", two digits and a space per byte. Character 3 is the
    // high digit of the function byte; an exception sets its top bit, turning 06 into 86. The two
    // characters from position 6 are the exception code, which the monitor spells out on an extra
    // line.
    if (reply.substr(3, 1) == "8") {
      expected += QStringLiteral("异常应答: 功能码 86, 异常码 ") +
                  QString::fromStdString(reply.substr(6, 2)) + "\n";
    }
    EXPECT_EQ(MonitorSinceLastSend(), expected);
  }
  // Covers the whole table: not one of these writes may have raised a message box.
  EXPECT_TRUE(messages.shown.empty());
}

// Pins the accepted range 0 to 247 at both ends, and the rounding before the check: halves go to
// the even neighbour, so "2.5" addresses station 2 and "3.5" station 4.
TEST_F(RequestsTest, StationAddressIsSentOnlyWhenItIsAStationOfTheBus) {
  struct Case {
    const char* text;
    const char* byte;  // nullptr: refused, nothing sent
  } cases[] = {{"-1", nullptr},  {"0", "00"},      {"247", "F7"}, {"248", nullptr},
               {"256", nullptr}, {"300", nullptr}, {"2.5", "02"}, {"3.5", "04"}};
  List("CHx")->setCurrentIndex(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A read, and a write of the offset (0 in Fullset).
    for (const char* button : {"Command37", "Command3"}) {
      Edit("Slaveaddr")->setText(c.text);
      messages.Clear();
      // Counts writes on the port, so a refusal is proved by the line staying silent and not
      // merely by the message.
      const size_t before = WriteCount();
      Click(button);
      if (c.byte) {
        EXPECT_TRUE(messages.shown.empty()) << button;
        ASSERT_EQ(WriteCount(), before + 1) << button;
        // The first two characters of the written text are the station byte.
        EXPECT_EQ(LastWritten().substr(0, 2), c.byte) << button;
      } else {
        EXPECT_EQ(WriteCount(), before) << button;
        ASSERT_EQ(messages.shown.size(), 1u) << button;
        // The message quotes the text as typed.
        EXPECT_EQ(messages.shown[0].text,
                  QStringLiteral("地址: %1 超出范围\n可接受的范围: 0 ~ 247").arg(c.text));
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::kWarning);
      }
    }
  }
}

// Fixes the order within a read click: the code is set and the field cleared first, and only then
// is the closed port noticed, so both changes remain although nothing is sent.
TEST_F(RequestsTest, PortClosedRefusesButTheReadStillClears) {
  Click("cmdClosePort");
  const size_t before = WriteCount();
  // Taken before the click to show that a refused request leaves no trace in the monitor.
  const QString monitor = window->MonitorText();
  Edit("Conversion_data")->setText("12");
  Click("Command9");
  EXPECT_EQ(window->PendingCmd(), 3);
  EXPECT_EQ(Text("Conversion_data"), " ");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("串口未打开!"));
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::kInformation);
  EXPECT_TRUE(messages.shown[0].title.isEmpty());
  EXPECT_EQ(WriteCount(), before);
  EXPECT_EQ(window->MonitorText(), monitor);
  // A write is refused in the same way, after setting the code.
  Click("Command38");
  // The code moves from the read's 3 to 0 even though the write never reaches the line.
  EXPECT_EQ(window->PendingCmd(), 0);
  // The list was not emptied after the read, so the write's message is the last entry.
  EXPECT_EQ(messages.Texts().back(), QStringLiteral("串口未打开!"));
}

// Relies on the four lists having no selection after StartOpen(); nothing here selects an entry.
TEST_F(RequestsTest, ListGuardsWantASelection) {
  // Sets the code to 3. It must still be 3 after each refusal, which shows that the guard returns
  // before the write resets the code, unlike the refusal for a closed port.
  Click("Command9");
  for (const char* button : {"Command6", "Command64", "Command60", "Command31"}) {
    messages.Clear();
    const size_t before = WriteCount();
    Click(button);
    ASSERT_EQ(messages.shown.size(), 1u) << button;
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("请先选择\n")) << button;
    EXPECT_EQ(WriteCount(), before) << button;
    EXPECT_EQ(window->PendingCmd(), 3) << button;
  }
}

// A text that cannot be sent, the field it is typed into, the button that tries to send it and the
// full message expected, range line included.
struct BadText {
  const char* field;
  const char* text;
  const char* button;
  const char* message;
};

TEST_F(RequestsTest, TextsThatCannotBeSentAreRefusedWithTheirRange) {
  // Several rows sit just past a limit: 2147483648 and -2147483649 miss the 32-bit range by one,
  // and 32768 the 16-bit one. For the conversion limits the product counts too: 3277 times 10 is
  // 32770, above 32767, and -3276.6 rounds to -3277, giving -32770, below -32768. 40000 is already
  // outside 16 bits before the multiplication and gets the plain range message.
  const BadText cases[] = {
      {"Slaveaddr", "", "Command9", "地址: \"\" 不是数字\n可接受的范围: 0 ~ 247"},
      {"Slaveaddr", "abc", "Command38", "地址: \"abc\" 不是数字\n可接受的范围: 0 ~ 247"},
      {"Slaveaddr", "2147483648", "Command37", "地址: 2147483648 超出范围\n可接受的范围: 0 ~ 247"},
      {"fhGPRSaddr", "1x", "Command21",
       "站地址设置: \"1x\" 不是数字\n可接受的范围: -2147483648 ~ 2147483647"},
      {"fhGPRSaddr", "-2147483649", "Command21",
       "站地址设置: -2147483649 超出范围\n可接受的范围: -2147483648 ~ 2147483647"},
      {"Fullset", "", "Command3", "满量程偏移值设置: \"\" 不是数字\n可接受的范围: -32768 ~ 32767"},
      {"Fullset", "32768", "Command3",
       "满量程偏移值设置: 32768 超出范围\n可接受的范围: -32768 ~ 32767"},
      {"Conversion_H", "3277", "Command11",
       "物理量设置 上限: 3277 乘以 10 后超出 16 位范围\n可接受的范围: -3276 ~ 3276"},
      {"Conversion_H", "40000", "Command11",
       "物理量设置 上限: 40000 超出范围\n可接受的范围: -3276 ~ 3276"},
      {"Conversion_L", "-3276.6", "Command13",
       "物理量设置 下限: -3276.6 乘以 10 后超出 16 位范围\n可接受的范围: -3276 ~ 3276"},
      {"Conversion_L", "1,5", "Command13",
       "物理量设置 下限: \"1,5\" 不是数字\n可接受的范围: -3276 ~ 3276"},
  };
  // Leaves the code at 3, so that a refused write resetting it to 0 or a refused read setting its
  // own code, such as 18 for Command37, would show.
  Click("Command9");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    // A valid address comes first, so the message can only concern the field under test; in the
    // Slaveaddr rows the next line overwrites it with the bad text.
    Edit("Slaveaddr")->setText("1");
    Edit(c.field)->setText(QString::fromUtf8(c.text));
    // Command9 normally clears this field. Still finding "5" after the click shows that a bad
    // address stops a read before it clears anything, again unlike a closed port.
    Edit("Conversion_data")->setText("5");
    messages.Clear();
    const size_t before = WriteCount();
    Click(c.button);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8(c.message));
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::kWarning);
    EXPECT_EQ(WriteCount(), before);
    EXPECT_EQ(window->PendingCmd(), 3);
    // Nothing else changed either.
    EXPECT_EQ(Text("Conversion_data"), "5");
    // Puts a valid text back, so this row's bad one cannot cause a refusal in a later row.
    Edit(c.field)->setText("1");
  }
}
