// Faults on the line, in virtual time against the simulated module: the
// adapter unplugged while the port is open, a flood of bytes, random noise
// between replies, and a settings file that is corrupt or out of range.
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <chrono>
#include <random>
#include <set>

#include "device/ReplyDecoder.h"
#include "testing/CountingLibrary.h"
#include "tests/support/WindowFixture.h"

using namespace kv27;

namespace {

// One character of 8N1 at `rate`, in milliseconds.
double CharMs(int rate) { return 10.0 * 1000.0 / rate; }

ByteFrame RandomBytes(std::mt19937& rng, size_t n) {
  ByteFrame bytes(n);
  for (auto& b : bytes) b = uint8_t(rng());
  return bytes;
}

}  // namespace

class LineFaultsTest : public WindowTest {
 protected:
  CountingLibrary counting{library};

  // Shows the window on the counting library, with COM1 (and the simulated
  // module) present, and opens COM1 at `rate`.
  void StartOpenAt(const char* rate) {
    AddPorts({1});
    window = std::make_unique<frmMain>(counting, runtime, messages, *settings);
    window->show();
    List("ComboPort")->setCurrentIndex(0);
    List("Combt")->setCurrentText(rate);
    Click("cmdOpenPort");
    ASSERT_TRUE(window->oComm()->PortOpen());
    messages.Clear();
  }

  QPlainTextEdit* Monitor() const { return window->Controls().txtMonitor; }
  // The last line of the monitor box with text (the box ends in a line break).
  QString LastMonitorLine() const {
    const QStringList lines = window->MonitorText().split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.back();
  }
  // The text the window shows for `reply` under `pendingCode`.
  static QString Shown(int pendingCode, const ByteFrame& reply) {
    return QString::fromStdString(kv27::DecodeReply(pendingCode, reply, -1).text);
  }
  // Every frame logged after a "接收: " line, as frame text.
  std::vector<std::string> ReceivedFrames() const {
    std::vector<std::string> frames;
    const QStringList lines = window->MonitorText().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i] == QStringLiteral("接收: ")) frames.push_back(lines[i + 1].toStdString());
    }
    return frames;
  }
};

// --- The adapter disappears ------------------------------------------------

TEST_F(LineFaultsTest, UnpluggedAdapterClosesThePortOnceAndPollsAtItsPaceAfterwards) {
  StartOpenAt("9600");
  Click("Command9");
  AwaitReply();
  ASSERT_EQ(Text("Conversion_data"), Shown(3, Line().Replies().back()));

  // Unplugged while a request is on its way: the reply never comes.
  Click("Command9");
  library.SetHungUp(1, true);
  runtime.Advance(100);
  EXPECT_FALSE(window->oComm()->PortOpen());
  EXPECT_FALSE(Com(1).open) << "the dead port is released";
  EXPECT_TRUE(window->Controls().ComboPort->isEnabled());
  EXPECT_TRUE(window->Controls().cmdOpenPort->isEnabled());
  EXPECT_FALSE(window->Controls().cmdClosePort->isEnabled());
  for (const char* name : {"Combt", "StopBit", "Parity"}) {
    EXPECT_TRUE(Named(name)->isEnabled()) << name;
  }
  const QString lost = QStringLiteral("串口已断开: COM1 (/dev/ttyUSB0)");
  EXPECT_EQ(LastMonitorLine(), lost);
  EXPECT_EQ(messages.Texts(), std::vector<QString>{lost});
  EXPECT_EQ(counting.ReadsWith(kSioDeviceGone), 1) << "the dead line is read once, then let go";

  // Ten seconds later: one read per 50 ms poll, nothing more said.
  const long readsBefore = counting.Reads();
  const QString monitorBefore = window->MonitorText();
  runtime.Advance(10000);
  EXPECT_EQ(counting.Reads() - readsBefore, 10000 / cComm::kPollIntervalMs);
  EXPECT_EQ(window->MonitorText(), monitorBefore);
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(Text("Conversion_data"), " ") << "no value for the lost request";

  // Still unplugged: "打开" says why it cannot open.
  Click("cmdOpenPort");
  EXPECT_FALSE(window->oComm()->PortOpen());
  EXPECT_EQ(messages.Texts().back(), QStringLiteral("打开串口失败: COM1 (/dev/ttyUSB0) 不存在"));

  // Plugged in again: it opens and the next read shows the module's value.
  library.SetHungUp(1, false);
  Click("cmdOpenPort");
  ASSERT_TRUE(window->oComm()->PortOpen());
  const size_t replies = Line().Replies().size();
  Click("Command9");
  AwaitReply();
  ASSERT_EQ(Line().Replies().size(), replies + 1);
  EXPECT_EQ(Text("Conversion_data"), Shown(3, Line().Replies().back()));
}

// --- A flood ---------------------------------------------------------------

