// The arrivals of the system's serial ports on Linux, from udev.
#include "serial/system/UdevPortArrivals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <optional>

#include "serial/system/SystemPortArrivals.h"

using namespace kv27;

namespace {

// One udev event as UdevPortChange receives it, and what must come of it. An empty `told` means
// the event yields no change at all.
struct EventCase {
  const char* action;
  const char* devnode;
  std::optional<PortChange::Kind> told;
};

// Asks only whether the control path exists (F_OK), not whether this user may read or write it.
bool UdevRuns() { return ::access(kUdevControl, F_OK) == 0; }

}  // namespace

TEST(UdevPortArrivals, AnAddIsAnArrivalARemoveARemovalAndNothingElseCounts) {
  const EventCase cases[] = {
      {"add", "/dev/ttyUSB0", PortChange::Kind::kArrived},
      {"remove", "/dev/ttyACM3", PortChange::Kind::kRemoved},
      {"change", "/dev/ttyUSB0", std::nullopt},
      {"bind", "/dev/ttyUSB0", std::nullopt},
      {"move", "/dev/ttyUSB0", std::nullopt},
      {"", "/dev/ttyUSB0", std::nullopt},
      {"add", nullptr, std::nullopt},
      {"add", "", std::nullopt},
  };
  for (const EventCase& c : cases) {
    const auto change = UdevPortChange(c.action, c.devnode);
    // An assertion, because the lines below dereference both sides. The `continue` also keeps the
    // row with a null devnode away from the comparison with `device`: that row expects no change.
    ASSERT_EQ(change.has_value(), c.told.has_value()) << c.action;
    if (!change) continue;
    EXPECT_EQ(change->kind, *c.told) << c.action;
    EXPECT_EQ(change->device, c.devnode);
  }
}

TEST(UdevPortArrivals, WithoutUdevRunningTheyDoNotWatch) {
  QTemporaryDir dir;
  // The folder is fresh and nothing creates "control" in it, so the path handed over does not
  // exist.
  const UdevPortArrivals arrivals(dir.filePath(QStringLiteral("control")).toStdString());
  EXPECT_FALSE(arrivals.Watching());
}

TEST(UdevPortArrivals, TheSystemsAreUdevsAndWatchWhereUdevRuns) {
  const auto arrivals = SystemPortArrivals();
  // Checks the concrete type behind the pointer; a failed cast gives null and ends the test before
  // Watching() is asked.
  ASSERT_NE(dynamic_cast<UdevPortArrivals*>(arrivals.get()), nullptr);
  EXPECT_EQ(arrivals->Watching(), UdevRuns());
}

TEST(UdevPortArrivals, ItsMonitorIsSetUpAndReleasedWhereverTheControlSocketIs) {
  // libudev's own monitor on its netlink socket, whether or not udev runs
  // here to send it anything: a file stands in for the control socket.
  QTemporaryDir dir;
  const std::string control = dir.filePath(QStringLiteral("control")).toStdString();
  // The empty file must exist before the object is constructed, since Watching() is expected to be
  // true straight afterwards.
  std::fclose(std::fopen(control.c_str(), "w"));
  for (int round = 0; round < 3; ++round) {
    auto arrivals = std::make_unique<UdevPortArrivals>(control);
    EXPECT_TRUE(arrivals->Watching());
    // Destroyed before the next round builds another, so making a monitor is also tried after one
    // was released.
    arrivals.reset();
  }
}

TEST(UdevPortArrivals, ARealMonitorIsMadeAndClosedCleanly) {
  if (!UdevRuns()) GTEST_SKIP() << "udev does not run here (no " << kUdevControl << ")";
  for (int round = 0; round < 3; ++round) {
    auto arrivals = std::make_unique<UdevPortArrivals>();
    EXPECT_TRUE(arrivals->Watching());
    arrivals.reset();
  }
}
