/*
 * Checks how COM numbers are given to device paths, using temporary folders in place of the
 * system's device folders and a links folder. A map gets its ports from one of three sources: a
 * fixed list, a folder of COM<n> links read at each look-up, or a scan that can be repeated. Only
 * the scanned kind changes on a rescan, and there a number once given stays with its device. The
 * environment tests set KV27_PORTS, which the whole process shares, and clear it again before they
 * end.
 */
#include "serial/ComPortMap.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace kv27;

namespace fs = std::filesystem;

TEST(ComPortMap, NumbersUsbThenAcmThenUartsInNaturalOrder) {
  QTemporaryDir root;
  const fs::path dev = fs::path(root.path().toStdString()) / "dev";
  const fs::path sys = fs::path(root.path().toStdString()) / "sys";
  fs::create_directories(dev);
  for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS10", "tty5",
                           "ttyUSBx", "console"}) {
    std::ofstream(dev / name).put('\n');
  }
  // The type file decides whether a ttyS entry counts: those with type 0 are left out and ttyS1
  // with type 4 is kept.
  for (auto [name, type] : {std::pair{"ttyS0", "0"}, {"ttyS1", "4"}, {"ttyS10", "0"}}) {
    fs::create_directories(sys / name);
    std::ofstream(sys / name / "type") << type << "\n";
  }
  const auto found = ScanSerialDevices(dev.string(), sys.string());
  // Numbers within a name compare as numbers, so ttyUSB2 comes before ttyUSB10, which plain text
  // order would reverse. The names tty5, ttyUSBx and console fit no known pattern and use up no
  // number.
  const std::map<int, std::string> expected = {{1, (dev / "ttyUSB2").string()},
                                               {2, (dev / "ttyUSB10").string()},
                                               {3, (dev / "ttyACM0").string()},
                                               {4, (dev / "ttyS1").string()}};
  EXPECT_EQ(found, expected);

  const ComPortMap map = ComPortMap::ForDevices(found);
  EXPECT_EQ(map.OpenPath(2), (dev / "ttyUSB10").string());
  EXPECT_EQ(map.Describe(4), (dev / "ttyS1").string());
  EXPECT_FALSE(map.OpenPath(5).has_value());
  EXPECT_FALSE(map.OpenPath(0).has_value());
}

TEST(ComPortMap, ThePortsDirectoryIsReadAtEveryLookUp) {
  QTemporaryDir dir;
  const ComPortMap map = ComPortMap::ForDirectory(dir.path().toStdString());
  EXPECT_FALSE(map.OpenPath(1).has_value());
  const std::string link = dir.path().toStdString() + "/COM1";
  // The link is made after the map, so the same map finding it shows that nothing was cached from
  // the first look-up.
  fs::create_symlink("/dev/null", link);
  EXPECT_EQ(map.OpenPath(1), link);
  EXPECT_EQ(map.Describe(1), link + " -> /dev/null");
  // COM11 begins with the same characters as COM1, yet the existing link must not answer for it.
  EXPECT_FALSE(map.OpenPath(11).has_value());
}

TEST(ComPortMap, NoNumberBeyondTheLastIsAPort) {
  QTemporaryDir dir;
  const ComPortMap map = ComPortMap::ForDirectory(dir.path().toStdString());
  // Both links exist, so the second port is refused for its number alone and not because nothing
  // is there.
  for (const int n : {kLastComPort, kLastComPort + 1}) {
    fs::create_symlink("/dev/null", dir.path().toStdString() + "/COM" + std::to_string(n));
  }
  EXPECT_TRUE(map.OpenPath(kLastComPort).has_value());
  EXPECT_FALSE(map.OpenPath(kLastComPort + 1).has_value());
  EXPECT_EQ(map.Describe(kLastComPort + 1), "");
  const ComPortMap devices = ComPortMap::ForDevices({{kLastComPort + 1, "/dev/null"}});
  EXPECT_FALSE(devices.OpenPath(kLastComPort + 1).has_value());
}

TEST(ComPortMap, EnvironmentChoosesTheDirectory) {
  QTemporaryDir dir;
  fs::create_symlink("/dev/null", dir.path().toStdString() + "/COM7");
  qputenv("KV27_PORTS", dir.path().toLocal8Bit());
  const ComPortMap map = ComPortMap::FromEnvironment();
  // Cleared before the look-ups, which shows that the map keeps the folder it read when it was
  // made.
  qunsetenv("KV27_PORTS");
  EXPECT_TRUE(map.OpenPath(7).has_value());
  EXPECT_FALSE(map.OpenPath(1).has_value());
}