TEST_F(LineFaultsTest, FloodOf100KBKeepsMemoryBoundedAndTheNextReplyIsDecoded) {
  ASSERT_TRUE(model.Configure(kv27::LineFormat{115200}, 1));
  StartOpenAt("115200");
  const int monitorLines = Monitor()->document()->blockCount();

  std::mt19937 rng(115200);
  const ByteFrame flood = RandomBytes(rng, 100 * 1024);
  library.Deliver(1, flood, runtime.clock().GetTickCount() + 10, CharMs(115200));

  // Poll by poll while the flood arrives: the collection never passes its
  // buffer, nothing is shown, and no step takes long in real time.
  using Clock = std::chrono::steady_clock;
  Clock::duration longest{};
  int32_t mostCollected = 0;
  while (library.Pending(1) > 0) {
    const auto start = Clock::now();
    runtime.Advance(cComm::kPollIntervalMs);
    longest = std::max(longest, Clock::now() - start);
    mostCollected = std::max(mostCollected, window->oComm()->DataLen());
    ASSERT_LT(runtime.now(), 120000u) << "the flood takes about 89 s of line time";
  }
  runtime.Advance(1000);
  EXPECT_EQ(mostCollected, cComm::kDataBufSize);
  EXPECT_EQ(window->oComm()->DroppedBytes(), flood.size() - size_t(cComm::kDataBufSize));
  EXPECT_EQ(window->oComm()->DataLen(), 0) << "the garbage frame was taken and dropped";
  EXPECT_EQ(Monitor()->document()->blockCount(), monitorLines) << "a bad frame is not logged";
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 250)
      << "one 50 ms step of the flood";
  EXPECT_TRUE(messages.shown.empty());

  Click("Command9");
  AwaitReply();
  ASSERT_FALSE(Line().Replies().empty());
  EXPECT_EQ(Text("Conversion_data"), Shown(3, Line().Replies().back()));
  EXPECT_EQ(ReceivedFrames(), std::vector<std::string>{GetHEXString(Line().Replies().back())});
}

// --- Noise between replies --------------------------------------------------

struct ReadButton {
  const char* button;
  int pendingCode;
  const char* field;
};

TEST_F(LineFaultsTest, RandomNoiseIsNeverShownAsAValue) {
  const ReadButton buttons[] = {{"Command9", 3, "Conversion_data"},
                                {"Command29", 8, "random_ID"},
                                {"Command37", 18, "device_Temp"},
                                {"Command10", 4, "Conversion_H"}};
  StartOpenAt("9600");
  std::mt19937 rng(7);
  int apart = 0, decodedApart = 0, near = 0, decodedNear = 0;
  for (int i = 0; i < 1500; ++i) {
    const ReadButton& b = buttons[rng() % std::size(buttons)];
    const ByteFrame noise = RandomBytes(rng, 1 + rng() % 64);
    const size_t replies = Line().Replies().size();
    const uint32_t now = runtime.clock().GetTickCount();
    const bool wellApart = rng() % 2 == 0;
    SCOPED_TRACE("iteration " + std::to_string(i) + (wellApart ? ", noise apart" : ", noise near"));
    if (wellApart) {
      // The noise ends as a frame of its own and is dropped before the request.
      library.Deliver(1, noise, now + rng() % 200, CharMs(9600));
      runtime.Advance(1500);
      Click(b.button);
      AwaitReply();
    } else {
      // Anywhere from before the reply to after its decoding.
      Click(b.button);
      library.Deliver(1, noise, now + rng() % 700, CharMs(9600));
      runtime.Advance(1500);
    }
    ASSERT_EQ(Line().Replies().size(), replies + 1) << "the module answered once";
    const QString value = Shown(b.pendingCode, Line().Replies().back());
    const QString shown = Text(b.field);
    if (wellApart) {
      ++apart;
      EXPECT_EQ(shown, value) << b.button;
      decodedApart += shown == value;
    } else {
      ++near;
      // Noise that met the reply merged with it into one frame, which fails
      // its CRC: nothing shown, the field stays cleared.
      EXPECT_TRUE(shown == value || shown == " ") << b.button << ": " << shown.toStdString();
      decodedNear += shown == value;
    }
  }
  // Each logged frame is one the module sent.
  std::set<std::string> sent;
  for (const ByteFrame& r : Line().Replies()) sent.insert(GetHEXString(r));
  const auto received = ReceivedFrames();
  for (const std::string& f : received) EXPECT_TRUE(sent.count(f)) << f;
  EXPECT_EQ(int(received.size()), decodedApart + decodedNear);
  EXPECT_EQ(decodedApart, apart);
  // Both kinds of timing occurred: noise that spoilt a reply and noise that did not.
  EXPECT_GT(decodedNear, 0);
  EXPECT_LT(decodedNear, near);
  EXPECT_EQ(window->oComm()->DroppedBytes(), 0u);
  EXPECT_TRUE(messages.shown.empty());
}

