/*
 * Checks the tables that tie each button of the window to a Modbus request, and the rules that
 * turn a typed text or a list choice into a register value. A button name leads to its row, the
 * row to a setting and a target register, and the channel and station address complete the frame
 * text, which is compared byte by byte. Read rows are also matched with the decoder's reply rows
 * through their pending code, so the request and the display of its answer cannot drift apart. The
 * last tests cover refused input and the edges of the ranges.
 */
#include "device/RequestCatalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "device/RegisterMap.h"
#include "device/ReplyDecoder.h"
#include "testing/Frames.h"

using namespace kv27;

namespace {

// The frame text a read row sends for `channel` at `address`.
std::string ReadText(std::string_view button, uint8_t address, int channel) {
  const ReadRequest* r = FindReadRequest(button);
  // ASSERT_NE cannot be used in a function that returns a value, so a failed lookup is recorded
  // here and the empty text returned below keeps the null row from being dereferenced.
  EXPECT_NE(r, nullptr) << button;
  if (!r) return {};
  // RegisterFor adds the channel only for settings kept per channel: Command9 has base 0x28 and
  // reads 0x29 on CH2, while Command29 reads 0x21 on both.
  const RequestTarget t = TargetOf(*r);
  return RequestText(address, FunctionOf(*r), RegisterFor(t.baseRegister, t.perChannel, channel),
                     1);
}

std::string WriteText(std::string_view button, uint8_t address, int channel, int selected,
                      std::string_view text) {
  const WriteRequest* w = FindWriteRequest(button);
  EXPECT_NE(w, nullptr) << button;
  if (!w) return {};
  const auto rule = RuleOf(*w);
  EXPECT_TRUE(rule) << button;
  if (!rule) return {};
  // List rules use `selected` and text rules use `text`, so callers pass -1 or an empty text for
  // the one that does not apply. A conversion problem is recorded as a failure, but the frame is
  // still built and compared.
  const Converted v = WriteValue(*rule, selected, text);
  EXPECT_EQ(v.problem, InputProblem::kNone) << button << " " << text;
  const RequestTarget t = TargetOf(*w);
  // The cast keeps the low 16 bits, so a negative value goes out in two's complement: -10 becomes
  // FF F6.
  return RequestText(address, kWriteSingle, RegisterFor(t.baseRegister, t.perChannel, channel),
                     uint16_t(v.value));
}

}  // namespace

TEST(RequestCatalogue, OneRowPerButtonAndPendingCode) {
  // One set of names serves both tables, so a button cannot be a read and a write at once. Pending
  // codes are collected from the reads alone, since write rows have none.
  std::set<std::string_view> buttons;
  std::set<int> codes;
  for (const auto& r : ReadRequests()) {
    EXPECT_TRUE(buttons.insert(r.button).second) << r.button;
    EXPECT_TRUE(codes.insert(r.pendingCode).second) << r.pendingCode;
  }
  for (const auto& w : WriteRequests()) EXPECT_TRUE(buttons.insert(w.button).second) << w.button;
  EXPECT_EQ(ReadRequests().size(), 15u);
  EXPECT_EQ(WriteRequests().size(), 9u);
  // Codes 0 and -1 must stay free of reads; the decoder has no reply row for code 0, so a read
  // using it would show nothing.
  EXPECT_EQ(codes.count(0), 0u);
  EXPECT_EQ(codes.count(-1), 0u);
}

