// What every serial library promises (serial/SerialLibrary.h), held by both
// forms the tool meets: the fake that the unit tests run on, in virtual
// time, and the real one over a pseudo-terminal, in real time. One table of
// cases runs on both, so that the fake cannot drift from the real thing.
//
// The real side waits by polling for a condition within generous bounds,
// never for a fixed time, so that a loaded machine only makes it slower; a
// fixed wait only ever shows that something did not happen.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/QtRuntime.h"
#include "serial/BaudTable.h"
#include "serial/ComPortMap.h"
#include "serial/SerialLibrary.h"
#include "serial/posix/CustomSpeed.h"
#include "serial/posix/PosixSerialLibrary.h"
#include "serial/posix/UucpLock.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/Pty.h"
#include "testing/VirtualRuntime.h"

using namespace kv27;

namespace {

constexpr int kPort = 1;    // a port that is there
constexpr int kAbsent = 2;  // nothing at that number
// Long enough for a loaded machine; the virtual side stops as soon as the
// condition holds, so it costs nothing there.
constexpr int kBoundMs = 10000;

}  // namespace

// The two forms, at file scope so that the test names show them plainly
// ("...<OnPosixSerialLibrary>").

// The fake serial library in virtual time, with readiness.
class OnFakeSerialLibrary {
 public:
  OnFakeSerialLibrary() { library_.AddPort(kPort); }

  SerialLibrary& Library() { return library_; }
  const Clock& clock() const { return runtime_.clock(); }

  // The other end sends `bytes` to the tool now.
  void PeerSends(const ByteFrame& bytes) {
    library_.Deliver(kPort, bytes, runtime_.clock().GetTickCount());
  }
  // The next `count` bytes the tool wrote, as the other end got them.
  ByteFrame PeerReceives(size_t count) {
    ByteFrame all;
    for (const ByteFrame& w : library_.Port(kPort)->writes)
      all.insert(all.end(), w.begin(), w.end());
    const size_t end = std::min(all.size(), taken_ + count);
    ByteFrame got(all.begin() + long(taken_), all.begin() + long(end));
    taken_ = end;
    return got;
  }
  // The other end goes: the adapter is pulled.
  void HangUp() { library_.SetHungUp(kPort, true); }

  // The line settings as the other end sees them.
  int32_t PeerRate() const { return BaudRateOfCode(library_.Port(kPort)->baudCode); }
  bool PeerTwoStopBits() const { return (library_.Port(kPort)->mode & kSioStopMask) == kSioStop2; }
  bool PeerOddParity() const {
    return (library_.Port(kPort)->mode & kSioParityMask) == kSioParityOdd;
  }

  // Lets time pass until `done` holds, at most `maxMs`; whether it held.
  bool RunUntil(const std::function<bool()>& done, int maxMs) {
    return runtime_.AdvanceUntil(done, uint64_t(maxMs));
  }
  // Lets `ms` pass.
  void Run(int ms) { runtime_.Advance(uint64_t(ms)); }

 private:
  VirtualRuntime runtime_;
  FakeSerialLibrary library_{static_cast<Runtime&>(runtime_)};
  size_t taken_ = 0;
};

// PosixSerialLibrary on a pseudo-terminal whose master side the test plays,
// on the real event loop.
class OnPosixSerialLibrary {
 public:
  OnPosixSerialLibrary() {
    ports_.Link(kPort, pty_.slavePath);
    library_ = std::make_unique<PosixSerialLibrary>(ComPortMap::ForDirectory(ports_.Root()),
                                                    UucpLocks({locks_.path().toStdString()}));
  }

  SerialLibrary& Library() { return *library_; }
  const Clock& clock() const { return runtime_.clock(); }

