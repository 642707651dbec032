// The values of kv27ctl's options, each from its text, or refused.
#include "ctl/CtlValues.h"

#include <gtest/gtest.h>

namespace kv27 {
namespace {

// A bare number or one with "s" counts as seconds and "ms" as milliseconds, and fractions of a
// millisecond are dropped: 1.0004 gives 1000. 0.0004 is only 0.4 ms, so it is refused just as "0"
// is where zero is not allowed.
TEST(CtlValues, DurationsAreSecondsOrMilliseconds) {
  struct Case {
    const char* text;
    bool allowZero;
    int ms;  // -1: refused
  };
  // The longest duration accepted is 86400 s, which is 86400000 ms and still fits an int.
  const Case cases[] = {
      {"0.5", false, 500},   {"500ms", false, 500},
      {"2s", false, 2000},   {"1.0004", false, 1000},
      {"0", false, -1},      {"0", true, 0},
      {"0.0004", false, -1}, {"86400", false, 86400000},
      {"86401", false, -1},  {"-1", false, -1},
      {"ms", false, -1},     {"1e400", false, -1},
      {"fast", true, -1},    {"", true, -1},
  };
  for (const Case& c : cases) {
    const Result<int> ms = DurationMs(c.text, c.allowZero);
    if (c.ms < 0) {
      EXPECT_FALSE(ms) << c.text;
    } else {
      ASSERT_TRUE(ms) << c.text;
      EXPECT_EQ(*ms, c.ms) << c.text;
    }
  }
}

TEST(CtlValues, ListsAndComNumbers) {
  // Ranges include both ends, so 5-8 adds 5, 6, 7 and 8.
  EXPECT_EQ(*NumberList("1,3,5-8", false), (std::vector<long long>{1, 3, 5, 6, 7, 8}));
  EXPECT_EQ(*NumberList("COM1,com3-COM4,7", true), (std::vector<long long>{1, 3, 4, 7}));
  // "COM1" fails here only because the flag is false; with true, the line above takes it in either
  // case.
  for (const char* bad : {"", "1,,2", "5-3", "1-2000", "x", "COM1", "1-"}) {
    EXPECT_FALSE(NumberList(bad, false)) << bad;
  }
  EXPECT_FALSE(NumberList("COM0", true));
  EXPECT_EQ(*ParseComNumber("COM3"), 3);
  EXPECT_EQ(*ParseComNumber("com255"), 255);
  EXPECT_EQ(*ParseComNumber("12"), 12);
  for (const char* bad : {"COM", "COM256", "0", "COM3x", "/dev/ttyS0"}) {
    EXPECT_FALSE(ParseComNumber(bad)) << bad;
  }
  // A repeated value is dropped and the first place kept: 2.0 equals the 2 already listed.
  EXPECT_EQ(*ParityList("even,none,even"), (std::vector<Parity>{Parity::kEven, Parity::kNone}));
  EXPECT_EQ(ParityList("none,mark").text(), "parity is none, odd or even");
  EXPECT_EQ(*PcStopBitsList("2,1,2.0"), (std::vector<StopBits>{StopBits::kTwo, StopBits::kOne}));
  EXPECT_EQ(PcStopBits("1.5").text(), "stop bits are 1 or 2 (a PC port cannot set 1.5)");
}

}  // namespace
}  // namespace kv27
