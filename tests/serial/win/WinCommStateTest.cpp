/*
 * Checks how a Windows serial line's settings are worked out as plain CommState values, so that no
 * port needs to be opened. The tests follow the steps of a setup: a line as found is made raw,
 * then rate and format, flow control or the driver's RTS toggle are laid over it, and lastly what
 * was asked is compared with what the device holds. Each step takes a state and gives a new one,
 * so the tests chain them and compare the result with the state they began from. Steps that can
 * refuse give an empty result, which is checked before its value is used.
 */
#include "serial/win/WinCommState.h"

#include <gtest/gtest.h>

#include <string>

#include "device/LineSettings.h"
#include "serial/BaudTable.h"
#include "serial/SerialLibrary.h"

using namespace kv27;

namespace {

// What the driver might hold before the open: another program's line.
CommState SomeoneElsesLine() {
  CommState d;
  // Apart from the rate and the stop bits, which the raw line keeps, these values are the opposite
  // of what RawCommState must give, so a field it forgot to reset shows up in the test. A field
  // added to the raw line needs such a contrary value here too.
  d.baudRate = 19200;
  d.byteSize = 7;
  d.parity = kWinEvenParity;
  d.stopBits = kWinTwoStopBits;
  d.parityCheck = true;
  d.outxCtsFlow = true;
  d.outxDsrFlow = true;
  d.dtrControl = kWinDtrDisable;
  d.dsrSensitivity = true;
  d.txContinueOnXoff = false;
  d.outX = d.inX = true;
  d.errorChar = true;
  d.discardNull = true;
  d.rtsControl = kWinRtsHandshake;
  d.abortOnError = true;
  return d;
}

}  // namespace

TEST(WinCommState, TheRawLineKeepsOnlyTheRateAndTheStopBits) {
  const CommState raw = RawCommState(SomeoneElsesLine());
  EXPECT_EQ(raw.baudRate, 19200u);
  EXPECT_EQ(raw.stopBits, kWinTwoStopBits);
  EXPECT_EQ(raw.byteSize, 8);
  EXPECT_EQ(raw.parity, kWinNoParity);
  EXPECT_TRUE(raw.binary);
  EXPECT_FALSE(raw.parityCheck);
  EXPECT_FALSE(raw.outxCtsFlow);
  EXPECT_FALSE(raw.outxDsrFlow);
  EXPECT_FALSE(raw.dsrSensitivity);
  EXPECT_TRUE(raw.txContinueOnXoff);
  EXPECT_FALSE(raw.outX);
  EXPECT_FALSE(raw.inX);
  EXPECT_FALSE(raw.errorChar);
  EXPECT_FALSE(raw.discardNull);
  EXPECT_FALSE(raw.abortOnError);
  EXPECT_EQ(raw.dtrControl, kWinDtrEnable);
  EXPECT_EQ(raw.rtsControl, kWinRtsEnable);

  // The exception to keeping the stop bits: one and a half become one, while one of the two whole
  // values, two, came through unchanged above.
  CommState oneAndHalf = SomeoneElsesLine();
  oneAndHalf.stopBits = kWinOne5StopBits;
  EXPECT_EQ(RawCommState(oneAndHalf).stopBits, kWinOneStopBit);
}

TEST(WinCommState, EveryLibraryRateIsTheDriversRate) {
  // Counts the rates really tested. Rows without a library code are skipped, so without the count
  // the loop would also pass if GetBaudCode refused all of them.
  int codes = 0;
  for (const RateRow& row : Rates()) {
    const int code = GetBaudCode(row.bitRate);
    if (code < 0) continue;
    ++codes;
    const auto s = WithLine(CommState{}, code, kSioData8);
    ASSERT_TRUE(s) << row.bitRate;
    EXPECT_EQ(s->baudRate, uint32_t(row.bitRate));
  }
  // A rate added to or dropped from the library's codes changes this number. The test of refusals
  // below relies on 20 not being a code.
  EXPECT_EQ(codes, 20);
  EXPECT_EQ(WithLine(CommState{}, GetBaudCode(9600), kSioData8)->baudRate, 9600u);
  EXPECT_EQ(WithLine(CommState{}, GetBaudCode(921600), kSioData8)->baudRate, 921600u);
}

