// Faults on a real line: the window on the termios serial layer and the Qt
// event loop, with a pseudo-terminal whose other side closes, kv27-sim killed
// and started again on the same link, and a flood of 100 KB at 115200 bit/s.
#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>

#include <QPlainTextEdit>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "device/ReplyDecoder.h"
#include "testing/CountingLibrary.h"
#include "testing/Frames.h"
#include "testing/Pty.h"
#include "testing/SimProcess.h"
#include "tests/support/WindowOnLine.h"

using namespace kv27;

namespace {

using Steady = std::chrono::steady_clock;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Writes all of `bytes` to the non-blocking `fd`, waiting while its buffer
// is full.
bool WriteAll(int fd, const uint8_t* bytes, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, bytes + done, n - done);
    if (w > 0) {
      done += size_t(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 100);
  }
  return true;
}

// Answers a one-register read as the module would, with `value`.
bool AnswerRead(const Pty& pty, uint16_t value) {
  const ByteFrame request = pty.ReadMaster(8, 10000);
  if (request.size() != 8 || !CheckCRC(request, 8)) return false;
  const ByteFrame reply = OneRegisterReply(request[0], request[1], value);
  return WriteAll(pty.master, reply.data(), reply.size());
}

// The main window on the real serial layer, counting its reads.
struct CountedWindow {
  std::unique_ptr<CountingLibrary> counting;
  WindowOnLine tool;  // goes first: the window uses the counting library

  void Start(const std::string& portsDir) {
    qputenv("KV27_PORTS", QByteArray::fromStdString(portsDir));
    tool.library = std::make_unique<PosixSerialLibrary>();
    counting = std::make_unique<CountingLibrary>(*tool.library);
    tool.settings =
        std::make_unique<QSettings>(tool.settingsDir.filePath("kv27.conf"), QSettings::IniFormat);
    tool.window = std::make_unique<frmMain>(*counting, tool.runtime, tool.messages, *tool.settings);
    tool.window->show();
  }
  frmMain& window() const { return *tool.window; }
  QString LastMonitorLine() const {
    const QStringList lines = tool.window->MonitorText().split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.back();
  }
  bool Enabled(const char* name) const { return tool.Named(name)->isEnabled(); }

  // After the loss: the port closed, the window in the closed state, the
  // monitor and one box saying so; then, over `spanMs`, the poll keeps its
  // pace and the process stays idle.
  void ExpectLostAndIdle(const QString& portName, int spanMs = 2000) {
    EXPECT_FALSE(window().oComm()->PortOpen());
    EXPECT_TRUE(Enabled("ComboPort"));
    EXPECT_TRUE(Enabled("cmdOpenPort"));
    EXPECT_FALSE(Enabled("cmdClosePort"));
    for (const char* name : {"Combt", "StopBit", "Parity"}) EXPECT_TRUE(Enabled(name)) << name;
    EXPECT_TRUE(LastMonitorLine().startsWith(QStringLiteral("串口已断开: ") + portName))
        << LastMonitorLine().toStdString();
    ASSERT_EQ(tool.messages.shown.size(), 1u);
    EXPECT_EQ(tool.messages.shown[0].text, LastMonitorLine());

    const long reads = counting->Reads();
    const double cpu = ProcessCpuSeconds();
    const auto start = Steady::now();
    QTest::qWait(spanMs);
    const double wall = std::chrono::duration<double>(Steady::now() - start).count();
    const double readsPerSecond = double(counting->Reads() - reads) / wall;
    const double cpuShare = (ProcessCpuSeconds() - cpu) / wall;
    std::printf("after the loss: %.1f reads/s, %.2f %% of a core\n", readsPerSecond,
                100 * cpuShare);
    // The poll runs every 50 ms, 20 reads a second at most; a busy loop on
    // the dead line would read thousands of times.
    EXPECT_LE(readsPerSecond, 25.0);
    EXPECT_LT(cpuShare, 0.2);
    EXPECT_EQ(tool.messages.shown.size(), 1u) << "said once";
  }
};

const QString kBlank = QStringLiteral(" ");

}  // namespace