// Every read button against its reply row: the reply the button awaits has
// a row, that row fills the field the button clears (a text field for the
// text formats, a list for the selections), reads the button's setting, and
// has a formula exactly when the button resets the caption MAV.
TEST(RequestCatalogue, EveryReadButtonMatchesItsReplyRowAndClearedField) {
  // One read button with what its own row and the reply row of its pending code must say; `shown`
  // has to equal the target of the reply row.
  struct Case {
    const char* button;
    const char* setting;
    const char* shown;
    ClearedField cleared;
    ReplyFormat format;
    Formula formula;
  };
  using CF = ClearedField;
  using RF = ReplyFormat;
  const Case cases[] = {
      {"Command8", "adc12", "CH_data", CF::kText, RF::kUnsigned, Formula::kNone},
      {"Command9", "reading", "Conversion_data", CF::kText, RF::kScaledReading, Formula::kNone},
      {"Command10", "upper-limit", "Conversion_H", CF::kText, RF::kTenths, Formula::kNone},
      {"Command12", "lower-limit", "Conversion_L", CF::kText, RF::kTenths, Formula::kNone},
      {"Command2", "offset", "Fullset", CF::kText, RF::kSigned, Formula::kNone},
      {"Command30", "input-type", "IN_Type", CF::kNothing, RF::kByte4Selection, Formula::kNone},
      {"Command29", "hardware-id", "random_ID", CF::kText, RF::kUnsigned, Formula::kNone},
      {"Command7", "rate", "bt", CF::kNothing, RF::kByte4Selection, Formula::kNone},
      {"Command32", "adc16", "CH_data16Bit", CF::kText, RF::kUnsigned, Formula::kP1},
      {"Command20", "address", "fhGPRSaddr", CF::kText, RF::kByte4, Formula::kNone},
      {"Command37", "temperature", "device_Temp", CF::kText, RF::kTenths, Formula::kNone},
      {"Command39", "adc16-input", "CH_data16BitX2", CF::kText, RF::kUnsigned, Formula::kP2},
      {"Command40", "adc16-fault", "CH_data16BitSU", CF::kText, RF::kUnsigned, Formula::kP3},
      {"Command65", "stop-bits", "usart_stop", CF::kSelection, RF::kByte4Selection, Formula::kNone},
      {"Command55", "parity", "usart_PS", CF::kSelection, RF::kByte4Selection, Formula::kNone},
  };
  // Equal sizes make the table complete: a row added to either catalogue fails here until it gets
  // a case. Stopping at once is deliberate, as the loop would not notice the extra row.
  ASSERT_EQ(std::size(cases), ReadRequests().size());
  ASSERT_EQ(ReplyRows().size(), ReadRequests().size());
  for (const Case& c : cases) {
    const ReadRequest* read = FindReadRequest(c.button);
    ASSERT_NE(read, nullptr) << c.button;
    EXPECT_EQ(read->setting, c.setting) << c.button;
    EXPECT_EQ(read->shown, c.shown) << c.button;
    EXPECT_EQ(read->cleared, c.cleared) << c.button;
    ASSERT_NE(SettingOf(*read), nullptr) << c.button;
    const ReplyRow* reply = FindReplyRow(read->pendingCode);
    ASSERT_NE(reply, nullptr) << c.button;
    EXPECT_EQ(reply->target, read->shown) << c.button;
    // Both sides must point at the same setting entry, not merely at entries with equal content.
    EXPECT_EQ(reply->setting, SettingOf(*read)) << c.button;
    EXPECT_EQ(reply->format, c.format) << c.button;
    EXPECT_EQ(reply->formula, c.formula) << c.button;
    const bool list = reply->format == RF::kByte4Selection;
    // The two checks run one way only. A row that clears nothing may still be a list, as Command30
    // and Command7 are, so kNothing says nothing about the format.
    if (read->cleared == CF::kText) {
      EXPECT_FALSE(list) << c.button;
    }
    if (read->cleared == CF::kSelection) {
      EXPECT_TRUE(list) << c.button;
    }
    EXPECT_EQ(ResetsEngineeringValue(*read), c.formula != Formula::kNone) << c.button;
  }
}