TEST(WinCommState, TheModeBitsBecomeDataBitsParityAndStopBits) {
  // The mode as the library's callers combine it, and the four driver fields it must turn into.
  // `parityCheck` is expected to be on exactly in the rows that have a parity.
  struct Case {
    int mode;
    uint8_t byteSize, parity, stopBits;
    bool parityCheck;
  } const cases[] = {
      {kSioData8 | kSioParityNone | kSioStop1, 8, kWinNoParity, kWinOneStopBit, false},
      {kSioData8 | kSioParityEven | kSioStop1, 8, kWinEvenParity, kWinOneStopBit, true},
      {kSioData8 | kSioParityOdd | kSioStop1, 8, kWinOddParity, kWinOneStopBit, true},
      {kSioData8 | kSioParityNone | kSioStop2, 8, kWinNoParity, kWinTwoStopBits, false},
      {kSioData8 | kSioParityEven | kSioStop2, 8, kWinEvenParity, kWinTwoStopBits, true},
      {kSioData7 | kSioParityOdd | kSioStop1, 7, kWinOddParity, kWinOneStopBit, true},
      {kSioData6 | kSioParityNone | kSioStop1, 6, kWinNoParity, kWinOneStopBit, false},
      {kSioData5 | kSioParityNone | kSioStop2, 5, kWinNoParity, kWinTwoStopBits, false},
  };
  for (const Case& c : cases) {
    // From a line that has every choice the other way, so none is left over.
    CommState base = RawCommState(SomeoneElsesLine());
    base.parity = kWinOddParity;
    // For the row 8, none, one stop bit, the base starts with odd parity, checking on and two stop
    // bits; WithLine has to change all three.
    base.parityCheck = c.parity == kWinNoParity;
    base.stopBits = c.stopBits == kWinOneStopBit ? kWinTwoStopBits : kWinOneStopBit;
    const auto s = WithLine(base, GetBaudCode(9600), c.mode);
    ASSERT_TRUE(s) << c.mode;
    EXPECT_EQ(s->byteSize, c.byteSize) << c.mode;
    EXPECT_EQ(s->parity, c.parity) << c.mode;
    EXPECT_EQ(s->stopBits, c.stopBits) << c.mode;
    EXPECT_EQ(s->parityCheck, c.parityCheck) << c.mode;
    // The rest of the line is not the format's business.
    CommState rest = *s;
    // Puts the five fields that WithLine may set back to the base's values. Comparing the whole
    // state then catches a change to any other field, without naming them one by one.
    rest.baudRate = base.baudRate;
    rest.byteSize = base.byteSize;
    rest.parity = base.parity;
    rest.stopBits = base.stopBits;
    rest.parityCheck = base.parityCheck;
    EXPECT_EQ(rest, base) << c.mode;
  }
}

TEST(WinCommState, TheModulesLinesComeOutAsTheyAreNamed) {
  for (const StopBitsRow& stop : StopBitsRows()) {
    for (const ParityRow& parity : ParityRows()) {
      // The rate stays at 9600, as the test of the rates covers the others; here stop bits and
      // parity vary in every combination of the two tables.
      const LineFormat line{9600, stop.value, parity.value};
      const auto mode = SioMode(line);
      if (!mode) continue;  // 1.5 stop bits: no PC port sets them
      const auto s = WithLine(RawCommState(CommState{}), GetBaudCode(9600), *mode);
      ASSERT_TRUE(s) << LineText(line);
      const char letter = s->parity == kWinNoParity ? 'N' : s->parity == kWinOddParity ? 'O' : 'E';
      const std::string stops = s->stopBits == kWinTwoStopBits ? "2" : "1";
      // Rebuilds the name from the driver's fields: 9600, 8, no parity and one stop bit give "9600
      // 8N1". The result must match LineText, so the settings shown to a user and those given to
      // the driver cannot drift apart.
      EXPECT_EQ(std::to_string(s->baudRate) + " " + std::to_string(s->byteSize) + letter + stops,
                LineText(line));
    }
  }
}

