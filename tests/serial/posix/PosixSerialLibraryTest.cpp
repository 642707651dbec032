#include "serial/posix/PosixSerialLibrary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "comm/cComm.h"
#include "testing/Pty.h"
#include "testing/VirtualRuntime.h"

using namespace kv27;

namespace {

class PosixSerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.master, 0);
    ports.Link(1, pty.slavePath);
    library = MakeLibrary();
  }

  // A library on the test's ports and lock folder.
  std::unique_ptr<PosixSerialLibrary> MakeLibrary() const {
    return std::make_unique<PosixSerialLibrary>(
        ComPortMap::ForDirectory(ports.dir.path().toStdString()),
        UucpLocks({lockDir.path().toStdString()}));
  }

  // The lock file of the pty in the test's lock folder.
  std::string LockPath() const {
    return lockDir.path().toStdString() + "/" + UucpLocks::LockName(pty.slavePath);
  }
  void WriteLock(pid_t pid) const {
    std::ofstream(LockPath()) << std::string(10 - std::to_string(pid).size(), ' ') << pid << "\n";
  }
  std::string LockText() const {
    std::ifstream f(LockPath());
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  termios PtyTermios() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(pty.master, &t), 0);
    return t;
  }

  PtyPort pty;
  PortsDir ports;
  QTemporaryDir lockDir;
  std::unique_ptr<PosixSerialLibrary> library;
};