  void PeerSends(const ByteFrame& bytes) {
    ASSERT_EQ(::write(pty_.master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  ByteFrame PeerReceives(size_t count) { return pty_.ReadMaster(count, kBoundMs); }
  void HangUp() { pty_.CloseMaster(); }

  // The pty's settings, which the master side reads as the terminal has them.
  int32_t PeerRate() const { return int32_t(GetLineSpeed(pty_.master)); }
  bool PeerTwoStopBits() const { return PeerTermios().c_cflag & CSTOPB; }
  bool PeerOddParity() const { return PeerTermios().c_cflag & PARODD; }

  bool RunUntil(const std::function<bool()>& done, int maxMs) {
    return QTest::qWaitFor(done, maxMs);
  }
  void Run(int ms) { QTest::qWait(ms); }

 private:
  termios PeerTermios() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(pty_.master, &t), 0);
    return t;
  }

  PtyPort pty_;
  PortsDir ports_;
  QTemporaryDir locks_;
  QtRuntime runtime_;
  std::unique_ptr<PosixSerialLibrary> library_;
};

namespace {

template <typename Line>
class SerialLibraryContract : public ::testing::Test {
 protected:
  SerialLibrary& lib() { return line.Library(); }
  // Opens COM1 at 9600 bit/s, 8N1.
  void OpenAt9600() {
    ASSERT_EQ(lib().sio_open(kPort), kSioOk);
    ASSERT_EQ(lib().sio_ioctl(kPort, GetBaudCode(9600), kSioData8), kSioOk);
  }
  // Reads `buffer`-sized pieces into `got` until `count` bytes came; false
  // when a read failed, gave more than asked, or the bytes did not come.
  bool ReadUntil(ByteFrame& got, size_t count, int piece = 4) {
    bool sane = true;
    const bool came = line.RunUntil(
        [&] {
          uint8_t buffer[64];
          const int n = lib().sio_read(kPort, buffer, piece);
          if (n < 0 || n > piece) sane = false;
          if (n > 0) got.insert(got.end(), buffer, buffer + n);
          return !sane || got.size() >= count;
        },
        kBoundMs);
    return sane && came;
  }