// Every set button writes a setting of the description that is writable, by
// the rule its format gives; the restart alone names none.
TEST(RequestCatalogue, EverySetButtonWritesAWritableSetting) {
  const std::pair<const char*, ValueRule> cases[] = {
      {"Command6", ValueRule::kListIndex},       {"Command64", ValueRule::kListIndex},
      {"Command60", ValueRule::kListIndex},      {"Command31", ValueRule::kListIndex},
      {"Command21", ValueRule::kStationAddress}, {"Command3", ValueRule::kOffsetLowByte},
      {"Command11", ValueRule::kTenthsTimesTen}, {"Command13", ValueRule::kTenthsTimesTen},
      {"Command38", ValueRule::kRestartCode},
  };
  ASSERT_EQ(std::size(cases), WriteRequests().size());
  for (const auto& [button, rule] : cases) {
    const WriteRequest* w = FindWriteRequest(button);
    ASSERT_NE(w, nullptr) << button;
    EXPECT_EQ(RuleOf(*w), rule) << button;
    // The restart has no setting behind it, so its register comes from the target alone; the other
    // buttons must lead to a setting marked writable.
    if (rule == ValueRule::kRestartCode) {
      EXPECT_EQ(SettingOf(*w), nullptr);
      EXPECT_EQ(TargetOf(*w).baseRegister, kRegRestart);
    } else {
      ASSERT_NE(SettingOf(*w), nullptr) << button;
      EXPECT_TRUE(SettingOf(*w)->writable) << button;
    }
  }
  // A row naming a setting the description lacks has no rule.
  EXPECT_FALSE(RuleOf(WriteRequest{"Command99", "no-such-setting", "x"}));
  EXPECT_EQ(SettingOf(ReadRequest{"Command99", 99, "no-such-setting", "x", ClearedField::kNothing}),
            nullptr);
}

TEST(RequestCatalogue, DetectionProbeReadsTheFirstFiveRegistersAtAddressZero) {
  EXPECT_EQ(DetectionProbeText(), "00 03 00 00 00 05");
}

TEST(RequestCatalogue, ScaledReadingOfCh2OnTheWire) {
  const std::string text = ReadText("Command9", 1, 1);
  EXPECT_EQ(text, "01 03 00 29 00 01");
  // RequestText gives the frame without its CRC; FramedText appends the two CRC bytes, which is
  // what goes on the line.
  EXPECT_EQ(FramedText(text), "01 03 00 29 00 01 55 C2");
}

// One read button with its pending code and the frame expected on each channel; the two frames are
// equal where the register is shared by both channels.
struct ReadCase {
  const char* button;
  int code;
  const char* ch1;  // frame text at address 1 on CH1
  const char* ch2;  // and on CH2
};

