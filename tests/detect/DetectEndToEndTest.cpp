// The scan on real pseudo-terminals and the real clock: kv27-sim at
// 19200 bit/s as COM2, and a terminal that never answers as COM1.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "codec/Crc16.h"
#include "comm/cComm.h"
#include "detect/cAutoComm.h"
#include "runtime/QtRuntime.h"
#include "serial/posix/PosixSerialLibrary.h"
#include "testing/Pty.h"
#include "testing/SimProcess.h"
#include "ui/OperatorMessages.h"
#include "ui/frmMain.h"

using namespace kv27;

namespace {

// The ports directory holds COM1 (a terminal whose other side the test
// holds open and never answers on) and COM2 (kv27-sim).
class DetectEndToEnd : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order: the simulator first, then the silent terminal, and
  // last the directory that holds the links to both.
  PortsDir ports;
  PtyPort silent;
  SimProcess sim;

  // A failed ASSERT here makes gtest skip the test body, so no scan runs against a half-built set
  // of ports.
  void SetUp() override {
    ASSERT_TRUE(ports.dir.isValid());
    ASSERT_FALSE(silent.slavePath.empty());
    ports.Link(1, silent.slavePath);
    const Result<void> started =
        sim.Start(KV27_SIM_PATH, {"--link", ports.Path(2), "--rate", "19200"},
                  ports.dir.filePath(QStringLiteral("sim.err")).toStdString());
    ASSERT_TRUE(started) << started.text();
  }
};

TEST_F(DetectEndToEnd, ScanNamesCom2At19200) {
  PosixSerialLibrary library(ComPortMap::ForDirectory(ports.dir.path().toStdString()));
  QtRuntime runtime;
  auto pollTimer = runtime.CreateTimer();
  auto timer1 = runtime.CreateTimer();
  cComm comm(library, runtime);
  comm.InitObject(*pollTimer);
  // Qt calls slots in the order they were connected, so this one must come before InitComm: it
  // stops the timer on each tick, and the detector, served after it, can arm it again for its next
  // step. Connected later, it would cancel that.
  QObject::connect(timer1.get(), &Timer::Tick, timer1.get(), [&] { timer1->Stop(); });

  cAutoComm ac(runtime);
  ac.InitComm(comm, *timer1, WithCRC({0x00, 0x03, 0x00, 0x00, 0x00, 0x05}));
  int32_t port = 0;
  std::optional<int32_t> rate;
  ByteFrame reply;
  bool over = false;
  ac.SetRecvData([&](const ByteFrame& data) {
    // True sends the scan on to the next step, false ends it. A reply with a bad CRC therefore
    // leaves port, rate and reply untouched.
    const bool isContinue = !ac.CheckCRC(data, int16_t(data.size()));
    if (isContinue) return true;
    port = ac.ComPort();
    rate = ac.Baudrate();
    reply = data;
    return false;
  });
  // AllOK also comes when nothing was found; port then stays 0 and rate empty, and the checks
  // below fail.
  QObject::connect(&ac, &cAutoComm::AllOK, &ac, [&] { over = true; });
  ac.StartAutoDetect();

  // About 5 s of scan; generous for a loaded machine.
  ASSERT_TRUE(QTest::qWaitFor([&] { return over; }, 120000));
  EXPECT_EQ(port, 2);
  EXPECT_EQ(rate, 19200);
  // Five registers of two bytes make 10, plus address, function and byte count (3) and CRC (2).
  EXPECT_EQ(reply.size(), 15u);
  EXPECT_FALSE(comm.PortOpen());
}

// The window finds the ports through KV27_PORTS, as the tool does.
class ScopedPortsVariable {
 public:
  // qgetenv gives an empty array for an unset variable as well as for an empty one, so had_ keeps
  // the two apart for the destructor.
  explicit ScopedPortsVariable(const QString& dir)
      : had_(qEnvironmentVariableIsSet("KV27_PORTS")), old_(qgetenv("KV27_PORTS")) {
    qputenv("KV27_PORTS", dir.toLocal8Bit());
  }
  ~ScopedPortsVariable() {
    if (had_) {
      qputenv("KV27_PORTS", old_);
    } else {
      qunsetenv("KV27_PORTS");
    }
  }

 private:
  bool had_;
  QByteArray old_;
};

TEST_F(DetectEndToEnd, WindowSelectsCom2And19200) {
  // Set before the library and window exist, and restored only after both are gone.
  ScopedPortsVariable variable(ports.dir.path());
  PosixSerialLibrary library;
  QtRuntime runtime;
  kv27::RecordingMessages messages;
  QSettings settings(ports.dir.filePath(QStringLiteral("kv27.conf")), QSettings::IniFormat);
  frmMain window(library, runtime, messages, settings);
  window.show();
  auto* portList = window.Controls().ComboPort;
  auto* rateList = window.Controls().Combt;
  auto* command1 = window.Controls().Command1;
  ASSERT_EQ(portList->count(), 2);
  // Start from COM1 and 9600, both wrong, so that only the scan can bring about the selection
  // expected below.
  portList->setCurrentIndex(0);
  rateList->setCurrentText(QStringLiteral("9600"));

  command1->click();  // hidden: the operator cannot reach it
  // The button stays disabled while the scan runs; its return to enabled is what the wait below
  // takes as the end.
  ASSERT_FALSE(command1->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return command1->isEnabled(); }, 120000))
      << window.MonitorText().toStdString();
  EXPECT_EQ(portList->currentText(), QStringLiteral("COM2"));
  EXPECT_EQ(rateList->currentText(), QStringLiteral("19200"));
  EXPECT_TRUE(
      window.MonitorText().contains(QStringLiteral("完成检测: COM-2, 波特率 = 19200, 通讯正常")));
  EXPECT_TRUE(window.MonitorText().endsWith(QStringLiteral("检测完成!\n")));
  EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