  Line line;
};

using Lines = ::testing::Types<OnFakeSerialLibrary, OnPosixSerialLibrary>;
TYPED_TEST_SUITE(SerialLibraryContract, Lines);

TYPED_TEST(SerialLibraryContract, APortOpensExclusivelyAndClosesOnce) {
  SerialLibrary& lib = this->lib();
  EXPECT_EQ(lib.sio_open(kAbsent), kSioNoDevice);
  EXPECT_EQ(lib.DevicePath(kAbsent), "");
  EXPECT_NE(lib.DevicePath(kPort), "");
  EXPECT_TRUE(lib.CarriesLineTime(kPort));
  EXPECT_FALSE(lib.IsNetworkPort(kPort));
  ASSERT_EQ(lib.sio_open(kPort), kSioOk);
  EXPECT_EQ(lib.sio_open(kPort), kSioInUse);
  EXPECT_EQ(lib.sio_close(kPort), kSioOk);
  EXPECT_EQ(lib.sio_close(kPort), kSioBadPort);
  EXPECT_EQ(lib.sio_open(kPort), kSioOk);  // released, it opens again
}

TYPED_TEST(SerialLibraryContract, EveryOperationOnAPortThatIsNotOpenIsBadPort) {
  SerialLibrary& lib = this->lib();
  uint8_t buffer[4] = {1, 2, 3, 4};
  uint32_t ms = 0;
  const struct {
    const char* name;
    std::function<int(int)> call;
  } operations[] = {
      {"sio_ioctl", [&](int p) { return lib.sio_ioctl(p, GetBaudCode(9600), kSioData8); }},
      {"sio_flowctrl", [&](int p) { return lib.sio_flowctrl(p, kSioFlowNone); }},
      {"sio_DTR", [&](int p) { return lib.sio_DTR(p, 1); }},
      {"sio_RTS", [&](int p) { return lib.sio_RTS(p, 1); }},
      {"sio_getbaud", [&](int p) { return int(lib.sio_getbaud(p)); }},
      {"sio_read", [&](int p) { return lib.sio_read(p, buffer, 4); }},
      {"sio_write", [&](int p) { return lib.sio_write(p, buffer, 4); }},
      {"sio_GetWriteTimeouts", [&](int p) { return lib.sio_GetWriteTimeouts(p, &ms); }},
      {"sio_SetWriteTimeouts", [&](int p) { return lib.sio_SetWriteTimeouts(p, 100); }},
      {"sio_close", [&](int p) { return lib.sio_close(p); }},
      {"WatchReadable", [&](int p) { return lib.WatchReadable(p, [] {}); }},
      {"DrainOutput", [&](int p) { return lib.DrainOutput(p); }},
      {"SetDriverRs485",
       [&](int p) { return lib.SetDriverRs485(p, Rs485Settings{Rs485Mode::kKernel}); }},
  };
  const auto all = [&](const char* when) {
    for (int port : {kPort, kAbsent}) {
      for (const auto& op : operations) {
        EXPECT_EQ(op.call(port), kSioBadPort) << op.name << " on COM" << port << ", " << when;
      }
    }
  };
  all("never opened");
  ASSERT_EQ(lib.sio_open(kPort), kSioOk);
  ASSERT_EQ(lib.sio_close(kPort), kSioOk);
  all("closed again");
}

TYPED_TEST(SerialLibraryContract, SuccessesAndTheLibrarysOwnRefusalsHaveNoSystemReason) {
  SerialLibrary& lib = this->lib();
  EXPECT_EQ(lib.sio_open(kAbsent), kSioNoDevice);
  EXPECT_EQ(lib.SystemReason(kAbsent), "");
  uint8_t buffer[4] = {};
  EXPECT_EQ(lib.sio_read(kPort, buffer, 4), kSioBadPort);
  EXPECT_EQ(lib.SystemReason(kPort), "");
  ASSERT_EQ(lib.sio_open(kPort), kSioOk);
  EXPECT_EQ(lib.SystemReason(kPort), "");
  EXPECT_EQ(lib.sio_open(kPort), kSioInUse);
  EXPECT_EQ(lib.SystemReason(kPort), "");
  EXPECT_EQ(lib.sio_ioctl(kPort, 20, kSioData8), kSioBadParam);
  EXPECT_EQ(lib.SystemReason(kPort), "");
  EXPECT_EQ(lib.sio_ioctl(kPort, GetBaudCode(9600), kSioData8), kSioOk);
  EXPECT_EQ(lib.sio_write(kPort, buffer, 4), 4);
  EXPECT_EQ(lib.sio_read(kPort, buffer, 4), 0);
  EXPECT_EQ(lib.SystemReason(kPort), "");
}

// A line without RS-485 mode in its driver (a pseudo-terminal, the fake's
// port unless told otherwise): off asks nothing, the kernel's mode and the
// master's are refused, and the port works on as before; the output drains.
TYPED_TEST(SerialLibraryContract, ALineWithoutRs485ModeRefusesItAndDrains) {
  SerialLibrary& lib = this->lib();
  this->OpenAt9600();
  EXPECT_EQ(lib.SetDriverRs485(kPort, Rs485Settings{}), kSioOk);
  for (const Rs485Mode mode :
       {Rs485Mode::kKernel, Rs485Mode::kRtsOnSend, Rs485Mode::kRtsAfterSend}) {
    EXPECT_EQ(lib.SetDriverRs485(kPort, Rs485Settings{mode, 1, 2}), kSioBadParam)
        << Rs485ModeName(mode);
  }
  const ByteFrame bytes = {0x01, 0x03, 0x00, 0x3C};
  ASSERT_EQ(lib.sio_write(kPort, bytes.data(), int(bytes.size())), int(bytes.size()));
  EXPECT_EQ(lib.DrainOutput(kPort), kSioOk);
  EXPECT_EQ(this->line.PeerReceives(bytes.size()), bytes);
}

TYPED_TEST(SerialLibraryContract, SettingsReachTheLine) {
  ASSERT_EQ(this->lib().sio_open(kPort), kSioOk);
  const struct {
    int32_t rate;
    int mode;
    bool twoStops, odd;
  } cases[] = {
      {19200, kSioData8 | kSioStop2 | kSioParityOdd, true, true},
      {300, kSioData8 | kSioParityEven, false, false},
      {9600, kSioData8, false, false},
      {115200, kSioData8 | kSioStop2, true, false},
      {7200, kSioData8 | kSioParityOdd, false, true},  // a rate without a termios constant
      {50, kSioData8, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_EQ(this->lib().sio_ioctl(kPort, GetBaudCode(c.rate), c.mode), kSioOk);
    EXPECT_EQ(this->lib().sio_getbaud(kPort), c.rate);
    EXPECT_EQ(this->line.PeerRate(), c.rate);
    EXPECT_EQ(this->line.PeerTwoStopBits(), c.twoStops);
    EXPECT_EQ(this->line.PeerOddParity(), c.odd);
    for (int level : {1, 0}) {
      EXPECT_EQ(this->lib().sio_DTR(kPort, level), kSioOk);
      EXPECT_EQ(this->lib().sio_RTS(kPort, level), kSioOk);
    }
    for (int flow :
         {kSioFlowRtsCts, kSioFlowXonXoff, kSioFlowRtsCts | kSioFlowXonXoff, kSioFlowNone}) {
      EXPECT_EQ(this->lib().sio_flowctrl(kPort, flow), kSioOk) << "flow " << flow;
    }
    // Flow control leaves the rate as it was.
    EXPECT_EQ(this->lib().sio_getbaud(kPort), c.rate);
  }
}

TYPED_TEST(SerialLibraryContract, UnknownSettingsAreRefusedAndChangeNothing) {
  this->OpenAt9600();
  const struct {
    int code, mode;
  } formats[] = {{20, kSioData8},
                 {-1, kSioData8},
                 {GetBaudCode(9600), kSioData8 | 16},
                 {GetBaudCode(9600), kSioData8 | 64}};
  for (const auto& f : formats) {
    EXPECT_EQ(this->lib().sio_ioctl(kPort, f.code, f.mode), kSioBadParam)
        << "code " << f.code << ", mode " << f.mode;
  }
  // Half of a flow control pair, or a bit that names none, means nothing.
  for (int flow : {1, 2, 4, 8, 5, 16}) {
    EXPECT_EQ(this->lib().sio_flowctrl(kPort, flow), kSioBadParam) << "flow " << flow;
  }
  EXPECT_EQ(this->lib().sio_getbaud(kPort), 9600);
  EXPECT_EQ(this->line.PeerRate(), 9600);
  EXPECT_FALSE(this->line.PeerTwoStopBits());
}

TYPED_TEST(SerialLibraryContract, WrittenBytesReachThePeerUnchanged) {
  this->OpenAt9600();
  // Bytes that a terminal not in raw mode would change or act on: NUL, LF,
  // CR, XON, XOFF, ^C, ^D, ^Z, DEL.
  const ByteFrame bytes = {0x01, 0x03, 0x00, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x04, 0x1A, 0x7F, 0xFF};
  EXPECT_EQ(this->lib().sio_write(kPort, bytes.data(), int(bytes.size())), int(bytes.size()));
  EXPECT_EQ(this->line.PeerReceives(bytes.size()), bytes);
  EXPECT_EQ(this->lib().sio_write(kPort, bytes.data(), 0), 0);
  EXPECT_EQ(this->lib().sio_write(kPort, bytes.data(), -1), 0);  // nothing handed to the line
}

TYPED_TEST(SerialLibraryContract, ReadGivesWhatCameInOrderWithoutWaiting) {
  this->OpenAt9600();
  uint8_t buffer[16];
  const uint32_t before = this->line.clock().GetTickCount();
  EXPECT_EQ(this->lib().sio_read(kPort, buffer, sizeof buffer),
            0);  // a quiet line: nothing, at once
  EXPECT_LT(ElapsedMs(this->line.clock().GetTickCount(), before), 1000u);

  const ByteFrame sent = {0x01, 0x03, 0x02, 0x00, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x04, 0xFD};
  this->line.PeerSends(sent);
  ByteFrame got;
  EXPECT_TRUE(this->ReadUntil(got, sent.size(), 4)) << "no read may give more than it was asked";
  EXPECT_EQ(got, sent);
  EXPECT_EQ(this->lib().sio_read(kPort, buffer, sizeof buffer), 0);
  EXPECT_EQ(this->lib().sio_read(kPort, buffer, 0), 0);
}

TYPED_TEST(SerialLibraryContract, BytesThatCameWhileThePortWasClosedAreNotRead) {
  this->line.PeerSends({0xAA, 0xAB});  // before the first open
  this->OpenAt9600();
  this->line.PeerSends({0x01});
  ByteFrame got;
  EXPECT_TRUE(this->ReadUntil(got, 1));
  EXPECT_EQ(got, ByteFrame{0x01});

  ASSERT_EQ(this->lib().sio_close(kPort), kSioOk);
  this->line.PeerSends({0xBA, 0xBB});  // between a close and the next open
  this->OpenAt9600();
  this->line.PeerSends({0x02});
  got.clear();
  EXPECT_TRUE(this->ReadUntil(got, 1));
  EXPECT_EQ(got, ByteFrame{0x02});
}

TYPED_TEST(SerialLibraryContract, AWriteBlocksAtMostTheWriteTimeout) {
  SerialLibrary& lib = this->lib();
  this->OpenAt9600();
  uint32_t ms = 0;
  ASSERT_EQ(lib.sio_GetWriteTimeouts(kPort, &ms), kSioOk);
  EXPECT_EQ(ms, 1000u);  // the timeout of a freshly opened port
  ASSERT_EQ(lib.sio_SetWriteTimeouts(kPort, 200), kSioOk);
  ASSERT_EQ(lib.sio_GetWriteTimeouts(kPort, &ms), kSioOk);
  EXPECT_EQ(ms, 200u);

  // Far more than the tty layer buffers, and nobody reads.
  const std::vector<uint8_t> big(4 << 20, 0x55);
  const uint32_t before = this->line.clock().GetTickCount();
  const int written = lib.sio_write(kPort, big.data(), int(big.size()));
  const uint32_t took = ElapsedMs(this->line.clock().GetTickCount(), before);
  EXPECT_GE(written, 0);
  EXPECT_LE(written, int(big.size()));
  EXPECT_LT(took, 200u + 4000u);  // the timeout, and room for a loaded machine

  // A port opened again starts from its own timeout, not the one set before.
  ASSERT_EQ(lib.sio_close(kPort), kSioOk);
  ASSERT_EQ(lib.sio_open(kPort), kSioOk);
  ASSERT_EQ(lib.sio_GetWriteTimeouts(kPort, &ms), kSioOk);
  EXPECT_EQ(ms, 1000u);
}

TYPED_TEST(SerialLibraryContract, AWatcherIsToldWhileBytesWaitAndNotOnAQuietLine) {
  SerialLibrary& lib = this->lib();
  this->OpenAt9600();
  int calls = 0;
  ASSERT_EQ(lib.WatchReadable(kPort, [&] { ++calls; }), kSioOk);
  this->line.Run(50);
  EXPECT_EQ(calls, 0);  // a quiet line calls nobody

  // Level-triggered: a watcher that reads nothing is called again and again.
  this->line.PeerSends({0x01, 0x02, 0x03});
  EXPECT_TRUE(this->line.RunUntil([&] { return calls >= 3; }, kBoundMs));

  // One that reads what waits is called until nothing waits, then no more.
  ByteFrame got;
  int reads = 0;
  ASSERT_EQ(lib.WatchReadable(kPort,
                              [&] {
                                ++reads;
                                uint8_t buffer[8];
                                const int n = lib.sio_read(kPort, buffer, sizeof buffer);
                                if (n > 0) got.insert(got.end(), buffer, buffer + n);
                              }),
            kSioOk);
  const int before = calls;  // the first watcher was replaced
  EXPECT_TRUE(this->line.RunUntil([&] { return got.size() == 3; }, kBoundMs));
  EXPECT_EQ(got, (ByteFrame{0x01, 0x02, 0x03}));
  const int readsWhenEmpty = reads;
  this->line.Run(50);
  EXPECT_EQ(reads, readsWhenEmpty);
  EXPECT_EQ(calls, before);

  // Removed: bytes wait unread and nobody is called.
  ASSERT_EQ(lib.WatchReadable(kPort, nullptr), kSioOk);
  this->line.PeerSends({0x04});
  this->line.Run(50);
  EXPECT_EQ(reads, readsWhenEmpty);
  uint8_t buffer[8];
  EXPECT_TRUE(this->line.RunUntil([&] { return lib.sio_read(kPort, buffer, sizeof buffer) == 1; },
                                  kBoundMs));
}

TYPED_TEST(SerialLibraryContract, AWatcherEndsWithThePortAndMayCloseItFromInside) {
  SerialLibrary& lib = this->lib();
  this->OpenAt9600();
  int calls = 0;
  ASSERT_EQ(lib.WatchReadable(kPort,
                              [&] {
                                ++calls;
                                EXPECT_EQ(lib.sio_close(kPort), kSioOk);
                              }),
            kSioOk);
  this->line.PeerSends({0x01});
  EXPECT_TRUE(this->line.RunUntil([&] { return calls == 1; }, kBoundMs));
  this->line.Run(50);
  EXPECT_EQ(calls, 1);

  // Opened again, the old watcher is gone: bytes wait for a new one.
  this->OpenAt9600();
  this->line.PeerSends({0x02});
  this->line.Run(50);
  EXPECT_EQ(calls, 1);
  int told = 0;
  ASSERT_EQ(lib.WatchReadable(kPort, [&] { ++told; }), kSioOk);
  EXPECT_TRUE(this->line.RunUntil([&] { return told > 0; }, kBoundMs));
  ASSERT_EQ(lib.WatchReadable(kPort, nullptr), kSioOk);
}

TYPED_TEST(SerialLibraryContract, AHangUpIsToldAndEveryReadAndWriteSaysDeviceGone) {
  SerialLibrary& lib = this->lib();
  this->OpenAt9600();
  int told = 0;
  int result = 0;
  ASSERT_EQ(lib.WatchReadable(kPort,
                              [&] {
                                ++told;
                                uint8_t buffer[8];
                                result = lib.sio_read(kPort, buffer, sizeof buffer);
                                if (result < 0) lib.WatchReadable(kPort, nullptr);
                              }),
            kSioOk);
  this->line.Run(20);
  EXPECT_EQ(told, 0);
  this->line.HangUp();
  EXPECT_TRUE(this->line.RunUntil([&] { return told > 0; }, kBoundMs))
      << "the hang-up was not told";
  EXPECT_EQ(result, kSioDeviceGone);

  uint8_t buffer[8] = {};
  EXPECT_EQ(lib.sio_read(kPort, buffer, sizeof buffer), kSioDeviceGone);
  EXPECT_EQ(lib.sio_write(kPort, buffer, sizeof buffer), kSioDeviceGone);
  EXPECT_EQ(lib.sio_close(kPort), kSioOk);
}

}  // namespace
