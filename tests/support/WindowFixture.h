#pragma once
// The main window in virtual time on the fake serial library, with a settings
// file and a message recorder of its own. The simulated KV27 is on the line of
// every port; a scripted stand-in (RegisterPeer) can take its place on COM1
// for replies no real module gives (the decoder's edge cases, broken frames).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <optional>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "sim/Kv27Model.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/ScriptedModules.h"
#include "testing/SimulatedLine.h"
#include "testing/VirtualRuntime.h"
#include "ui/OperatorMessages.h"
#include "ui/frmMain.h"

using namespace kv27;

// Failure messages show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// True when `text` holds a Chinese character or a full-width sign.
inline bool HasChinese(const QString& text) {
  static const QRegularExpression han(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
  return text.contains(han);
}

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

  // A control by its object name: the name the catalogue, the layout table
  // and the developers' page give it. Tests that go by those names check the
  // names too; a test that means one control in code takes its member of
  // window->Controls().
  template <class T = QWidget>
  T* Named(const char* name) const {
    return window->findChild<T*>(QString::fromUtf8(name));
  }

  QLineEdit* Edit(const char* name) const {
    auto* e = Named<QLineEdit>(name);
    EXPECT_NE(e, nullptr) << name;
    return e;
  }
  QComboBox* List(const char* name) const {
    auto* l = Named<QComboBox>(name);
    EXPECT_NE(l, nullptr) << name;
    return l;
  }
  QString Text(const char* name) const { return Edit(name)->text(); }
  QString Caption(const char* name) const { return Named<QLabel>(name)->text(); }

  // Presses a button as the operator would; buttons of the hidden groups,
  // which the operator cannot reach, are pressed through click().
  void Click(const char* name) {
    auto* b = Named<QPushButton>(name);
    ASSERT_NE(b, nullptr) << name;
    if (b->isVisible()) {
      QTest::mouseClick(b, Qt::LeftButton);
    } else {
      b->click();
    }
  }

  // Time for the reply: its bytes, the frame gap, the reply delay.
  void AwaitReply() { runtime.Advance(1000); }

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