// --- The settings file -----------------------------------------------------

struct CorruptFile {
  const char* what;
  QByteArray content;
};

TEST_F(LineFaultsTest, CorruptSettingsFileStartsWithDefaultsAndIsRepairedByTheNextOpen) {
  QByteArray binary;
  std::mt19937 rng(42);
  for (int i = 0; i < 4096; ++i) binary.append(char(rng()));
  const CorruptFile cases[] = {
      {"random bytes", binary},
      {"NUL bytes", QByteArray(512, '\0')},
      {"keys outside their section", "ComPort=0\nBaudrate=3\n"},
      {"section name damaged", "[Con\x01fig]\nComPort=0\nBaudrate=3\n"},
      {"keys without a section and stray brackets", "=\n]]][[\n\\\\\\\n=1\n[]\n"},
      {"invalid UTF-8 in the values", "[Config]\nComPort=\xff\xfe\x80\nBaudrate=\xc3\x28\n"},
      {"truncated in a quoted value", "[Config]\nComPort=\"1\nBaudrate=\"6"},
  };
  AddPorts({1, 12});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window.reset();
    settings.reset();
    {
      QFile file(SettingsPath());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(c.content);
    }
    settings = std::make_unique<QSettings>(SettingsPath(), QSettings::IniFormat);
    Start();
    EXPECT_EQ(List("ComboPort")->count(), 2);
    EXPECT_EQ(List("ComboPort")->currentIndex(), -1);
    EXPECT_EQ(List("Combt")->currentIndex(), 0);
    EXPECT_TRUE(messages.shown.empty());

    // Opening writes the settings afresh; the next start finds them.
    List("ComboPort")->setCurrentIndex(1);
    List("Combt")->setCurrentText("19200");
    Click("cmdOpenPort");
    ASSERT_TRUE(window->oComm()->PortOpen());
    window.reset();
    settings = std::make_unique<QSettings>(SettingsPath(), QSettings::IniFormat);
    Start();
    EXPECT_EQ(List("ComboPort")->currentIndex(), 1);
    EXPECT_EQ(List("Combt")->currentText(), "19200");
  }
}

struct OutOfRange {
  const char* comPort;
  const char* baudrate;
};

TEST_F(LineFaultsTest, OutOfRangeSettingsStartWithDefaults) {
  // Values that name no entry or are no whole decimal number; the plain
  // cases (absent, "abc", "-1", one past the end) are in BehaviourTest.
  const OutOfRange cases[] = {
      {"-5", "1e9"},
      {"99999", "99999"},
      {"1e9", "-5"},
      {"0x1", "0x5"},
      {"99999999999", "99999999999"},
      {"+", "-"},
      {"2147483648", "-2147483649"},
      {"1 2", "6 6"},
  };
  AddPorts({1, 12});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.comPort) + " / " + c.baudrate);
    window.reset();
    settings->clear();
    settings->setValue(frmMain::kComPortKey, c.comPort);
    settings->setValue(frmMain::kBaudrateKey, c.baudrate);
    Start();
    EXPECT_EQ(List("ComboPort")->currentIndex(), -1);
    EXPECT_EQ(List("Combt")->currentIndex(), 0);
    EXPECT_TRUE(messages.shown.empty());
  }
}

// --- The monitor box's bound -----------------------------------------------

TEST_F(LineFaultsTest, MonitorKeepsItsNewestLinesUpToItsBound) {
  StartOpenAt("9600");
  model.faults().silent = true;
  auto* monitor = Monitor();
  const QString first = window->MonitorText().section('\n', 0, 0);
  // Two lines a request: "发送: " and the frame.
  const int requests = frmMain::kMonitorMaxLines / 2 + 50;
  for (int i = 0; i < requests; ++i) window->Controls().Command37->click();
  const QStringList lines = window->MonitorText().split('\n');
  ASSERT_EQ(lines.size(), frmMain::kMonitorMaxLines + 1)
      << "the last line break opens an empty line";
  EXPECT_EQ(lines.back(), QString());
  EXPECT_NE(lines.front(), first) << "the oldest lines went";
  EXPECT_EQ(lines[lines.size() - 3], QStringLiteral("发送: "));
  EXPECT_EQ(lines[lines.size() - 2].toStdString(), LastWritten());
  // The caret and the view are still at the end.
  EXPECT_EQ(monitor->textCursor().position(), monitor->document()->characterCount() - 1);
  EXPECT_EQ(monitor->verticalScrollBar()->value(), monitor->verticalScrollBar()->maximum());
  // "CLR" still leaves a single space, and lines are appended after it.
  Click("Command23");
  EXPECT_EQ(window->MonitorText(), " ");
}
