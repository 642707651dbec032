// Request framing: by length for the functions the module knows, by silence
// for the rest.
#include <gtest/gtest.h>

#include "sim/RtuFramer.h"

using namespace kv27;

namespace {

constexpr double kChar = 1.0;  // one character per millisecond
// Silence is measured in character times: 3.5 of them, as Modbus RTU sets between frames. With
// kChar at 1 ms this is also 3.5 ms.
constexpr double kGap = 3.5;

TEST(RtuFramer, KnownFunctionEndsWithItsEighthByte) {
  RtuFramer f(kChar, kGap);
  const ByteFrame req = {0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02};
  // Byte i is stamped i + 1, the moment its last bit has arrived, so the eighth byte ends the
  // frame at 8 ms without waiting for the gap.
  for (size_t i = 0; i + 1 < req.size(); ++i) EXPECT_TRUE(f.Push(req[i], double(i + 1)).empty());
  const auto done = f.Push(req.back(), 8);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].bytes, req);
  EXPECT_DOUBLE_EQ(done[0].endMs, 8);
  EXPECT_FALSE(f.Deadline().has_value());
}

TEST(RtuFramer, BackToBackFramesSplitByLength) {
  RtuFramer f(kChar, kGap);
  // The bytes follow each other 1 ms apart with no silence between the requests, so only the
  // length of 8 can separate them.
  const ByteFrame two = {1, 3, 0, 0, 0, 1, 0x84, 0x0A, 1, 6, 0, 0x3C, 0, 1, 0x48, 0x06};
  std::vector<ByteFrame> frames;
  for (size_t i = 0; i < two.size(); ++i) {
    for (auto& fr : f.Push(two[i], double(i + 1))) frames.push_back(fr.bytes);
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], ByteFrame(two.begin(), two.begin() + 8));
  EXPECT_EQ(frames[1], ByteFrame(two.begin() + 8, two.end()));
}

TEST(RtuFramer, UnknownFunctionEndsBySilence) {
  RtuFramer f(kChar, kGap);
  // Byte 1 carries function 0x10, whose length is not known. The last of the 11 bytes arrives at
  // 11 ms, so the frame can end no earlier than 11 + 3.5 = 14.5 ms.
  for (int i = 0; i < 11; ++i) EXPECT_TRUE(f.Push(uint8_t(i == 1 ? 0x10 : i), i + 1).empty());
  EXPECT_TRUE(f.WaitingForSilence());
  ASSERT_TRUE(f.Deadline().has_value());
  EXPECT_DOUBLE_EQ(*f.Deadline(), 11 + kGap);
  EXPECT_FALSE(f.Expire(11 + kGap - 0.01).has_value());
  const auto done = f.Expire(11 + kGap);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->bytes.size(), 11u);
  // The end of a frame cut by silence is the end of the gap, 14.5, not the arrival of its last
  // byte at 11.
  EXPECT_DOUBLE_EQ(done->endMs, 11 + kGap);
  EXPECT_FALSE(f.Deadline().has_value());
}

TEST(RtuFramer, SilenceCutsAShortFrameAndStartsANewOne) {
  RtuFramer f(kChar, kGap);
  EXPECT_TRUE(f.Push(0x01, 1).empty());
  EXPECT_TRUE(f.Push(0x03, 2).empty());
  EXPECT_FALSE(f.WaitingForSilence()) << "03 has a known length";
  // A pause shorter than the gap keeps the frame together...
  const double third = 2 + kChar + 3.4;
  // Stamps mark the end of a character, so the silence is the difference less kChar: 6.4 - 2 - 1 =
  // 3.4 ms, just under the gap.
  EXPECT_TRUE(f.Push(0x00, third).empty());
  // ...a longer one ends it; the new byte begins the next frame.
  const double late = third + kChar + kGap + 0.1;
  // Here the silence is 11.0 - 6.4 - 1 = 3.6 ms. The push returns the three old bytes, and the
  // deadline then counts from the new byte alone.
  const auto done = f.Push(0x01, late);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].bytes, (ByteFrame{0x01, 0x03, 0x00}));
  ASSERT_TRUE(f.Deadline().has_value());
  EXPECT_DOUBLE_EQ(*f.Deadline(), late + kGap);
}

TEST(RtuFramer, RequestLengths) {
  EXPECT_EQ(RequestLength(0x03), 8u);
  EXPECT_EQ(RequestLength(0x04), 8u);
  EXPECT_EQ(RequestLength(0x06), 8u);
  // Without a known length the framer has to fall back on silence; 0x83, a function code with the
  // exception bit set, is treated the same way.
  EXPECT_EQ(RequestLength(0x10), std::nullopt);
  EXPECT_EQ(RequestLength(0x83), std::nullopt);
}

}  // namespace
