// The main window's figures on a live line: the real window (frmMain) on the
// real serial layer, the real clock and timers and the offscreen platform,
// against kv27-sim on a pseudo-terminal at 9600 bit/s.
//
//   kv27-bench-window --sim PATH [--idle-seconds N] [--presses N]
//                     [--turnaround MS] [--smoke]
//
// It starts kv27-sim (its link is COM1 in a ports directory of its own),
// opens COM1 at 9600 bit/s by pressing 打开, then
//  1. idles in the event loop for N seconds with the port open and measures
//     its own CPU time over that window and the poll ticks that ran in it;
//  2. reads its resident memory (VmRSS, VmHWM) with the port open;
//  3. presses Command9 (the scaled reading) N times and measures, with a
//     steady clock, the time from the press to the moment Conversion_data
//     shows the value, split at the end of the reply frame (cComm's OnComm).
// Each press waits a pseudo-random 0 ... 49 ms first so that the presses fall
// at every phase of the 50 ms poll, as an operator's do.
//
// Prints one "key=value" line per figure on stdout. Exits 0 when the port
// opened, the poll ran and every press showed a value; 1 otherwise; 2 on a
// bad command line. --smoke is --idle-seconds 2 --presses 3.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/ProcessUsage.h"
#include "runtime/QtRuntime.h"
#include "serial/posix/PosixSerialLibrary.h"
#include "sim/SimOptions.h"
#include "testing/SimProcess.h"
#include "ui/OperatorMessages.h"
#include "ui/frmMain.h"

using namespace kv27;

namespace {

using Steady = std::chrono::steady_clock;

double MsBetween(Steady::time_point from, Steady::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Options {
  std::string sim;
  int idleSeconds = 30;
  int presses = 20;
  uint32_t turnaroundMs = SimOptions{}.turnaroundMs;
};

bool ParsePositive(const char* text, int max, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > max) return false;
  out = int(v);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    int v = 0;
    if (a == "--smoke") {
      o.idleSeconds = 2;
      o.presses = 3;
    } else if (a == "--sim" && hasValue) {
      o.sim = argv[++i];
    } else if (a == "--idle-seconds" && hasValue && ParsePositive(argv[++i], 3600, v)) {
      o.idleSeconds = v;
    } else if (a == "--presses" && hasValue && ParsePositive(argv[++i], 10000, v)) {
      o.presses = v;
    } else if (a == "--turnaround" && hasValue && ParsePositive(argv[++i], 10000, v)) {
      o.turnaroundMs = uint32_t(v);
    } else {
      std::fprintf(stderr, "kv27-bench-window: bad argument: %s\n", a.c_str());
      return false;
    }
  }
  if (o.sim.empty()) {
    std::fprintf(stderr, "kv27-bench-window: --sim PATH (the kv27-sim program) is required\n");
    return false;
  }
  return true;
}