// A port whose other side hung up after the list was made: the window says
// why it did not open in its own words, then in the system's.
TEST(LineFaultsE2E, APortHungUpBeforeTheOpenIsRefusedWithTheSystemsWords) {
  Pty hung;
  ASSERT_TRUE(hung.Open(true));
  PortsDir ports;
  // Through the descriptor held here the terminal stays in being, hung up.
  const std::string path = "/proc/self/fd/" + std::to_string(hung.slave);
  ASSERT_TRUE(ports.Link(2, path));
  WindowOnLine tool;
  tool.Start(ports.Root());
  ASSERT_EQ(tool.List("ComboPort")->findText(QStringLiteral("COM2")), 0) << "listed while alive";
  hung.CloseMaster();
  EXPECT_FALSE(tool.Open(2, "9600"));
  ASSERT_EQ(tool.messages.shown.size(), 1u);
  EXPECT_EQ(tool.messages.shown[0].text,
            QStringLiteral("打开串口失败: COM2 (%1) 已断开: %2")
                .arg(QString::fromStdString(tool.library->DevicePath(2)),
                     QString::fromUtf8(std::strerror(EIO))));
}

TEST(LineFaultsE2E, PtyOtherSideClosesThenComesBack) {
  PtyPair pty;
  ASSERT_TRUE(pty.Open(1));
  CountedWindow w;
  w.Start(pty.PortsPath());
  ASSERT_TRUE(w.tool.Open(1, "9600"));

  w.tool.Click("Command9");
  ASSERT_TRUE(AnswerRead(pty, 253));
  ASSERT_TRUE(w.tool.WaitForText("Conversion_data", "25.3"));

  // The other side goes: the tool's reads now return nothing while poll
  // reports a hang-up.
  pty.CloseMaster();
  pty.CloseSlave();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.window().oComm()->PortOpen(); }, 10000));
  w.ExpectLostAndIdle(QStringLiteral("COM1"));
  EXPECT_GE(w.counting->ReadsWith(kSioDeviceGone), 1);

  // A new terminal behind the same COM1 link: it opens and reads again.
  ASSERT_TRUE(pty.Open(1));
  w.tool.Click("cmdOpenPort");
  ASSERT_TRUE(w.window().oComm()->PortOpen()) << w.tool.messages.shown.back().text.toStdString();
  w.tool.Click("Command9");
  EXPECT_EQ(w.tool.Edit("Conversion_data")->text(), kBlank);
  ASSERT_TRUE(AnswerRead(pty, 0xFF9C));
  EXPECT_TRUE(w.tool.WaitForText("Conversion_data", "-10"));
}

TEST(LineFaultsE2E, Kv27SimKilledThenStartedAgainOnTheSameLink) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string ports = dir / "ports";
  std::filesystem::create_directory(ports);
  const std::vector<std::string> args{"--link", ports + "/COM3", "--rate", "9600", "--seed", "7"};
  auto sim = std::make_unique<SimProcess>();
  const Result<void> started = sim->Start(KV27_SIM_PATH, args, dir / "sim.err");
  ASSERT_TRUE(started) << started.text();

  CountedWindow w;
  w.Start(ports);
  ASSERT_TRUE(w.tool.Open(3, "9600"));
  const auto shown = [&] { return w.tool.Edit("Conversion_data")->text() != kBlank; };
  w.tool.Click("Command9");
  ASSERT_TRUE(QTest::qWaitFor(shown, 15000)) << w.window().MonitorText().toStdString();

  // Killed: its end of the pty closes with it.
  EXPECT_NE(sim->Stop(SIGKILL), -1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.window().oComm()->PortOpen(); }, 10000));
  w.ExpectLostAndIdle(QStringLiteral("COM3"));

  // Started again: it replaces its stale link, and the port opens again.
  sim = std::make_unique<SimProcess>();
  const Result<void> again = sim->Start(KV27_SIM_PATH, args, dir / "sim2.err");
  ASSERT_TRUE(again) << again.text();
  w.tool.Click("cmdOpenPort");
  ASSERT_TRUE(w.window().oComm()->PortOpen()) << w.tool.messages.shown.back().text.toStdString();
  w.tool.Click("Command9");
  ASSERT_TRUE(QTest::qWaitFor(shown, 15000)) << w.window().MonitorText().toStdString();
  bool ok = false;
  const double reading = w.tool.Edit("Conversion_data")->text().toDouble(&ok);
  EXPECT_TRUE(ok);
  EXPECT_GE(reading, 15.0);
  EXPECT_LE(reading, 85.0);
  w.tool.window.reset();
  EXPECT_EQ(sim->Stop(), 0);
}

