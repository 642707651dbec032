#pragma once
// The main window in virtual time on the fake serial library, with a settings
// file and a message recorder of its own. The simulated KV27 is on the line of
// every port; a scripted stand-in can take its place on COM1 for replies no
// real module gives (the decoder's edge cases, broken frames).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <optional>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "runtime/VirtualRuntime.h"
#include "serial/FakeSerialLibrary.h"
#include "sim/Kv27Model.h"
#include "sim/SimulatedLine.h"
#include "ui/OperatorMessages.h"
#include "ui/frmMain.h"

// Failure messages show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A scripted stand-in for the module: answers one-register reads (03, 04) from
// its register map and echoes writes (06), storing the value. A reply
// scripted in `nextReply` goes out instead of the next answer.
class RegisterPeer : public LinePeer {
 public:
  std::map<std::pair<uint8_t, uint16_t>, uint16_t> registers;  // (function, address)
  std::optional<ByteFrame> nextReply;
  bool answers = true;  // false: the module stays silent
  uint32_t turnaroundMs = 5;
  double msPerByte = 1.04;  // 9600 bit/s, 10 bits a byte

  void Set(uint8_t function, uint16_t address, uint16_t value) {
    registers[{function, address}] = value;
  }

  void OnToolWrite(FakeSerialLibrary& library, int port, const ByteFrame& bytes,
                   uint32_t tick) override {
    ByteFrame reply;
    if (!answers) return;
    if (nextReply) {
      reply = *nextReply;
      nextReply.reset();
    } else if (bytes.size() == 8 && CheckCRC(bytes, 8)) {
      const uint16_t address = uint16_t(bytes[2] << 8 | bytes[3]);
      if (bytes[1] == 0x03 || bytes[1] == 0x04) {
        const uint16_t v = registers[{bytes[1], address}];
        reply = WithCRC({bytes[0], bytes[1], 0x02, uint8_t(v >> 8), uint8_t(v & 0xFF)});
      } else if (bytes[1] == 0x06) {
        registers[{0x03, address}] = uint16_t(bytes[4] << 8 | bytes[5]);
        reply = bytes;
      }
    }
    if (!reply.empty()) library.Deliver(port, reply, tick + turnaroundMs, msPerByte);
  }
};

class WindowTest : public ::testing::Test {
 protected:
  VirtualRuntime runtime;
  // With readiness, for the tools' master.
  FakeSerialLibrary library{static_cast<Runtime&>(runtime)};
  kv27::RecordingMessages messages;
  QTemporaryDir dir;
  std::unique_ptr<QSettings> settings;
  std::unique_ptr<frmMain> window;
  // The simulated module (station address 1, 9600 8N1) and its lines.
  Kv27Model model;
  std::map<int, std::unique_ptr<SimulatedLine>> lines;
  RegisterPeer scripted;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    settings = std::make_unique<QSettings>(SettingsPath(), QSettings::IniFormat);
  }
  void TearDown() override {
    window.reset();
    lines.clear();
  }

  QString SettingsPath() const { return dir.filePath(QStringLiteral("kv27.conf")); }

  // Ports present, each with the simulated module on its line.
  void AddPorts(std::initializer_list<int> ports) {
    for (int n : ports) {
      library.AddPort(n, "/dev/ttyUSB" + std::to_string(n - 1));
      lines[n] = std::make_unique<SimulatedLine>(library, n, model);
    }
  }
  // The scripted stand-in answers on COM1 instead of the simulated module.
  void UseScriptedModule() { library.Port(1)->peer = &scripted; }
  SimulatedLine& Line(int port = 1) { return *lines.at(port); }

  // Shows the window (which loads it).
  void Start() {
    window = std::make_unique<frmMain>(library, runtime, messages, *settings);
    window->show();
  }

  // The window on COM1 (and COM12), opened at 9600 bit/s.
  void StartOpen() {
    AddPorts({1, 12});
    Start();
    List("ComboPort")->setCurrentIndex(0);
    List("Combt")->setCurrentText("9600");
    Click("cmdOpenPort");
    ASSERT_TRUE(window->oComm()->PortOpen());
    messages.Clear();
  }

  QLineEdit* Edit(const char* name) const {
    auto* e = window->Control<QLineEdit>(name);
    EXPECT_NE(e, nullptr) << name;
    return e;
  }
  QComboBox* List(const char* name) const {
    auto* l = window->Control<QComboBox>(name);
    EXPECT_NE(l, nullptr) << name;
    return l;
  }
  QString Text(const char* name) const { return Edit(name)->text(); }
  QString Caption(const char* name) const { return window->Control<QLabel>(name)->text(); }

  // Presses a button as the operator would; buttons of the hidden groups,
  // which the operator cannot reach, are pressed through click().
  void Click(const char* name) {
    auto* b = window->Control<QPushButton>(name);
    ASSERT_NE(b, nullptr) << name;
    if (b->isVisible()) {
      QTest::mouseClick(b, Qt::LeftButton);
    } else {
      b->click();
    }
  }

  // Time for the reply: its bytes, the frame gap, the reply delay.
  void AwaitReply() { runtime.advance(1000); }

  const FakeSerialLibrary::PortState& Com(int n) { return *library.Port(n); }
  // The frame text of the last frame the simulated module heard.
  std::string LastHeard(int port = 1) {
    const auto& requests = Line(port).Requests();
    return requests.empty() ? std::string() : GetHEXString(requests.back());
  }
  // And of the last reply it gave.
  std::string LastReply(int port = 1) {
    const auto& replies = Line(port).Replies();
    return replies.empty() ? std::string() : GetHEXString(replies.back());
  }
  // The frame text of the last frame the tool wrote on the port.
  std::string LastWritten(int port = 1) {
    const auto& writes = library.Port(port)->writes;
    return writes.empty() ? std::string() : GetHEXString(writes.back());
  }
  // The monitor box from its last "发送: " line on.
  QString MonitorSinceLastSend() const {
    const QString text = window->MonitorText();
    const qsizetype at = text.lastIndexOf(QStringLiteral("发送: "));
    return at < 0 ? QString() : text.mid(at);
  }
  size_t WriteCount(int port = 1) { return library.Port(port)->writes.size(); }
};
