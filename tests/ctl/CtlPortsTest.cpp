// kv27ctl opening the port of -p: what it says when the port does not open,
// on the fake serial library with the results and system errors a real
// system gives.
#include "ctl/CtlPorts.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "testing/FakeSerialLibrary.h"
#include "testing/VirtualRuntime.h"

namespace kv27 {
namespace {

struct OpenCase {
  const char* what;
  int openResult;    // sio_open's scripted result
  int ioctlResult;   // sio_ioctl's (the rate and character format)
  int systemErrno;   // the error of the system behind it; 0 for none
  std::string says;  // the whole message, the system's words included
};

// COM3 at `path` on a fake library, as CtlPortOf names a COM number.
struct FakePort {
  VirtualRuntime runtime;
  FakeSerialLibrary* library = nullptr;
  CtlPort port;

  explicit FakePort(const std::string& path) {
    auto made = std::make_unique<FakeSerialLibrary>(static_cast<Runtime&>(runtime));
    library = made.get();
    library->AddPort(3, path);
    port.library = std::move(made);
    port.com = 3;
    port.name = "COM3 (" + path + ")";
  }
};

// The reason in the library's terms, then the system's words when an error
// of the system decided it; the port is left closed, and the problem's code
// is the library's result.
TEST(CtlPorts, AnOpenThatFailsSaysWhyInTheLibrarysWordsThenTheSystems) {
  const std::string at = "cannot open COM3 (/dev/ttyUSB0): ";
  const OpenCase cases[] = {
      {"hung up", kSioDeviceGone, kSioOk, EIO,
       at + "it has been disconnected: " + std::strerror(EIO)},
      {"system error", kSioSystemError, kSioOk, EMFILE,
       at + "system error (code " + std::to_string(kSioSystemError) +
           "): " + std::strerror(EMFILE)},
      // The system's words only repeat the reason: said once.
      {"no permission", kSioNoPermission, kSioOk, EACCES, at + "permission denied"},
      {"not permitted", kSioNoPermission, kSioOk, EPERM,
       at + "permission denied: " + std::strerror(EPERM)},
      {"not a terminal", kSioOk, kSioNotSerial, ENOTTY,
       at + "it is not a serial device: " + std::strerror(ENOTTY)},
      // A lock file of another program: the library's own reason, no system error.
      {"locked", kSioInUse, kSioOk, 0, at + "it is in use by another program"},
      {"format refused", kSioOk, kSioBadParam, 0,
       at + "it does not support 9600 bit/s or the data format (9600 8N1)"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakePort fake("/dev/ttyUSB0");
    FakeSerialLibrary::PortState& state = *fake.library->Port(3);
    state.openResult = c.openResult;
    state.ioctlResult = c.ioctlResult;
    state.systemErrno = c.systemErrno;
    const Result<void> opened = OpenCtlPort(fake.port, LineFormat{});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.text(), c.says);
    EXPECT_EQ(opened.problem().code, c.openResult != kSioOk ? c.openResult : c.ioctlResult);
    EXPECT_FALSE(state.open);
  }
}

TEST(CtlPorts, APortThatOpensIsLeftOpenAtTheLineAskedFor) {
  FakePort fake("/dev/ttyUSB0");
  const LineFormat line{19200, StopBits::kTwo, Parity::kEven};
  ASSERT_TRUE(OpenCtlPort(fake.port, line));
  const FakeSerialLibrary::PortState& state = *fake.library->Port(3);
  EXPECT_TRUE(state.open);
  EXPECT_EQ(fake.library->sio_getbaud(3), 19200);
  EXPECT_EQ(state.mode, *SioMode(line));
}

// A folder is named as one, whatever the system's words for it; a system
// error on a device that is no folder keeps them.
// Network ports whose connect is done only once every one of them is
// connecting: opened one after another, the first would wait in vain (and
// give up after 30 s, a connect's timeout). A serial port beside them opens
// in turn, and each outcome stays with its port.
TEST(CtlPorts, NetworkPortsAreConnectedAtTheSameTime) {
  struct Meeting : FakeSerialLibrary {
    Meeting(Runtime& runtime, std::atomic<int>& connecting, int all, bool network)
        : FakeSerialLibrary(runtime), connecting(connecting), all(all), network(network) {}
    int sio_open(int port) override {
      if (!network) return FakeSerialLibrary::sio_open(port);
      ++connecting;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (connecting < all && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // polls a condition
      }
      return connecting < all ? kSioTimedOut : FakeSerialLibrary::sio_open(port);
    }
    bool IsNetworkPort(int) const override { return network; }
    std::atomic<int>& connecting;
    int all;
    bool network;
  };
  constexpr int kNetwork = 3;
  std::atomic<int> connecting{0};
  std::vector<std::unique_ptr<VirtualRuntime>> runtimes;
  std::vector<CtlPort> ports;
  for (int i = 0; i < kNetwork + 1; ++i) {
    const bool network = i != 1;  // the second is a serial port
    runtimes.push_back(std::make_unique<VirtualRuntime>());
    auto library = std::make_unique<Meeting>(*runtimes.back(), connecting, kNetwork, network);
    library->AddPort(5, "/dev/ttyUSB0");
    if (i == 3) library->Port(5)->openResult = kSioRefused;
    ports.push_back({std::move(library), 5, "port " + std::to_string(i)});
  }
  const auto opened = OpenCtlPorts({&ports[0], &ports[1], &ports[2], &ports[3]}, LineFormat{});
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_TRUE(opened[0]) << opened[0].text();
  EXPECT_TRUE(opened[1]) << opened[1].text();
  EXPECT_TRUE(opened[2]) << opened[2].text();
  ASSERT_FALSE(opened[3]);
  EXPECT_EQ(opened[3].text().rfind("cannot open port 3: ", 0), 0u) << opened[3].text();
  EXPECT_EQ(connecting, kNetwork);
}

TEST(CtlPorts, AFolderIsNamedAsOne) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = dir.path().toStdString();
  FakePort fake(folder);
  fake.library->Port(3)->openResult = kSioSystemError;
  fake.library->Port(3)->systemErrno = EISDIR;
  const Result<void> opened = OpenCtlPort(fake.port, LineFormat{});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.text(),
            "cannot open COM3 (" + folder + "): it is a folder, not a serial device");

  FakePort file(folder + "/none");
  file.library->Port(3)->openResult = kSioSystemError;
  file.library->Port(3)->systemErrno = EISDIR;
  EXPECT_EQ(OpenCtlPort(file.port, LineFormat{}).text(),
            "cannot open COM3 (" + folder + "/none): system error (code " +
                std::to_string(kSioSystemError) + "): " + std::strerror(EISDIR));
}

}  // namespace
}  // namespace kv27
