// The Windows serial library on COM ports that lead to real pseudo-terminals:
// run under wine by tests/windows/serial_wine_test.sh, which maps the ports
// and says which is which:
//   KV27_WINE_SIM_COM      kv27-sim, 9600 bit/s 8N1, station 1
//   KV27_WINE_STALLED_COM  a kv27-sim that is stopped: it takes no byte
//   KV27_WINE_NOT_SERIAL_COM  a device that is no serial line
//   KV27_WINE_ABSENT_COM   a number with nothing behind it
#include "serial/win/WinSerialLibrary.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "codec/Crc16.h"
#include "device/RegisterMap.h"
#include "master/LineOpener.h"
#include "master/ModbusMaster.h"
#include "runtime/QtRuntime.h"
#include "serial/BaudTable.h"
#include "serial/ComPortMap.h"
#include "sim/Kv27Model.h"

using namespace kv27;

namespace {

// Generous: the test must pass on a loaded machine, where wine is slow.
constexpr int kWaitMs = 15000;

int PortOf(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? std::atoi(value) : 0;
}

class WinSerialLibraryOnWine : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = PortOf("KV27_WINE_SIM_COM");
    stalled = PortOf("KV27_WINE_STALLED_COM");
    notSerial = PortOf("KV27_WINE_NOT_SERIAL_COM");
    absent = PortOf("KV27_WINE_ABSENT_COM");
    if (sim <= 0 || stalled <= 0 || notSerial <= 0 || absent <= 0) {
      GTEST_SKIP() << "run by tests/windows/serial_wine_test.sh, which maps the ports";
    }
  }

  // Reads until `count` bytes came or kWaitMs passed, waiting on readiness.
  ByteFrame ReadWatched(WinSerialLibrary& library, int port, size_t count, int* calls = nullptr) {
    ByteFrame got;
    int n = 0;
    EXPECT_EQ(library.WatchReadable(port,
                                    [&] {
                                      ++n;
                                      uint8_t buf[64];
                                      int r = 0;
                                      while ((r = library.sio_read(port, buf, sizeof buf)) > 0) {
                                        got.insert(got.end(), buf, buf + r);
                                      }
                                    }),
              kSioOk);
    (void)QTest::qWaitFor([&] { return got.size() >= count; }, kWaitMs);
    EXPECT_EQ(library.WatchReadable(port, nullptr), kSioOk);
    if (calls) *calls = n;
    return got;
  }

  int sim = 0, stalled = 0, notSerial = 0, absent = 0;
};

// The reply the module gives to 03 at `reg` for one register: its value as
// delivered, which the limits keep (they do not drift).
ByteFrame UpperLimitReply() {
  const auto value = uint16_t(Kv27Model::Channel{}.upper);
  return WithCRC({1, 3, 2, uint8_t(value >> 8), uint8_t(value & 0xFF)});
}

}  // namespace