TEST(ComPortMap, EnvironmentProblemSaysWhatKv27PortsNames) {
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/file";
  std::ofstream(file) << "x";
  const std::string missing = dir.path().toStdString() + "/missing";
  // An optional value keeps an unset variable apart from one set to empty text; neither counts as
  // a problem.
  struct Case {
    std::optional<std::string> value;
    std::string problem;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {dir.path().toStdString(), ""},
      {missing, "KV27_PORTS names " + missing + ", which does not exist"},
      {file, "KV27_PORTS names " + file + ", which is not a folder"},
  };
  for (const Case& c : cases) {
    if (c.value) {
      qputenv("KV27_PORTS", QByteArray::fromStdString(*c.value));
    } else {
      qunsetenv("KV27_PORTS");
    }
    EXPECT_EQ(ComPortMap::EnvironmentProblem(), c.problem) << c.value.value_or("(unset)");
  }
  // The last case leaves the variable set, and without this line later tests in the process would
  // see it.
  qunsetenv("KV27_PORTS");
}

TEST(ComPortMap, DevicesThatComeLaterTakeTheNextNumbersAndAGoneOneKeepsItsOwn) {
  QTemporaryDir root;
  const fs::path dev = fs::path(root.path().toStdString()) / "dev";
  const fs::path sys = fs::path(root.path().toStdString()) / "sys";
  fs::create_directories(dev);
  fs::create_directories(sys / "ttyS1");
  std::ofstream(sys / "ttyS1" / "type") << "4\n";
  const auto make = [&](const char* name) { std::ofstream(dev / name).put('\n'); };
  make("ttyUSB1");
  make("ttyS1");
  ComPortMap map = ComPortMap::Scanned(dev.string(), sys.string());
  EXPECT_EQ(map.OpenPath(1), (dev / "ttyUSB1").string());
  EXPECT_EQ(map.OpenPath(2), (dev / "ttyS1").string());

  // Plugged in after the start: numbered after the others, in scan order,
  // and the ports there before keep theirs.
  make("ttyACM0");
  // Made after ttyACM0 but numbered before it: among devices found by the same rescan the kind
  // decides, not the order of arrival.
  make("ttyUSB0");
  // A scanned map does not notice new devices by itself; they get numbers only in Rescan().
  EXPECT_FALSE(map.OpenPath(3).has_value());
  map.Rescan();
  EXPECT_EQ(map.OpenPath(1), (dev / "ttyUSB1").string());
  EXPECT_EQ(map.OpenPath(2), (dev / "ttyS1").string());
  EXPECT_EQ(map.OpenPath(3), (dev / "ttyUSB0").string());
  EXPECT_EQ(map.OpenPath(4), (dev / "ttyACM0").string());

  // Pulled and plugged in again: the same number throughout.
  fs::remove(dev / "ttyUSB1");
  map.Rescan();
  // The device file is gone at this point, but its number still names the old path, so no other
  // device can take it over.
  EXPECT_EQ(map.Describe(1), (dev / "ttyUSB1").string());
  make("ttyUSB1");
  map.Rescan();
  EXPECT_EQ(map.OpenPath(1), (dev / "ttyUSB1").string());
  // Four devices have been seen in all, so a fifth number would mean that the returning ttyUSB1
  // was counted as new.
  EXPECT_FALSE(map.OpenPath(5).has_value());
}

TEST(ComPortMap, OnlyAScannedMapLooksAgain) {
  QTemporaryDir root;
  const std::string dev = root.path().toStdString();
  ComPortMap given = ComPortMap::ForDevices({{7, dev + "/ttyUSB0"}});
  std::ofstream(dev + "/ttyUSB3").put('\n');
  // The new ttyUSB3 sits in the same folder as the listed device, yet it gets neither the next
  // number, 8, nor the first free one, 1.
  given.Rescan();
  EXPECT_EQ(given.OpenPath(7), dev + "/ttyUSB0");
  EXPECT_FALSE(given.OpenPath(8).has_value());
  EXPECT_FALSE(given.OpenPath(1).has_value());
}