TEST(WinCommState, UnknownRatesAndModesAreRefused) {
  // One below the lowest code, then 20 and a value well beyond it. The mode is a valid one, so
  // only the code can be the cause of the refusal, and the text must name it.
  for (const int code : {-1, 20, 99}) {
    const auto s = WithLine(CommState{}, code, kSioData8);
    ASSERT_FALSE(s) << code;
    EXPECT_EQ(s.text(), "no rate has the code " + std::to_string(code));
  }
  // Here the rate is valid and the data bits are too; the extra bits alone must cause the refusal,
  // rather than being masked off silently.
  for (const int mode : {kSioData8 | 16, kSioData8 | 0x40, kSioData8 | 32 | 8 | 16 | 0x40}) {
    EXPECT_FALSE(WithLine(CommState{}, GetBaudCode(9600), mode)) << mode;
  }
}

TEST(WinCommState, FlowControlTurnsOnlyItsOwnFields) {
  const CommState base = RawCommState(CommState{});
  struct Case {
    int mode;
    // The level RTS is to have when flow control leaves it alone. With RTS/CTS it has no say: the
    // third row asks for a low level and still gets the handshake.
    bool rtsLevel;
    bool cts;
    uint8_t rts;
    bool xonXoff;
  } const cases[] = {
      {kSioFlowNone, true, false, kWinRtsEnable, false},
      {kSioFlowNone, false, false, kWinRtsDisable, false},
      {kSioFlowRtsCts, false, true, kWinRtsHandshake, false},
      {kSioFlowXonXoff, true, false, kWinRtsEnable, true},
      {kSioFlowRtsCts | kSioFlowXonXoff, true, true, kWinRtsHandshake, true},
  };
  for (const Case& c : cases) {
    const auto s = WithFlow(base, c.mode, c.rtsLevel);
    ASSERT_TRUE(s) << c.mode;
    EXPECT_EQ(s->outxCtsFlow, c.cts) << c.mode;
    EXPECT_EQ(s->rtsControl, c.rts) << c.mode;
    EXPECT_EQ(s->outX, c.xonXoff) << c.mode;
    EXPECT_EQ(s->inX, c.xonXoff) << c.mode;
    // Expected in every row, also without XON/XOFF: 0x11 and 0x13 are the usual ASCII control
    // characters for it.
    EXPECT_EQ(s->xonChar, 0x11);
    EXPECT_EQ(s->xoffChar, 0x13);
    EXPECT_FALSE(s->outxDsrFlow);
    EXPECT_EQ(s->baudRate, base.baudRate);
    EXPECT_EQ(s->dtrControl, base.dtrControl);
  }
  // Back from RTS/CTS to none gives RTS its level again.
  const auto handshake = WithFlow(base, kSioFlowRtsCts, true);
  // The handshake has overwritten the RTS field by now, so the level cannot be read back from the
  // state; the caller has to pass it again.
  EXPECT_EQ(WithFlow(*handshake, kSioFlowNone, true)->rtsControl, kWinRtsEnable);
  EXPECT_FALSE(WithFlow(*handshake, kSioFlowNone, true)->outxCtsFlow);
  // Half of a pair, or bits of neither, mean nothing.
  for (const int mode : {1, 2, 4, 8, 16, 3 | 4, 12 | 1}) {
    // The combined values are 3 | 4 = 7 and 12 | 1 = 13: a mode is refused as a whole, not applied
    // in part, and the message gives it as a decimal number.
    const auto s = WithFlow(base, mode, true);
    ASSERT_FALSE(s) << mode;
    EXPECT_EQ(s.text(), "no flow control has the mode " + std::to_string(mode));
  }
}