TEST_F(WinSerialLibraryOnWine, OpensAtTheLineAndReadsTheRateBack) {
  WinSerialLibrary library;
  ASSERT_EQ(OpenLine(library, sim, LineFormat{}), kSioOk);
  EXPECT_EQ(library.sio_getbaud(sim), 9600);
  const int mode = *SioMode(LineFormat{});
  EXPECT_EQ(library.sio_ioctl(sim, GetBaudCode(19200), mode), kSioOk);
  EXPECT_EQ(library.sio_getbaud(sim), 19200);
  EXPECT_EQ(
      library.sio_ioctl(sim, GetBaudCode(9600), *SioMode({9600, StopBits::kTwo, Parity::kNone})),
      kSioOk);
  // A pseudo-terminal reports another parity than it was given (the bytes
  // pass unchanged): the driver's acceptance is the word.
  for (const Parity parity : {Parity::kEven, Parity::kOdd, Parity::kNone}) {
    EXPECT_EQ(library.sio_ioctl(sim, GetBaudCode(9600), *SioMode({9600, StopBits::kOne, parity})),
              kSioOk)
        << Row(parity).name;
  }
  // A rate the pseudo-terminal cannot run is taken by the driver, which
  // keeps another: read back, it is refused and the line is as it was.
  EXPECT_EQ(library.sio_ioctl(sim, GetBaudCode(7200), mode), kSioBadParam);
  EXPECT_EQ(library.sio_getbaud(sim), 9600);
  EXPECT_EQ(library.sio_ioctl(sim, 99, mode), kSioBadParam);
  EXPECT_EQ(library.sio_flowctrl(sim, 1), kSioBadParam);
  for (const int flow :
       {kSioFlowRtsCts, kSioFlowXonXoff, kSioFlowRtsCts | kSioFlowXonXoff, kSioFlowNone}) {
    EXPECT_EQ(library.sio_flowctrl(sim, flow), kSioOk) << flow;
  }
  EXPECT_EQ(library.sio_DTR(sim, 0), kSioOk);
  EXPECT_EQ(library.sio_RTS(sim, 0), kSioOk);
  EXPECT_EQ(library.sio_DTR(sim, 1), kSioOk);
  EXPECT_EQ(library.sio_RTS(sim, 1), kSioOk);
  EXPECT_FALSE(library.DevicePath(sim).empty());
  EXPECT_EQ(library.sio_close(sim), kSioOk);
  EXPECT_EQ(library.sio_close(sim), kSioBadPort);
  EXPECT_EQ(library.sio_getbaud(sim), kSioBadPort);
}

TEST_F(WinSerialLibraryOnWine, NothingAtANumberIsNoDeviceAndAnotherDeviceIsNotSerial) {
  WinSerialLibrary library;
  EXPECT_EQ(library.sio_open(absent), kSioNoDevice);
  // The system decided it, and says why in its own words.
  const std::string reason = library.SystemReason(absent);
  EXPECT_FALSE(reason.empty());
  EXPECT_NE(reason.rfind("Windows error", 0), 0u) << reason;
  EXPECT_NE(reason.back(), '\n');
  EXPECT_EQ(library.sio_open(0), kSioNoDevice);
  EXPECT_EQ(library.sio_open(notSerial), kSioNotSerial);
  // No serial port is the answer, not a failure of the system.
  EXPECT_EQ(library.SystemReason(notSerial), "");
  // Nothing of a failed open stays held.
  EXPECT_EQ(library.sio_open(notSerial), kSioNotSerial);
  uint8_t byte = 0;
  EXPECT_EQ(library.sio_read(absent, &byte, 1), kSioBadPort);
  EXPECT_EQ(library.sio_write(absent, &byte, 1), kSioBadPort);
  // A port list finds the simulator's port among the listed numbers.
  std::vector<int> listed;
  for (int n = 1; n <= kListedComPorts; ++n) {
    if (library.sio_open(n) == kSioOk) listed.push_back(n);
    (void)library.sio_close(n);
  }
  EXPECT_NE(std::find(listed.begin(), listed.end(), sim), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), stalled), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), notSerial), listed.end());
}

TEST_F(WinSerialLibraryOnWine, APortHeldHereIsInUseUntilItIsClosed) {
  WinSerialLibrary first;
  WinSerialLibrary second;
  ASSERT_EQ(first.sio_open(sim), kSioOk);
  EXPECT_EQ(first.SystemReason(sim), "");
  EXPECT_EQ(first.sio_open(sim), kSioInUse);
  EXPECT_EQ(second.sio_open(sim), kSioInUse);
  // Held by one of the tool's programs: the library's own finding.
  EXPECT_EQ(second.SystemReason(sim), "");
  EXPECT_EQ(first.sio_close(sim), kSioOk);
  EXPECT_EQ(second.sio_open(sim), kSioOk);
}

// Run in a process of its own by the next test: holds the port until its
// input closes.
TEST_F(WinSerialLibraryOnWine, HolderHoldsThePortUntilItsInputCloses) {
  if (!std::getenv("KV27_WINE_HOLDER")) GTEST_SKIP() << "the other program of the in-use test";
  WinSerialLibrary library;
  ASSERT_EQ(library.sio_open(sim), kSioOk);
  std::cout << "held" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
}

