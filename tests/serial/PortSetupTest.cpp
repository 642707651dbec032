/*
 * Checks how a port is opened and configured, by running the setup against a fake library that
 * records its calls and can be told to fail at a chosen step. The tests compare the exact order of
 * calls, since the write timeout depends on the rate read back after the settings are made. They
 * also check that a failure ends the sequence and gives back a port that was opened.
 */
#include "serial/PortSetup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/BaudTable.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/VirtualRuntime.h"

using namespace kv27;

namespace {

// Reduces the recorded calls to their names, so that a whole sequence can be compared in one
// check.
std::vector<std::string> Ops(const FakeSerialLibrary& lib) {
  std::vector<std::string> ops;
  for (const auto& call : lib.Calls()) ops.push_back(call.op);
  return ops;
}

// Three bit times in milliseconds are 3000 divided by the rate: 29 bit/s gives 103.4, rounded up
// to 104, and 30 bit/s gives exactly the minimum of 100. A rate of zero or a negative error code
// must not reach the division and gets the minimum too.
TEST(PortSetup, TheWriteTimeoutIsThreeBitTimesRoundedUpAndAtLeast100Ms) {
  const struct {
    int32_t rate;
    uint32_t ms;
  } cases[] = {
      // Every rate of the table, and no rate reported.
      {300, 100},
      {9600, 100},
      {115200, 100},
      {0, 100},
      {kSioSystemError, 100},
      // Below 30 bit/s the three bit times show; never rounded down
      // (9 bit/s: 333.3 ms is 334, where rounding to nearest gave 333).
      {29, 104},
      {20, 150},
      {9, 334},
      {7, 429},
      {1, 3000},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenWriteTimeoutMs(c.rate), c.ms) << c.rate;
}

TEST(PortSetup, ConfiguresInOrderAndSetsTheTimeoutOfTheRateThePortReports) {
  VirtualRuntime rt;
  FakeSerialLibrary lib(rt.clock());
  lib.AddPort(4);
  // DTR and RTS get different levels, so that swapping the two would show in the checks below.
  const PortSetup setup{GetBaudCode(19200), kSioData8 | kSioStop2 | kSioParityEven, kSioFlowNone, 1,
                        0};
  ASSERT_EQ(OpenPort(lib, 4, setup), kSioOk);
  EXPECT_EQ(Ops(lib), (std::vector<std::string>{"sio_open", "sio_ioctl", "sio_flowctrl", "sio_DTR",
                                                "sio_RTS", "sio_getbaud", "sio_SetWriteTimeouts"}));
  const auto* port = lib.Port(4);
  EXPECT_TRUE(port->open);
  EXPECT_EQ(port->baudCode, GetBaudCode(19200));
  EXPECT_EQ(port->mode, kSioData8 | kSioStop2 | kSioParityEven);
  EXPECT_EQ(port->dtr, 1);
  EXPECT_EQ(port->rts, 0);
  EXPECT_EQ(port->writeTimeoutMs, 100u);

  // With RTS/CTS the driver has RTS: it is not set by hand.
  lib.ClearCalls();
  ASSERT_EQ(ConfigurePort(lib, 4, {GetBaudCode(9600), kSioData8, kSioFlowRtsCts, 1, 1}), kSioOk);
  EXPECT_EQ(Ops(lib), (std::vector<std::string>{"sio_ioctl", "sio_flowctrl", "sio_DTR",
                                                "sio_getbaud", "sio_SetWriteTimeouts"}));
}

TEST(PortSetup, AFailedStepStopsTheRestAndOnlyAPortOpenedHereIsClosedAgain) {
  VirtualRuntime rt;
  FakeSerialLibrary lib(rt.clock());
  const struct {
    const char* what;
    // A pointer to the member that holds the result of one step, so that each row can choose which
    // call of the fake fails.
    int FakeSerialLibrary::PortState::*step;
    int result;
    std::vector<std::string> ops;
  } cases[] = {
      // Another owner's port stays open: nothing is called after the open.
      {"open", &FakeSerialLibrary::PortState::openResult, kSioInUse, {"sio_open"}},
      {"rate",
       &FakeSerialLibrary::PortState::ioctlResult,
       kSioBadParam,
       {"sio_open", "sio_ioctl", "sio_close"}},
      {"flow",
       &FakeSerialLibrary::PortState::flowResult,
       kSioSystemError,
       {"sio_open", "sio_ioctl", "sio_flowctrl", "sio_close"}},
      {"dtr",
       &FakeSerialLibrary::PortState::dtrResult,
       kSioDeviceGone,
       {"sio_open", "sio_ioctl", "sio_flowctrl", "sio_DTR", "sio_close"}},
      {"rts",
       &FakeSerialLibrary::PortState::rtsResult,
       kSioSystemError,
       {"sio_open", "sio_ioctl", "sio_flowctrl", "sio_DTR", "sio_RTS", "sio_close"}},
  };
  for (const auto& c : cases) {
    // The port is taken out and added anew, so that the failure set by the previous row does not
    // carry over.
    lib.RemovePort(2);
    lib.AddPort(2).*c.step = c.result;
    lib.ClearCalls();
    // Flow control is left at its default, under which RTS is set by hand; otherwise the last row
    // would never reach its failing step.
    EXPECT_EQ(OpenPort(lib, 2, {GetBaudCode(9600), kSioData8}), c.result) << c.what;
    EXPECT_EQ(Ops(lib), c.ops) << c.what;
    EXPECT_FALSE(lib.Port(2)->open) << c.what;
  }
}

}  // namespace