TEST(RequestCatalogue, EveryReadOnBothChannels) {
  // The second byte is the function. Command39 is the one row that reads input registers with 04;
  // the others read holding registers with 03, so Command32 and Command39 ask for the same
  // register numbers in different tables.
  const ReadCase cases[] = {
      {"Command8", 2, "01 03 00 A0 00 01", "01 03 00 A1 00 01"},
      {"Command9", 3, "01 03 00 28 00 01", "01 03 00 29 00 01"},
      {"Command10", 4, "01 03 00 3C 00 01", "01 03 00 3D 00 01"},
      {"Command12", 5, "01 03 00 50 00 01", "01 03 00 51 00 01"},
      {"Command2", 6, "01 03 01 2C 00 01", "01 03 01 2D 00 01"},
      {"Command30", 7, "01 03 00 C8 00 01", "01 03 00 C9 00 01"},
      {"Command29", 8, "01 03 00 21 00 01", "01 03 00 21 00 01"},
      {"Command7", 10, "01 03 00 1F 00 01", "01 03 00 1F 00 01"},
      {"Command32", 11, "01 03 00 00 00 01", "01 03 00 01 00 01"},
      {"Command20", 13, "01 03 00 1E 00 01", "01 03 00 1E 00 01"},
      {"Command37", 18, "01 03 00 20 00 01", "01 03 00 20 00 01"},
      {"Command39", 20, "01 04 00 00 00 01", "01 04 00 01 00 01"},
      {"Command40", 21, "01 03 01 90 00 01", "01 03 01 91 00 01"},
      {"Command65", 50, "01 03 00 08 00 01", "01 03 00 08 00 01"},
      {"Command55", 51, "01 03 00 09 00 01", "01 03 00 09 00 01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindReadRequest(c.button)->pendingCode, c.code) << c.button;
    EXPECT_EQ(ReadText(c.button, 1, 0), c.ch1) << c.button;
    EXPECT_EQ(ReadText(c.button, 1, 1), c.ch2) << c.button;
  }
}

TEST(RequestCatalogue, AddressIsAStationOfTheBusOrRefused) {
  // 0 ... 247 only: a larger number cut to its low byte would reach another
  // station (300 -> 44), 256 even address 0, which every module answers.
  const std::pair<const char*, int> accepted[] = {{"0", 0x00},   {"247", 0xF7}, {"1.5", 0x02},
                                                  {"2.5", 0x02}, {" 7 ", 0x07}, {"247.4", 0xF7}};
  // Rounding is half to even, so 1.5 and 2.5 both give 2, and blanks around the number are
  // ignored.
  for (const auto& [text, byte] : accepted) {
    const Converted a = ConvertAddress(text);
    ASSERT_EQ(a.problem, InputProblem::kNone) << text;
    EXPECT_EQ(a.value, byte) << text;
  }
  // The range applies after rounding: 247.5 becomes 248 and -0.6 becomes -1, both refused, while
  // 247.4 above still passes as 247.
  for (const char* text :
       {"-1", "248", "255", "256", "300", "247.5", "-0.6", "2147483647", "-2147483648"}) {
    EXPECT_EQ(ConvertAddress(text).problem, InputProblem::kOutOfRange) << text;
  }
  EXPECT_EQ(AddressRange().min, 0);
  EXPECT_EQ(AddressRange().max, 247);
}

// One press of a set button: `selected` matters to the list rules and `text` to the typed ones,
// and the restart uses neither.
struct WriteCase {
  const char* button;
  int channel;
  int selected;
  const char* text;
  const char* frame;  // at address 1
};

TEST(RequestCatalogue, WriteValueRules) {
  // In the station rows the high byte is the value divided by 256, truncated toward zero, and the
  // low byte is its low eight bits: -300 gives FF D4, and -1 gives 00 FF. The offset rows keep
  // only the low byte, so 300 (0x012C) sends 2C and -5 sends FB. The limit rows round half to even
  // first and multiply by ten afterwards: 12.5 becomes 12 and then 120 (0x78), while 13.5 becomes
  // 14 and then 140 (0x8C).
  const WriteCase cases[] = {
      {"Command6", 0, 5, "", "01 06 00 1F 00 05"},
      {"Command64", 0, 2, "", "01 06 00 08 00 02"},
      {"Command60", 0, 1, "", "01 06 00 09 00 01"},
      {"Command31", 0, 7, "", "01 06 00 C8 00 07"},
      {"Command31", 1, 2, "", "01 06 00 C9 00 02"},
      {"Command21", 0, -1, "300", "01 06 00 1E 01 2C"},
      {"Command21", 0, -1, "-1", "01 06 00 1E 00 FF"},
      {"Command21", 0, -1, "65536", "01 06 00 1E 00 00"},
      {"Command21", 0, -1, "-300", "01 06 00 1E FF D4"},
      {"Command3", 1, -1, "127", "01 06 01 2D 00 7F"},
      {"Command3", 1, -1, "-128", "01 06 01 2D 00 80"},
      {"Command3", 0, -1, "-5", "01 06 01 2C 00 FB"},
      {"Command3", 0, -1, "300", "01 06 01 2C 00 2C"},
      {"Command11", 0, -1, "-1", "01 06 00 3C FF F6"},
      {"Command11", 1, -1, "3276", "01 06 00 3D 7F F8"},
      {"Command13", 1, -1, "12.5", "01 06 00 51 00 78"},
      {"Command13", 0, -1, "12.6", "01 06 00 50 00 82"},
      {"Command13", 0, -1, "13.5", "01 06 00 50 00 8C"},
      {"Command13", 0, -1, "-3276", "01 06 00 50 80 08"},
      {"Command38", 0, -1, "", "01 06 00 25 A5 5A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WriteText(c.button, 1, c.channel, c.selected, c.text), c.frame)
        << c.button << " " << c.text;
  }
}

TEST(RequestCatalogue, RestartCodeIsTheOneSharedWithTheModule) {
  const Converted v = WriteValue(*RuleOf(*FindWriteRequest("Command38")), -1, "");
  EXPECT_EQ(v.value, kRestartCode);
}

TEST(RequestCatalogue, ListGuardWantsASelection) {
  for (const char* button : {"Command6", "Command64", "Command60", "Command31"}) {
    // -1 stands for no selection and must be reported as a problem; cast to a register value it
    // would be FF FF.
    EXPECT_EQ(WriteValue(*RuleOf(*FindWriteRequest(button)), -1, "").problem,
              InputProblem::kNoSelection)
        << button;
  }
}

// A text, the rule it is typed for and the problem it must give. No list choice is involved, so
// the loop passes -1.
struct BadInput {
  ValueRule rule;
  const char* text;
  InputProblem problem;
};

TEST(RequestCatalogue, TextsThatCannotBeSent) {
  using P = InputProblem;
  using R = ValueRule;
  // Three kinds of refusal are kept apart. Text that is not wholly a plain decimal number is
  // kNotANumber, which includes "0x10" and "inf", although strtod would take them. 2147483647.5
  // rounds past the 32-bit limit, and 1e400 is too large for a double, yet both are numbers, so
  // they are kOutOfRange. 40000 does not fit 16 signed bits itself, whereas 3277 fits but its
  // product 32770 does not, hence kProductOutOfRange.
  const BadInput cases[] = {
      {R::kStationAddress, "", P::kNotANumber},
      {R::kStationAddress, "  ", P::kNotANumber},
      {R::kStationAddress, "abc", P::kNotANumber},
      {R::kStationAddress, "0x10", P::kNotANumber},
      {R::kStationAddress, "12abc", P::kNotANumber},
      {R::kStationAddress, "inf", P::kNotANumber},
      {R::kStationAddress, "1,5", P::kNotANumber},
      {R::kStationAddress, "--1", P::kNotANumber},
      {R::kStationAddress, "2147483648", P::kOutOfRange},
      {R::kStationAddress, "2147483647.5", P::kOutOfRange},
      {R::kStationAddress, "-2147483649", P::kOutOfRange},
      {R::kStationAddress, "1e400", P::kOutOfRange},
      {R::kOffsetLowByte, "32768", P::kOutOfRange},
      {R::kOffsetLowByte, "-32769", P::kOutOfRange},
      {R::kOffsetLowByte, "-", P::kNotANumber},
      {R::kTenthsTimesTen, "40000", P::kOutOfRange},
      {R::kTenthsTimesTen, "3277", P::kProductOutOfRange},
      {R::kTenthsTimesTen, "-3277", P::kProductOutOfRange},
      {R::kTenthsTimesTen, "3276.6", P::kProductOutOfRange},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WriteValue(c.rule, -1, c.text).problem, c.problem) << c.text;
  }
  EXPECT_EQ(ConvertAddress("x").problem, P::kNotANumber);
  // 4294967296 is 2 to the power 32; cut to 32 bits it would turn into 0, an accepted address, so
  // the range has to be checked before narrowing.
  EXPECT_EQ(ConvertAddress("4294967296").problem, P::kOutOfRange);
}

TEST(RequestCatalogue, ValuesAtTheEdgesOfTheirRanges) {
  // 32767.4 rounds to 32767 (0x7FFF), just inside the range, and its low byte is FF; -32768 is
  // 0x8000, with low byte 00.
  EXPECT_EQ(WriteValue(ValueRule::kOffsetLowByte, -1, "32767.4").value, 0xFF);
  EXPECT_EQ(WriteValue(ValueRule::kOffsetLowByte, -1, "-32768").value, 0x00);
  EXPECT_EQ(WriteValue(ValueRule::kTenthsTimesTen, -1, "3276.5").value, 32760);  // half to even
  EXPECT_EQ(WriteValue(ValueRule::kStationAddress, -1, "+1e2").value, 100);
  EXPECT_EQ(WriteValue(ValueRule::kStationAddress, -1, ".5").value, 0);  // half to even
  // The range is in the units the operator types, before the multiplication: 3276 times ten is
  // 32760 and fits 16 signed bits, while 3277 would give 32770.
  EXPECT_EQ(RangeOf(ValueRule::kTenthsTimesTen).min, -3276);
  EXPECT_EQ(RangeOf(ValueRule::kTenthsTimesTen).max, 3276);
}