TEST_F(WinSerialLibraryOnWine, APortHeldByAnotherProgramIsInUse) {
  QProcess holder;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KV27_WINE_HOLDER", "1");
  holder.setProcessEnvironment(env);
  holder.start(QCoreApplication::applicationFilePath(),
               {"--gtest_filter=WinSerialLibraryOnWine.HolderHoldsThePortUntilItsInputCloses"});
  ASSERT_TRUE(holder.waitForStarted(kWaitMs));
  QByteArray out;
  (void)QTest::qWaitFor(
      [&] {
        out += holder.readAllStandardOutput();
        return out.contains("held") || holder.state() == QProcess::NotRunning;
      },
      kWaitMs * 2);
  ASSERT_TRUE(out.contains("held")) << out.toStdString();

  WinSerialLibrary library;
  EXPECT_EQ(library.sio_open(sim), kSioInUse);
  holder.closeWriteChannel();
  ASSERT_TRUE(holder.waitForFinished(kWaitMs));
  EXPECT_EQ(holder.exitCode(), 0) << holder.readAll().toStdString();
  EXPECT_EQ(library.sio_open(sim), kSioOk);
}

TEST_F(WinSerialLibraryOnWine, TheModuleAnswersRegister0x3CAndReadinessSaysSo) {
  WinSerialLibrary library;
  ASSERT_EQ(OpenLine(library, sim, LineFormat{}), kSioOk);
  const ByteFrame request =
      RequestFrame(MasterRequest::Read(1, Function::kReadHolding, kRegUpperLimit));
  ASSERT_EQ(request, (ByteFrame{0x01, 0x03, 0x00, 0x3C, 0x00, 0x01, 0x44, 0x06}));
  uint8_t nothing[8];
  EXPECT_EQ(library.sio_read(sim, nothing, sizeof nothing), 0);
  ASSERT_EQ(library.sio_write(sim, request.data(), int(request.size())), int(request.size()));
  int calls = 0;
  const ByteFrame reply = ReadWatched(library, sim, UpperLimitReply().size(), &calls);
  EXPECT_EQ(reply, UpperLimitReply());
  EXPECT_GE(calls, 1);
  EXPECT_TRUE(CheckCRC(reply, int16_t(reply.size())));
}

TEST_F(WinSerialLibraryOnWine, ReadinessIsCalledAgainWhileBytesWait) {
  WinSerialLibrary library;
  ASSERT_EQ(OpenLine(library, sim, LineFormat{}), kSioOk);
  const ByteFrame request =
      RequestFrame(MasterRequest::Read(1, Function::kReadHolding, kRegUpperLimit));
  ASSERT_EQ(library.sio_write(sim, request.data(), int(request.size())), int(request.size()));
  // A watcher that takes one byte a call is called once for each.
  ByteFrame got;
  int calls = 0;
  ASSERT_EQ(library.WatchReadable(sim,
                                  [&] {
                                    ++calls;
                                    uint8_t byte = 0;
                                    if (library.sio_read(sim, &byte, 1) == 1) got.push_back(byte);
                                  }),
            kSioOk);
  (void)QTest::qWaitFor([&] { return got.size() >= UpperLimitReply().size(); }, kWaitMs);
  EXPECT_EQ(got, UpperLimitReply());
  EXPECT_GE(calls, int(UpperLimitReply().size()));
  // Nothing waits now: no more calls.
  const int before = calls;
  QTest::qWait(200);
  EXPECT_EQ(calls, before);

  // A watcher may close the port; it is not called after that.
  ASSERT_EQ(library.sio_write(sim, request.data(), int(request.size())), int(request.size()));
  int closingCalls = 0;
  ASSERT_EQ(library.WatchReadable(sim,
                                  [&] {
                                    ++closingCalls;
                                    EXPECT_EQ(library.sio_close(sim), kSioOk);
                                  }),
            kSioOk);
  (void)QTest::qWaitFor([&] { return closingCalls > 0; }, kWaitMs);
  QTest::qWait(200);
  EXPECT_EQ(closingCalls, 1);
}