// The driver's own RTS toggle stands for the kernel's mode and rts-on-send
// without delays; everything else is left to the master, and so is a line
// whose RTS belongs to the handshake.
TEST(WinCommState, TheDriversRtsToggleIsAskedOnlyForWhatItCanDo) {
  const CommState base = RawCommState(CommState{});
  struct Case {
    // Mode, delay before and delay after, in milliseconds. A single millisecond on either side is
    // enough to rule the toggle out.
    Rs485Settings settings;
    bool toggles;
  } const cases[] = {
      {{Rs485Mode::kRtsOnSend, 0, 0}, true},  {{Rs485Mode::kKernel, 0, 0}, true},
      {{Rs485Mode::kRtsOnSend, 1, 0}, false}, {{Rs485Mode::kRtsOnSend, 0, 2}, false},
      {{Rs485Mode::kKernel, 0, 5}, false},    {{Rs485Mode::kRtsAfterSend, 0, 0}, false},
      {{Rs485Mode::kOff, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Rs485ModeName(c.settings.mode)) + " " +
                 std::to_string(c.settings.delayBeforeMs) + "/" +
                 std::to_string(c.settings.delayAfterMs));
    const auto s = WithRtsToggle(base, c.settings);
    ASSERT_EQ(s.has_value(), c.toggles);
    if (!s) continue;
    CommState expected = base;
    expected.rtsControl = kWinRtsToggle;
    EXPECT_EQ(*s, expected);  // nothing else changes
  }
  // The same settings were accepted on the base line above, so only the handshake already in the
  // state can make this one fail.
  const auto handshake = WithFlow(base, kSioFlowRtsCts, true);
  EXPECT_FALSE(WithRtsToggle(*handshake, {Rs485Mode::kRtsOnSend, 0, 0}));
}

TEST(WinCommState, TheRateTheDataBitsAndTheStopBitsMustBeReadBack) {
  const CommState asked = *WithLine(CommState{}, GetBaudCode(7200), kSioData8 | kSioParityEven);
  struct Case {
    const char* what;
    // What is read back from the device: a copy of `asked` with one aspect changed, so each row
    // shows what that aspect alone decides.
    CommState held;
    bool holds;
  };
  CommState otherRate = asked;
  otherRate.baudRate = 38400;  // a driver that took 7200 and kept its rate
  CommState otherSize = asked;
  otherSize.byteSize = 7;
  CommState otherStops = asked;
  otherStops.stopBits = kWinTwoStopBits;
  CommState noParity = asked;
  noParity.parity = kWinNoParity;  // a pseudo-terminal passes bytes unchanged
  noParity.parityCheck = false;
  CommState strangeParity = asked;
  // Parity does not count in the comparison, not even with a value that is none of the parities
  // used here.
  strangeParity.parity = 8;
  const Case cases[] = {{"the same", asked, true},
                        {"another rate", otherRate, false},
                        {"other data bits", otherSize, false},
                        {"other stop bits", otherStops, false},
                        {"no parity", noParity, true},
                        {"an unknown parity", strangeParity, true}};
  for (const Case& c : cases) EXPECT_EQ(CommStateHolds(asked, c.held), c.holds) << c.what;
}

TEST(WinCommState, ReadsNeverTimeOutAndAWriteTimeOutIsNeverNone) {
  for (const uint32_t ms : {0u, 1u, 100u, 1000u, 60000u}) {
    const CommTimeouts t = PortTimeouts(ms);
    // In the Windows timeouts, zeros in all three read fields mean that no read timeout is used.
    EXPECT_EQ(t.readInterval, 0u);
    EXPECT_EQ(t.readTotalMultiplier, 0u);
    EXPECT_EQ(t.readTotalConstant, 0u);
    EXPECT_EQ(t.writeTotalMultiplier, 0u);
    // Windows takes a zero multiplier together with a zero constant as no write timeout, and a
    // stuck write could then wait forever. So 0 becomes 1 ms, while 1 to 60000 pass unchanged.
    EXPECT_EQ(t.writeTotalConstant, ms == 0 ? 1u : ms) << ms;
  }
}