// Runs the event loop for `ms` (a coarse timer could end it 5 % early).
void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void PrintSpread(const char* key, const std::vector<double>& v) {
  std::printf("%s_min_ms=%.1f\n%s_median_ms=%.1f\n%s_max_ms=%.1f\n", key,
              *std::min_element(v.begin(), v.end()), key, Median(v), key,
              *std::max_element(v.begin(), v.end()));
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "kv27-bench-window: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  TempDir dir;
  if (dir.path().empty()) return Fail("no temporary directory");
  const std::string ports = dir / "ports";
  std::filesystem::create_directory(ports);
  SimProcess sim;
  const Result<void> started =
      sim.Start(options.sim,
                {"--link", ports + "/COM1", "--rate", "9600", "--seed", "7", "--turnaround",
                 std::to_string(options.turnaroundMs)},
                dir / "sim.err");
  if (!started) return Fail("kv27-sim did not start: " + started.text());

  // The window as the program builds it, but with its own ports directory,
  // settings file and a recorder instead of message boxes.
  qputenv("KV27_PORTS", QByteArray::fromStdString(ports));
  QtRuntime runtime;
  PosixSerialLibrary library;
  kv27::RecordingMessages messages;
  QSettings settings(QString::fromStdString(dir / "kv27.conf"), QSettings::IniFormat);
  auto window = std::make_unique<frmMain>(library, runtime, messages, settings);
  window->show();
  RunFor(100);

  window->Controls().ComboPort->setCurrentText(QStringLiteral("COM1"));
  window->Controls().Combt->setCurrentText(QStringLiteral("9600"));
  window->Controls().cmdOpenPort->click();
  if (!window->oComm() || !window->oComm()->PortOpen()) {
    return Fail("COM1 did not open" + (messages.shown.empty()
                                           ? std::string()
                                           : ": " + messages.shown[0].text.toStdString()));
  }
  // Let the start-up work settle before the idle window.
  RunFor(1000);

  // 1. Idle with the port open.
  long ticks = 0;
  QObject::connect(&window->timerPCComm(), &Timer::Tick, [&ticks] { ++ticks; });
  const double cpu0 = kv27::bench::CpuSecondsOfSelf();
  const auto wall0 = Steady::now();
  RunFor(options.idleSeconds * 1000);
  const double cpu = kv27::bench::CpuSecondsOfSelf() - cpu0;
  const double wall = MsBetween(wall0, Steady::now()) / 1000;
  std::printf("idle_seconds=%.3f\nidle_cpu_seconds=%.4f\nidle_cpu_share_percent=%.3f\n", wall, cpu,
              100 * cpu / wall);
  std::printf("idle_poll_ticks=%ld\nidle_poll_ticks_per_second=%.2f\n", ticks,
              double(ticks) / wall);

  // 2. Memory with the port open.
  std::printf("open_vmrss_kb=%ld\nopen_vmhwm_kb=%ld\n", kv27::bench::StatusKb("VmRSS").value_or(-1),
              kv27::bench::StatusKb("VmHWM").value_or(-1));

  // 3. Press to value.
  auto* field = window->Controls().Conversion_data;
  auto* button = window->Controls().Command9;
  std::mt19937 phase(27);
  std::uniform_int_distribution<int> beforePress(0, cComm::kPollIntervalMs - 1);
  std::vector<double> total, toFrameEnd, frameEndToShown;
  for (int i = 0; i < options.presses; ++i) {
    RunFor(beforePress(phase));
    Steady::time_point frameEnd{}, shownAt{};
    bool ended = false, shown = false;
    QEventLoop loop;
    const auto onComm = QObject::connect(window->oComm(), &cComm::OnComm, [&] {
      if (!ended) frameEnd = Steady::now();
      ended = true;
    });
    // The press clears the field to " " first; the value is the next text.
    const auto onText = QObject::connect(field, &QLineEdit::textChanged, [&](const QString& t) {
      if (shown || t.trimmed().isEmpty()) return;
      shownAt = Steady::now();
      shown = true;
      loop.quit();
    });
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    const auto pressedAt = Steady::now();
    button->click();
    if (!shown) loop.exec();
    QObject::disconnect(onComm);
    QObject::disconnect(onText);
    if (!shown || !ended) {
      return Fail("press " + std::to_string(i + 1) + " showed no value; monitor:\n" +
                  window->MonitorText().toStdString());
    }
    total.push_back(MsBetween(pressedAt, shownAt));
    toFrameEnd.push_back(MsBetween(pressedAt, frameEnd));
    frameEndToShown.push_back(MsBetween(frameEnd, shownAt));
  }
  // The reply's last byte arrives the turnaround plus 7 characters (10 bits
  // each at 9600 bit/s) after the press; the request crosses a pty at once.
  // The poll that reads it comes at most 50 ms later, and the frame ends at
  // the first poll more than 100 ms after that one: nominally the third tick
  // (150 ms). A frame ended sooner than 150 ms after that arrival ended at the
  // second tick, whose ms clock read 101 ms.
  const double replyEndMs = options.turnaroundMs + 7 * 10 * 1000.0 / 9600;
  const auto early = std::count_if(toFrameEnd.begin(), toFrameEnd.end(),
                                   [&](double ms) { return ms < replyEndMs + 150; });
  std::printf("presses=%d\nsim_turnaround_ms=%u\n", options.presses, options.turnaroundMs);
  std::printf("frames_ended_at_second_tick=%ld\n", long(early));
  std::printf("press_to_frame_end_each_ms=");
  for (size_t i = 0; i < toFrameEnd.size(); ++i) std::printf("%s%.1f", i ? " " : "", toFrameEnd[i]);
  std::printf("\n");
  PrintSpread("press_to_value", total);
  PrintSpread("press_to_frame_end", toFrameEnd);
  PrintSpread("frame_end_to_value", frameEndToShown);
  std::fflush(stdout);

  if (!messages.shown.empty())
    return Fail("the window showed: " + messages.shown[0].text.toStdString());
  if (ticks == 0) return Fail("the poll never ran");
  window.reset();
  if (sim.Stop() != 0) return Fail("kv27-sim did not end cleanly");
  return 0;
}