TEST_F(WinSerialLibraryOnWine, TheMasterReadsThroughReadinessAndTimesOutOnSilence) {
  WinSerialLibrary library;
  QtRuntime runtime;
  ASSERT_EQ(OpenLine(library, sim, LineFormat{}), kSioOk);
  ModbusMaster master(library, runtime, sim, LineFormat{});
  master.SetResponseTimeoutMs(2000);
  const auto read = [&](uint8_t address, int timeoutMs) {
    std::optional<MasterResult> result;
    MasterRequest request = MasterRequest::Read(address, Function::kReadHolding, kRegUpperLimit, 2);
    request.timeoutMs = timeoutMs;
    master.Submit(request, [&](const MasterResult& r) { result = r; });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs);
    return result;
  };
  const auto limits = read(1, -1);
  ASSERT_TRUE(limits && limits->ok()) << (limits ? limits->problem : "no result");
  const auto upper = uint16_t(Kv27Model::Channel{}.upper);
  EXPECT_EQ(limits->registers, (std::vector<uint16_t>{upper, upper}));
  // Readiness brings every reply: a run of reads, each answered, and how
  // long they took (shown, for the figures).
  uint32_t fastest = UINT32_MAX, slowest = 0;
  for (int i = 0; i < 20; ++i) {
    const auto r = read(1, -1);
    ASSERT_TRUE(r && r->ok()) << "read " << i << ": " << (r ? r->problem : "no result");
    EXPECT_EQ(r->registers, limits->registers);
    fastest = std::min(fastest, r->responseMs);
    slowest = std::max(slowest, r->responseMs);
  }
  std::cout << "20 reads of 2 registers at 9600 bit/s: " << fastest << " ... " << slowest
            << " ms from the request's write to the reply's last byte" << std::endl;

  // No station 7 on this line: the request ends at its own time-out, not
  // earlier and not much later.
  QElapsedTimer clock;
  clock.start();
  const auto silent = read(7, 300);
  const qint64 tookMs = clock.elapsed();
  ASSERT_TRUE(silent.has_value());
  EXPECT_EQ(silent->outcome, MasterOutcome::kTimeout) << silent->problem;
  EXPECT_GE(tookMs, 300);
  EXPECT_LT(tookMs, 300 + kWaitMs / 3);

  // The line is good for the next request.
  const auto again = read(1, -1);
  ASSERT_TRUE(again && again->ok()) << (again ? again->problem : "no result");
}

// RS-485 direction on a COM port that leads to a pseudo-terminal: the DCB
// the driver reads back after the driver's own RTS toggle was asked for,
// and RTS driven by the master through EscapeCommFunction, level by level
// in the DCB, around requests the module answers.
// The Windows library, with the RTS levels, writes and drains in the order
// they were made and what each returned.
class RecordingWinLibrary : public WinSerialLibrary {
 public:
  std::vector<std::string> steps;
  int sio_RTS(int port, int level) override {
    const int r = WinSerialLibrary::sio_RTS(port, level);
    steps.push_back("RTS " + std::to_string(level) + (r == kSioOk ? " ok" : " failed"));
    return r;
  }
  int sio_write(int port, const uint8_t* buffer, int length) override {
    const int n = WinSerialLibrary::sio_write(port, buffer, length);
    steps.push_back("write " + std::to_string(n));
    return n;
  }
  int DrainOutput(int port) override {
    const int r = WinSerialLibrary::DrainOutput(port);
    steps.push_back(r == kSioOk ? "drain ok" : "drain failed");
    return r;
  }
};