TEST(LineFaultsE2E, FloodOf100KBAt115200KeepsTheWindowTurningAndTheNextReplyIsDecoded) {
  PtyPair pty;
  ASSERT_TRUE(pty.Open(1));
  WindowOnLine tool;
  tool.Start(pty.PortsPath());
  ASSERT_TRUE(tool.Open(1, "115200"));
  frmMain& window = *tool.window;
  auto* monitor = window.Controls().txtMonitor;
  const int monitorLines = monitor->document()->blockCount();

  // 100 KB of random bytes from the master side at the pace of 115200 bit/s
  // (11520 characters a second): about 8.9 s.
  constexpr size_t kFlood = 100 * 1024;
  constexpr double kBytesPerSecond = 115200.0 / 10;
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
  std::thread writer([&] {
    std::mt19937 rng(115200);
    ByteFrame flood(kFlood);
    for (auto& b : flood) b = uint8_t(rng());
    const auto start = Steady::now();
    size_t sent = 0;
    while (sent < kFlood) {
      const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
      const size_t due = std::min(kFlood, size_t(elapsed * kBytesPerSecond));
      if (due > sent && !WriteAll(pty.master, flood.data() + sent, due - sent)) {
        failed = true;
        break;
      }
      sent = std::max(sent, due);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the line's pace
    }
    done = true;
  });

  // Meanwhile a 20 ms timer of the window thread measures how freely the
  // event loop turns, and samples what the tool holds.
  QTimer probe;
  probe.setInterval(20);
  auto last = Steady::now();
  Steady::duration longestGap{};
  int32_t mostCollected = 0;
  int mostLines = 0;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const auto now = Steady::now();
    longestGap = std::max(longestGap, now - last);
    last = now;
    mostCollected = std::max(mostCollected, window.oComm()->DataLen());
    mostLines = std::max(mostLines, monitor->document()->blockCount());
  });
  const double cpu = ProcessCpuSeconds();
  const auto floodStart = Steady::now();
  last = floodStart;
  probe.start();
  const bool finished = QTest::qWaitFor([&] { return done.load(); }, 120000);
  const double floodWall = std::chrono::duration<double>(Steady::now() - floodStart).count();
  const double floodCpu = ProcessCpuSeconds() - cpu;
  writer.join();
  ASSERT_TRUE(finished);
  ASSERT_FALSE(failed);
  // The rest of the flood is read, its frame ends and is taken: nothing held
  // and no reply delay running for 600 ms on end.
  auto quietSince = Steady::now();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (window.oComm()->DataLen() != 0 || window.Timer1().Enabled()) {
          quietSince = Steady::now();
        }
        return Steady::now() - quietSince > std::chrono::milliseconds(600);
      },
      30000));
  probe.stop();

  const auto gapMs = std::chrono::duration_cast<std::chrono::milliseconds>(longestGap).count();
  std::printf(
      "flood: %.1f s, %.1f %% of a core, longest turn of the loop %lld ms, "
      "most held %d bytes, %llu dropped\n",
      floodWall, 100 * floodCpu / floodWall, static_cast<long long>(gapMs), mostCollected,
      static_cast<unsigned long long>(window.oComm()->DroppedBytes()));
  EXPECT_LE(mostCollected, cComm::kDataBufSize);
  EXPECT_EQ(mostLines, monitorLines) << "no garbage logged";
  EXPECT_LT(gapMs, 1000) << "the event loop kept turning";
  EXPECT_TRUE(tool.messages.shown.empty());

  tool.Click("Command9");
  ASSERT_TRUE(AnswerRead(pty, 0x00FD));
  EXPECT_TRUE(tool.WaitForText("Conversion_data", "25.3"));
  EXPECT_TRUE(window.MonitorText().endsWith(
      QStringLiteral("接收: \n") +
      QString::fromStdString(GetHEXString(OneRegisterReply(0x00, 0x03, 0x00FD))) + "\n"));
}
