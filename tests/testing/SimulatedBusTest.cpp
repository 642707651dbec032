// Two modules on one line: each answers its own station address, both hear
// every frame, a third address gets no answer.
#include <gtest/gtest.h>

#include <vector>

#include "codec/Crc16.h"
#include "device/RegisterMap.h"
#include "serial/BaudTable.h"
#include "testing/SimulatedBus.h"
#include "testing/VirtualRuntime.h"

namespace kv27 {
namespace {

struct BusBench {
  BusBench() {
    EXPECT_TRUE(at3.Configure(LineFormat{}, 3));
    EXPECT_TRUE(at9.Configure(LineFormat{}, 9));
    bus.Attach(at3);
    bus.Attach(at9);
    EXPECT_EQ(lib.sio_open(1), kSioOk);
    EXPECT_EQ(lib.sio_ioctl(1, GetBaudCode(9600), kSioData8), kSioOk);
  }
  // Asks `address` for its hardware ID; the bytes that came back within
  // 200 ms.
  ByteFrame AskId(uint8_t address) {
    const ByteFrame request = WithCRC(
        {address, 0x03, uint8_t(kRegHardwareId >> 8), uint8_t(kRegHardwareId & 0xFF), 0x00, 0x01});
    lib.sio_write(1, request.data(), int(request.size()));
    rt.Advance(200);
    ByteFrame got(64);
    got.resize(size_t(std::max(0, lib.sio_read(1, got.data(), int(got.size())))));
    return got;
  }
  VirtualRuntime rt;
  FakeSerialLibrary lib{rt.clock()};
  Kv27Model at3{3};
  Kv27Model at9{9};
  SimulatedBus bus{lib, 1};
};

TEST(SimulatedBus, EachModuleAnswersItsOwnAddressAndHearsEveryFrame) {
  BusBench b;
  ASSERT_NE(b.at3.HardwareId(), b.at9.HardwareId());
  struct Case {
    uint8_t address;
    const Kv27Model* answers;  // null: nobody
  };
  const Case cases[] = {{3, &b.at3}, {5, nullptr}, {9, &b.at9}, {3, &b.at3}};
  for (const Case& c : cases) {
    const ByteFrame reply = b.AskId(c.address);
    if (!c.answers) {
      EXPECT_TRUE(reply.empty()) << int(c.address);
      continue;
    }
    ASSERT_EQ(reply.size(), 7u) << int(c.address);
    EXPECT_TRUE(CheckCRC(reply, 7));
    EXPECT_EQ(reply[0], c.address);
    EXPECT_EQ(uint16_t(reply[3] << 8 | reply[4]), c.answers->HardwareId());
  }
  EXPECT_EQ(b.bus.Line(0).Requests().size(), 4u);
  EXPECT_EQ(b.bus.Line(1).Requests().size(), 4u);
  EXPECT_EQ(b.bus.Line(0).Replies().size(), 2u);
  EXPECT_EQ(b.bus.Line(1).Replies().size(), 1u);
}

// A disconnected module neither hears nor answers, and comes back with its
// settings; a module attached later joins the line.
TEST(SimulatedBus, ModulesAreDisconnectedConnectedAndAttachedWhileTheLineRuns) {
  BusBench b;
  b.bus.Disconnect(0);
  EXPECT_FALSE(b.bus.Connected(0));
  EXPECT_TRUE(b.AskId(3).empty());
  EXPECT_EQ(b.bus.Line(0).Requests().size(), 0u);
  EXPECT_EQ(b.AskId(9).size(), 7u);
  b.bus.Connect(0);
  const ByteFrame back = b.AskId(3);
  ASSERT_EQ(back.size(), 7u);
  EXPECT_EQ(uint16_t(back[3] << 8 | back[4]), b.at3.HardwareId());
  Kv27Model at12{12};
  ASSERT_TRUE(at12.Configure(LineFormat{}, 12));
  b.bus.Attach(at12);
  ASSERT_EQ(b.AskId(12).size(), 7u);
  EXPECT_EQ(b.bus.Line(2).Replies().size(), 1u);
  EXPECT_EQ(b.bus.Line(0).Requests().size(), 2u);
}

TEST(SimulatedBus, DetachesFromThePortWhenGone) {
  VirtualRuntime rt;
  FakeSerialLibrary lib{rt.clock()};
  Kv27Model model;
  {
    SimulatedBus bus(lib, 4);
    bus.Attach(model);
    EXPECT_EQ(lib.Port(4)->peer, &bus);
  }
  EXPECT_EQ(lib.Port(4)->peer, nullptr);
}

}  // namespace
}  // namespace kv27
