/*
 * Checks the conversion between Modbus RTU frames and Modbus TCP ones in both directions.
 * MbapFromRtu() drops the CRC and puts a header in front, and TakeMbapFrame() takes one frame off
 * the start of a byte buffer and rebuilds the RTU form with its CRC. A caller goes by the outcome,
 * and then by `consumed` to find the next frame.
 */
#include "codec/MbapFrame.h"

#include <gtest/gtest.h>

#include "codec/Crc16.h"
#include "testing/Frames.h"

using namespace kv27;

namespace {

TEST(MbapFrameTest, AnRtuRequestGoesOutUnderItsTransactionWithTheAddressAsUnit) {
  // Read holding register 0x0003 of station 0x11.
  const ByteFrame rtu = WithCRC({0x11, 0x03, 0x00, 0x03, 0x00, 0x01});
  // The length field is 6: the unit byte and the five bytes after it, without the CRC.
  const auto adu = MbapFromRtu(rtu, 0x1234);
  ASSERT_TRUE(adu);
  EXPECT_EQ(*adu,
            (ByteFrame{0x12, 0x34, 0x00, 0x00, 0x00, 0x06, 0x11, 0x03, 0x00, 0x03, 0x00, 0x01}));
}

TEST(MbapFrameTest, AFrameWithABadCrcOrTooShortHasNoModbusTcpForm) {
  ByteFrame rtu = WithCRC({0x01, 0x06, 0x00, 0x10, 0x00, 0x05});
  rtu.back() ^= 0x01;
  EXPECT_FALSE(MbapFromRtu(rtu, 1));
  EXPECT_FALSE(MbapFromRtu({0x01, 0x03, 0x40}, 1));
}

TEST(MbapFrameTest, AReplyBecomesTheRtuFrameItStandsForWithItsCrc) {
  const ByteFrame adu{0xBE, 0xEF, 0x00, 0x00, 0x00, 0x05, 0x07, 0x03, 0x02, 0x01, 0xF4, 0xAA};
  const MbapTake t = TakeMbapFrame(adu.data(), adu.size());
  ASSERT_EQ(t.outcome, MbapTake::Outcome::kFrame);
  EXPECT_EQ(t.transaction, 0xBEEF);
  // The length of 5 follows 6 header bytes, so 11 of the 12 bytes are used.
  EXPECT_EQ(t.consumed, adu.size() - 1);  // the 0xAA belongs to the next frame
  EXPECT_EQ(t.rtu, OneRegisterReply(0x07, 0x03, 0x01F4));
  EXPECT_TRUE(CheckCRC(t.rtu, int16_t(t.rtu.size())));
}

TEST(MbapFrameTest, StartsOfFramesWaitAndImpossibleHeadersAreBroken) {
  struct Case {
    ByteFrame bytes;
    MbapTake::Outcome outcome;
  } cases[] = {
      {{}, MbapTake::Outcome::kNeedMore},
      {{0x00, 0x01, 0x00}, MbapTake::Outcome::kNeedMore},
      {{0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03}, MbapTake::Outcome::kNeedMore},
      {{0x00, 0x01, 0x00, 0x01}, MbapTake::Outcome::kBroken},                    // protocol 1
      {{0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01}, MbapTake::Outcome::kBroken},  // length 1
      {{0x00, 0x01, 0x00, 0x00, 0x01, 0x00}, MbapTake::Outcome::kBroken},        // length 256
  };
  // The third case promises 6 + 5 = 11 bytes and has 8, so it waits. The wrong protocol is refused
  // after four bytes, before any length has arrived. Neither outcome consumes anything.
  for (const Case& c : cases) {
    const MbapTake t = TakeMbapFrame(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(t.outcome, c.outcome) << c.bytes.size();
    EXPECT_EQ(t.consumed, 0u);
  }
}

}  // namespace