TEST_F(PosixSerialTest, AppliedSettingsLandInThePty) {
  ASSERT_EQ(library->sio_open(1), kSioOk);
  struct Case {
    int code, mode;
    speed_t speed;
    int32_t rate;
    bool twoStops, parityOn, parityOdd;
  } cases[] = {
      {13, kSioData8 | kSioStop2 | kSioParityOdd, B19200, 19200, true, true, true},
      {5, kSioData8 | kSioParityEven, B300, 300, false, true, false},
      {12, kSioData8, B9600, 9600, false, false, false},
      {16, kSioData8 | kSioStop2, B115200, 115200, true, false, false},
      {19, kSioData8, B921600, 921600, false, false, false},
      {0, kSioData8, B50, 50, false, false, false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(library->sio_ioctl(1, c.code, c.mode), kSioOk) << c.rate;
    const termios onPty = PtyTermios();
    EXPECT_EQ(cfgetospeed(&onPty), c.speed);
    EXPECT_EQ(bool(onPty.c_cflag & CSTOPB), c.twoStops);
    EXPECT_EQ(bool(onPty.c_cflag & PARODD), c.parityOdd);
    EXPECT_EQ(onPty.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(onPty.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(onPty.c_cc[VMIN], 0);
    EXPECT_EQ(onPty.c_cc[VTIME], 0);
    // A pty always clears PARENB, so parity on or off is checked on what the
    // library asked for.
    const auto applied = library->AppliedTermios(1);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(bool(applied->c_cflag & PARENB), c.parityOn);
    EXPECT_EQ(bool(applied->c_cflag & PARODD), c.parityOdd);
    EXPECT_EQ(library->sio_getbaud(1), c.rate);
  }
}

TEST_F(PosixSerialTest, RatesWithoutATermiosConstantAreSetExactly) {
  ASSERT_EQ(library->sio_open(1), kSioOk);
  ASSERT_EQ(library->sio_ioctl(1, 11, kSioData8 | kSioStop2), kSioOk);
  EXPECT_EQ(library->sio_getbaud(1), 7200);
  // Later changes of the other settings keep the rate.
  ASSERT_EQ(library->sio_flowctrl(1, kSioFlowNone), kSioOk);
  EXPECT_EQ(library->sio_getbaud(1), 7200);
  EXPECT_TRUE(PtyTermios().c_cflag & CSTOPB);
  ASSERT_EQ(library->sio_ioctl(1, 12, kSioData8), kSioOk);
  EXPECT_EQ(library->sio_getbaud(1), 9600);
  const termios now = PtyTermios();
  EXPECT_EQ(cfgetospeed(&now), speed_t(B9600));
}

TEST_F(PosixSerialTest, ModemLinesOnAPtySucceedAndFlowControlApplies) {
  ASSERT_EQ(library->sio_open(1), kSioOk);
  EXPECT_EQ(library->sio_DTR(1, 1), kSioOk);
  EXPECT_EQ(library->sio_RTS(1, 0), kSioOk);
  EXPECT_EQ(library->sio_flowctrl(1, kSioFlowXonXoff), kSioOk);
  EXPECT_TRUE(library->AppliedTermios(1)->c_iflag & IXON);
  EXPECT_EQ(library->sio_flowctrl(1, kSioFlowNone), kSioOk);
  EXPECT_FALSE(library->AppliedTermios(1)->c_iflag & IXON);
  EXPECT_FALSE(library->AppliedTermios(1)->c_cflag & CRTSCTS);
}

TEST_F(PosixSerialTest, APortIsOpenedExclusively) {
  ASSERT_EQ(library->sio_open(1), kSioOk);
  EXPECT_EQ(library->sio_open(1), kSioInUse);
  const auto other = MakeLibrary();
  EXPECT_EQ(other->sio_open(1), kSioInUse);
  EXPECT_EQ(library->sio_close(1), kSioOk);
  EXPECT_EQ(other->sio_open(1), kSioOk);
}

TEST_F(PosixSerialTest, AnotherProgramsExclusiveFlagKeepsThePortOutAndStaysSet) {
  // Another program holds the port with TIOCEXCL alone. As root the open
  // itself succeeds; the flag must still keep the port out, and listing
  // the ports must not clear it.
  const int otherFd = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(otherFd, 0);
  ASSERT_EQ(::ioctl(otherFd, TIOCEXCL), 0);
  VirtualRuntime rt;
  cComm comm(*library, rt);
  std::vector<int32_t> list;
  EXPECT_EQ(comm.GetComPortList(list), 0);
  EXPECT_EQ(library->sio_open(1), kSioInUse);
  int flag = 0;
  ASSERT_EQ(::ioctl(otherFd, TIOCGEXCL, &flag), 0);
  EXPECT_EQ(flag, 1) << "the other program's lock was cleared";

  // Once the other program lets go, the port opens; the flag set here is
  // cleared again at close.
  ASSERT_EQ(::ioctl(otherFd, TIOCNXCL), 0);
  ASSERT_EQ(library->sio_open(1), kSioOk);
  ASSERT_EQ(::ioctl(otherFd, TIOCGEXCL, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(library->sio_close(1), kSioOk);
  ASSERT_EQ(::ioctl(otherFd, TIOCGEXCL, &flag), 0);
  EXPECT_EQ(flag, 0);
  ::close(otherFd);
}

// A lock file of an ended process beside another holder's flag: the flag
// is that holder's, not one left behind, as long as anyone else has the
// terminal open (here another descriptor of this process). Once none has,
// the flag is left behind (the test holds the master side, so the terminal
// lives on with it) and the open clears it.
TEST_F(PosixSerialTest, AFlagIsTakenForLeftBehindOnlyWhenNoOneElseHasTheTerminalOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "only root opens a port whose exclusive flag is set";
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  WriteLock(child);
  const int otherFd = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(otherFd, 0);
  ASSERT_EQ(::ioctl(otherFd, TIOCEXCL), 0);
  EXPECT_EQ(library->sio_open(1), kSioInUse);
  int flag = 0;
  ASSERT_EQ(::ioctl(otherFd, TIOCGEXCL, &flag), 0);
  EXPECT_EQ(flag, 1) << "the holder's flag was cleared";
  ::close(otherFd);
  ASSERT_EQ(library->sio_open(1), kSioOk);
  EXPECT_EQ(library->sio_close(1), kSioOk);
  const int probe = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(probe, 0);
  ASSERT_EQ(::ioctl(probe, TIOCGEXCL, &flag), 0);
  EXPECT_EQ(flag, 0) << "the flag left behind is gone after the close";
  ::close(probe);
}

TEST_F(PosixSerialTest, ALockFileOfALiveProcessKeepsThePortOut) {
  WriteLock(1);  // init is always alive
  const std::string before = LockText();
  VirtualRuntime rt;
  cComm comm(*library, rt);
  std::vector<int32_t> list;
  EXPECT_EQ(comm.GetComPortList(list), 0);
  EXPECT_EQ(library->sio_open(1), kSioInUse);
  EXPECT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::OpenResult::kRefused);
  EXPECT_EQ(comm.LastSioError(), kSioInUse);
  EXPECT_EQ(LockText(), before);
}

TEST_F(PosixSerialTest, AStaleLockFileIsReplacedByOursWhileOpenAndRemovedAtClose) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  WriteLock(child);  // a process that has ended
  ASSERT_EQ(library->sio_open(1), kSioOk);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%10d\n", int(getpid()));
  EXPECT_EQ(LockText(), expected);
  // Another instance sees the live lock (and the flock) and stays out.
  EXPECT_EQ(MakeLibrary()->sio_open(1), kSioInUse);
  EXPECT_EQ(library->sio_close(1), kSioOk);
  EXPECT_FALSE(std::filesystem::exists(LockPath()));
  // Without a lock folder the port opens all the same.
  PosixSerialLibrary noFolder(ComPortMap::ForDirectory(ports.dir.path().toStdString()),
                              UucpLocks({lockDir.path().toStdString() + "/absent"}));
  EXPECT_EQ(noFolder.sio_open(1), kSioOk);
}

TEST_F(PosixSerialTest, TermiosIsRestoredAtClose) {
  const termios before = PtyTermios();
  ASSERT_TRUE(before.c_lflag & ICANON);
  ASSERT_EQ(library->sio_open(1), kSioOk);
  ASSERT_EQ(library->sio_ioctl(1, 16, kSioData8 | kSioStop2), kSioOk);
  EXPECT_FALSE(PtyTermios().c_lflag & ICANON);
  ASSERT_EQ(library->sio_close(1), kSioOk);
  const termios after = PtyTermios();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST_F(PosixSerialTest, WriteGivesUpAfterItsTimeoutWhenNobodyReads) {
  ASSERT_EQ(library->sio_open(1), kSioOk);
  ASSERT_EQ(library->sio_SetWriteTimeouts(1, 200), kSioOk);
  uint32_t timeout = 0;
  ASSERT_EQ(library->sio_GetWriteTimeouts(1, &timeout), kSioOk);
  EXPECT_EQ(timeout, 200u);
  std::vector<uint8_t> big(4 << 20, 0x55);  // far more than the tty layer buffers
  const auto start = std::chrono::steady_clock::now();
  const int written = library->sio_write(1, big.data(), int(big.size()));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(written, 0);
  EXPECT_LT(written, int(big.size()));
  EXPECT_GE(took, std::chrono::milliseconds(190));
  EXPECT_LT(took, std::chrono::seconds(5));
}

// What every library does with ports not open or not there is held by the
// contract tests (SerialLibraryContractTest.cpp); here what only a device
// path can be, and the errno behind a result, kept so that a message can
// name the system's reason (a refusal the library decides itself has none).
TEST_F(PosixSerialTest, AFailureTheSystemDecidedKeepsTheSystemsWords) {
  ports.Link(3, ports.dir.path().toStdString() + "/nothing-here");
  EXPECT_EQ(library->sio_open(3), kSioNoDevice);
  EXPECT_EQ(library->SystemReason(3), std::strerror(ENOENT));
  const std::string plainFile = ports.dir.path().toStdString() + "/plain";
  ::close(::open(plainFile.c_str(), O_CREAT | O_WRONLY, 0600));
  ports.Link(4, plainFile);
  EXPECT_EQ(library->sio_open(4), kSioNotSerial);
  EXPECT_EQ(library->SystemReason(4), "");

  // A terminal whose other side has hung up: the system refuses to open it
  // again (the descriptor held here keeps it in being).
  Pty hung;
  ASSERT_TRUE(hung.Open(true));
  ports.Link(5, "/proc/self/fd/" + std::to_string(hung.slave));
  hung.CloseMaster();
  EXPECT_EQ(library->sio_open(5), kSioDeviceGone);
  EXPECT_EQ(library->SystemReason(5), std::strerror(EIO));

  // An open port that hangs up fails its next setting, and the close that
  // follows keeps the reason; the next open starts afresh.
  ASSERT_EQ(library->sio_open(1), kSioOk);
  EXPECT_EQ(library->SystemReason(1), "");
  pty.CloseMaster();
  EXPECT_EQ(library->sio_ioctl(1, 16, kSioData8), kSioDeviceGone);
  EXPECT_EQ(library->sio_close(1), kSioOk);
  EXPECT_EQ(library->SystemReason(1), std::strerror(EIO));
  PtyPort fresh;
  ports.Link(3, fresh.slavePath);
  EXPECT_EQ(library->sio_open(3), kSioOk);
  EXPECT_EQ(library->SystemReason(3), "");
}

TEST_F(PosixSerialTest, PortListAndDevicePathsThroughThePortsDirectory) {
  PtyPort third;
  ports.Link(3, third.slavePath);
  ports.Link(5, ports.dir.path().toStdString() + "/unplugged");
  VirtualRuntime rt;
  cComm comm(*library, rt);
  std::vector<int32_t> list;
  ASSERT_EQ(comm.GetComPortList(list), 2);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 3);
  EXPECT_EQ(library->DevicePath(3), ports.Path(3) + " -> " + third.slavePath);
  EXPECT_EQ(library->DevicePath(2), "");
  // Every probe was closed again: the port opens at once.
  EXPECT_EQ(comm.OpenComm(3, 9600, 0, 0), cComm::OpenResult::kOpened);
  EXPECT_EQ(comm.PortOpen(), true);
}

TEST_F(PosixSerialTest, APortListFindsADevicePluggedInAfterTheStart) {
  // The serial devices present, found under a folder of the test's own.
  QTemporaryDir root;
  const std::string dev = root.path().toStdString();
  PosixSerialLibrary scanned(ComPortMap::Scanned(dev, dev + "/sys"),
                             UucpLocks({lockDir.path().toStdString()}));
  VirtualRuntime rt;
  cComm comm(scanned, rt);
  std::vector<int32_t> list;
  EXPECT_EQ(comm.GetComPortList(list), 0);
  ASSERT_EQ(::symlink(pty.slavePath.c_str(), (dev + "/ttyUSB0").c_str()), 0);
  ASSERT_EQ(comm.GetComPortList(list), 1);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(scanned.DevicePath(1), dev + "/ttyUSB0");
  EXPECT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::OpenResult::kOpened);
}

TEST_F(PosixSerialTest, EveryStopBitAndParityOpensOnAPtyThroughOpenComm) {
  // A pty drops PARENB: the second tcsetattr of the same settings then finds
  // nothing to change and fails, which must not fail the open.
  VirtualRuntime rt;
  for (int stop : {0, 1}) {
    for (int parity : {0, 1, 2}) {
      cComm comm(*library, rt);
      ASSERT_EQ(comm.OpenComm(1, 9600, stop, parity), cComm::OpenResult::kOpened)
          << "stop " << stop << " parity " << parity << ": " << comm.LastSioError();
      const termios onPty = PtyTermios();
      EXPECT_EQ(bool(onPty.c_cflag & CSTOPB), stop == 1);
      EXPECT_EQ(bool(onPty.c_cflag & PARODD), parity == 1);
      // Configuring the open port again with the same settings also holds.
      EXPECT_EQ(library->sio_ioctl(
                    1, 12, comm.PortSettings().parity | kSioData8 | comm.PortSettings().stopBits),
                kSioOk);
      EXPECT_EQ(library->sio_flowctrl(1, kSioFlowNone), kSioOk);
      comm.CloseComm();
    }
  }
}

TEST(PosixSerialHolds, WhatADeviceMustKeepOfTheSettings) {
  termios asked{};
  asked.c_cflag = CS8 | CSTOPB | PARENB | PARODD | CREAD | CLOCAL;
  cfsetispeed(&asked, B9600);
  cfsetospeed(&asked, B9600);
  const auto heldWith = [&](tcflag_t clear, tcflag_t set = 0, speed_t speed = B9600) {
    termios t = asked;
    t.c_cflag = (t.c_cflag & ~clear) | set;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return t;
  };
  struct Case {
    const char* what;
    termios held;
    bool onUart, onPty;
  } cases[] = {
      {"all kept", asked, true, true},
      {"parity dropped", heldWith(PARENB), false, true},
      {"odd turned even", heldWith(PARODD), false, false},
      {"one stop bit", heldWith(CSTOPB), false, false},
      {"other rate", heldWith(0, 0, B4800), false, false},
      {"flow control added", heldWith(0, CRTSCTS), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PosixSerialLibrary::DeviceHolds(asked, c.held, false), c.onUart) << c.what;
    EXPECT_EQ(PosixSerialLibrary::DeviceHolds(asked, c.held, true), c.onPty) << c.what;
  }
  // Asked for 7 data bits, a UART that keeps 8 does not hold them.
  termios seven = asked;
  seven.c_cflag = (seven.c_cflag & ~tcflag_t(CSIZE)) | CS7;
  EXPECT_FALSE(PosixSerialLibrary::DeviceHolds(seven, asked, false));
  EXPECT_TRUE(PosixSerialLibrary::DeviceHolds(seven, asked, true));
}

}  // namespace
