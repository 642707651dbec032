/*
 * Checks the rate table and the mode bits of the serial library against the rates and line formats
 * the program offers. Rates and codes are looked up in both directions, and every pairing of stop
 * bits and parity is turned into mode bits and read back, so a row changed on one side only fails
 * here.
 */
#include <gtest/gtest.h>

#include "device/LineSettings.h"
#include "serial/BaudTable.h"
#include "serial/SioModes.h"

using namespace kv27;

TEST(BaudTable, CodesOfEveryRowAndRatesTheTableLacks) {
  const int32_t rates[] = {50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
                           4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
  for (int code = 0; code < 20; ++code) {
    EXPECT_EQ(GetBaudCode(rates[code]), code);
    EXPECT_EQ(BaudRateOfCode(code), rates[code]);
  }
  // The look-up is exact: 9601 does not get the code of its neighbour 9600.
  for (int32_t missing : {43000, 56000, 0, -9600, 9601}) EXPECT_EQ(GetBaudCode(missing), -1);
  EXPECT_EQ(BaudRateOfCode(20), -1);
  EXPECT_EQ(BaudRateOfCode(-1), -1);
}

TEST(BaudTable, EveryLibraryRateIsALineRateInCodeOrder) {
  int32_t last = 0;
  for (const int32_t rate : LibraryRates()) {
    EXPECT_NE(FindRate(rate), nullptr) << rate;
    EXPECT_GT(rate, last);
    last = rate;
  }
  // The loop above shows that each library rate is also a line rate; equal counts then catch a
  // line rate that has a code but is absent from LibraryRates().
  int runnable = 0;
  for (const RateRow& r : Rates()) runnable += GetBaudCode(r.bitRate) >= 0 ? 1 : 0;
  EXPECT_EQ(size_t(runnable), LibraryRates().size());
}

TEST(SioModes, ModeBitsRoundTripForEveryFormatAPortCanSet) {
  for (const StopBitsRow& s : StopBitsRows()) {
    for (const ParityRow& p : ParityRows()) {
      const LineFormat f{9600, s.value, p.value};
      const auto mode = SioMode(f);
      // A PC port sets exactly the stop bits of the window's PC list.
      EXPECT_EQ(SioStopBits(s.value).has_value(), s.pcIndex >= 0);
      if (!SioStopBits(s.value)) {
        EXPECT_FALSE(mode.has_value());
        continue;
      }
      ASSERT_TRUE(mode.has_value());
      EXPECT_TRUE(SioModeIsKnown(*mode));
      EXPECT_EQ(*mode & kSioDataMask, kSioData8);
      EXPECT_EQ(StopBitsOfSioBits(*mode), s.value);
      EXPECT_EQ(ParityOfSioBits(*mode), p.value);
      EXPECT_EQ(*mode & ~kSioModeMask, 0);
    }
  }
  EXPECT_FALSE(SioModeIsKnown(kSioData8 | 0x40));
  EXPECT_FALSE(SioModeIsKnown(kSioData8 | 0x10));  // half of the even pattern
}
