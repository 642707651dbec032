/*
 * Checks the conversions between COM port numbers and the strings used for them: the device path,
 * the user's spelling, the hold name and the description shown. They are tested on values alone,
 * with no port opened.
 */
#include "serial/win/WinPortName.h"

#include <gtest/gtest.h>

#include "serial/ComPortMap.h"

using namespace kv27;

TEST(WinPortName, EveryListedPortOpensInTheDeviceNamespace) {
  EXPECT_EQ(ComDevicePath(1), L"\\\\.\\COM1");
  EXPECT_EQ(ComDevicePath(9), L"\\\\.\\COM9");
  EXPECT_EQ(ComDevicePath(10), L"\\\\.\\COM10");
  EXPECT_EQ(ComDevicePath(kListedComPorts), L"\\\\.\\COM100");
  EXPECT_EQ(ComDevicePath(255), L"\\\\.\\COM255");
}

TEST(WinPortName, APortsNameGivesItsNumber) {
  struct Case {
    const char* name;
    int number;  // 0: not a port's name
  } const cases[] = {
      {"COM1", 1}, {"COM12", 12}, {"com3", 3},  {"Com100", 100}, {"COM256", 256},
      {"COM", 0},  {"COM0", 0},   {"COM03", 0}, {"COM3a", 0},    {"COM3:", 0},
      {"LPT1", 0}, {"", 0},       {" COM1", 0}, {"COM-1", 0},    {"COM1234567890", 0},
  };
  for (const Case& c : cases) {
    const auto n = ComNumberOfName(c.name);
    if (c.number == 0) {
      // ASSERT ends the test here, so the text is read only from a failed result and, below, the
      // number only from a good one.
      ASSERT_FALSE(n) << c.name;
      EXPECT_EQ(n.text(), std::string("\"") + c.name + "\" is not a COM port's name");
    } else {
      ASSERT_TRUE(n) << c.name;
      EXPECT_EQ(*n, c.number) << c.name;
    }
  }
}

TEST(WinPortName, EachPortHasItsOwnHoldName) {
  EXPECT_EQ(PortHoldName(1), L"Global\\kv27-COM1");
  EXPECT_EQ(PortHoldName(12), L"Global\\kv27-COM12");
  // COM1 is a prefix of COM11, yet the two must not share a hold.
  EXPECT_NE(PortHoldName(1), PortHoldName(11));
}

TEST(WinPortName, TheFriendlyNameComesBeforeTheDeviceName) {
  EXPECT_EQ(PortDescription("USB Serial Port (COM3)", "\\Device\\VCP0"), "USB Serial Port (COM3)");
  EXPECT_EQ(PortDescription("", "\\Device\\Serial0"), "\\Device\\Serial0");
  EXPECT_EQ(PortDescription("", ""), "");
}