TEST_F(WinSerialLibraryOnWine, Rs485TheDcbSetAndRtsDrivenByTheMaster) {
  RecordingWinLibrary library;
  QtRuntime runtime;
  ASSERT_EQ(OpenLine(library, sim, LineFormat{}), kSioOk);
  const auto opened = library.DriverState(sim);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->rtsControl, kWinRtsEnable);

  const Rs485Settings onSend{Rs485Mode::kRtsOnSend, 0, 0};
  const int toggle = library.SetDriverRs485(sim, onSend);
  const auto state = library.DriverState(sim);
  ASSERT_TRUE(state);
  // Wine on a pseudo-terminal does not keep the toggle: refused, and RTS
  // is the master's again (printed, so that a driver that keeps it shows).
  std::cout << "RTS_CONTROL_TOGGLE asked: result " << toggle << ", the DCB reads back RTS control "
            << int(state->rtsControl) << std::endl;
  EXPECT_TRUE((toggle == kSioOk && state->rtsControl == kWinRtsToggle) ||
              (toggle == kSioBadParam && state->rtsControl == kWinRtsEnable));
  // The rest of the line stays as it was.
  EXPECT_EQ(state->baudRate, opened->baudRate);
  EXPECT_EQ(state->outxCtsFlow, opened->outxCtsFlow);

  // What the driver cannot do is left to the master: RTS is the master's
  // again in the DCB.
  for (const Rs485Settings& s : {Rs485Settings{Rs485Mode::kRtsAfterSend, 0, 0},
                                 Rs485Settings{Rs485Mode::kRtsOnSend, 2, 1}}) {
    Rs485Settings drives;
    EXPECT_EQ(SetUpRs485(library, sim, s, &drives), kSioOk);
    EXPECT_EQ(drives, s);
    EXPECT_EQ(library.DriverState(sim)->rtsControl, kWinRtsEnable);
  }

  // RTS driven by the master through EscapeCommFunction: each level set
  // (and taken by the driver) in its order around each request, from the
  // idle level on: low for rts-on-send, high for rts-after-send. A
  // pseudo-terminal has no RTS line for GetCommState to read back.
  for (const Rs485Mode mode : {Rs485Mode::kRtsOnSend, Rs485Mode::kRtsAfterSend}) {
    SCOPED_TRACE(std::string(Rs485ModeName(mode)));
    const Rs485Settings drives{mode, 1, 1};
    library.steps.clear();
    {
      ModbusMaster master(library, runtime, sim, LineFormat{});
      master.SetRs485(drives);
      for (int i = 0; i < 3; ++i) {
        std::optional<MasterResult> result;
        master.Submit(MasterRequest::Read(1, Function::kReadHolding, kRegUpperLimit, 2),
                      [&](const MasterResult& r) { result = r; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs);
        ASSERT_TRUE(result && result->ok()) << (result ? result->problem : "no result");
        // RTS is back before the next request goes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return library.steps.size() == size_t(1 + 4 * (i + 1)); },
                                    kWaitMs));
      }
    }
    const std::string send = "RTS " + std::to_string(drives.SendingLevel()) + " ok";
    const std::string idle = "RTS " + std::to_string(drives.IdleLevel()) + " ok";
    std::vector<std::string> expected = {idle};
    for (int i = 0; i < 3; ++i)
      expected.insert(expected.end(), {send, "write 8", "drain ok", idle});
    EXPECT_EQ(library.steps, expected);
  }
  EXPECT_EQ(library.sio_close(sim), kSioOk);
}

TEST_F(WinSerialLibraryOnWine, AReadNeverWaitsAndAWriteWaitsAtMostItsTimeout) {
  WinSerialLibrary library;
  ASSERT_EQ(OpenLine(library, stalled, LineFormat{}), kSioOk);
  uint8_t buf[64];
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(library.sio_read(stalled, buf, sizeof buf), 0);
  EXPECT_LT(clock.elapsed(), 1000);

  ASSERT_EQ(library.sio_SetWriteTimeouts(stalled, 250), kSioOk);
  uint32_t ms = 0;
  ASSERT_EQ(library.sio_GetWriteTimeouts(stalled, &ms), kSioOk);
  EXPECT_EQ(ms, 250u);
  // Far more than the pseudo-terminal holds while nobody reads it.
  const std::vector<uint8_t> lot(4 * 1024 * 1024, 0x55);
  int total = 0;
  qint64 longestMs = 0;
  for (int i = 0; i < 3; ++i) {
    clock.restart();
    const int n = library.sio_write(stalled, lot.data(), int(lot.size()));
    longestMs = std::max(longestMs, clock.elapsed());
    ASSERT_GE(n, 0);
    total += n;
  }
  EXPECT_LT(total, 3 * int(lot.size()));
  // The last write found the line full: it waited its whole time-out, and
  // no more than a loaded machine adds.
  EXPECT_GE(longestMs, 240);
  EXPECT_LT(longestMs, 250 + kWaitMs / 3);
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
