/*
 * Checks the conversions between text, setting values, raw register words, serial-port mode bits
 * and line timings, together with the tables that drive them. Most tests walk a list of cases, or
 * the production table itself, send each entry through a conversion and, where an inverse exists,
 * send the result back to see that nothing was lost. A refused parse is compared as an empty
 * optional, so accepted and refused inputs can stand in the same list. The tests keep no state
 * between them and can run in any order. ASSERT guards a pointer, optional or size that the
 * following lines rely on, while EXPECT lets the remaining cases run on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "device/LineSettings.h"
#include "device/ModuleSettings.h"
#include "device/ReadPlan.h"
#include "device/StationAddress.h"

using namespace kv27;

namespace kv27 {
namespace {

// The value a parse gave, none when it was refused.
std::optional<int32_t> Logical(const Result<int32_t>& parsed) {
  // With the refusal turned into an empty optional, one EXPECT_EQ covers both outcomes; the text
  // of the refusal is lost here, so tests that care about it look at the Result itself.
  return parsed ? std::optional<int32_t>(*parsed) : std::nullopt;
}

TEST(LineSettingsTest, CodesOfEachSideAreDenseAndAscendWithTheRate) {
  // Starting at -1 makes the first code of each side have to be 0. The counters advance just on
  // rows that carry a code for that side, so codes 0, 1, 2 pass even with uncoded rates between
  // them, while 0, 2 fails because the counter then stands at 1.
  int lastLibrary = -1, lastModule = -1;
  int32_t lastRate = 0;
  for (const RateRow& r : Rates()) {
    // Strictly greater, so a rate listed twice fails as well as one out of order.
    EXPECT_GT(r.bitRate, lastRate);
    lastRate = r.bitRate;
    // A negative code means that this side has no code for the rate; such a row must not advance
    // the counter.
    if (r.libraryCode >= 0) {
      EXPECT_EQ(r.libraryCode, ++lastLibrary) << r.bitRate;
    }
    if (r.moduleCode >= 0) {
      EXPECT_EQ(r.moduleCode, ++lastModule) << r.bitRate;
    }
    if (r.searched) {
      EXPECT_GE(r.moduleCode, 0) << "the search only tries module rates";
    }
  }
  // Codes 0 to 19 are taken, which is why the lookup of library code 20 below must find nothing.
  EXPECT_EQ(lastLibrary, 19);
  EXPECT_EQ(lastModule + 1, kModuleRateCount);
  // The loop below indexes ModuleRates() by code, so a shorter list has to stop the test here
  // rather than be read past its end.
  ASSERT_EQ(ModuleRates().size(), size_t(kModuleRateCount));
  for (int code = 0; code < kModuleRateCount; ++code) {
    ASSERT_NE(RateOfModuleCode(code), nullptr);
    EXPECT_EQ(RateOfModuleCode(code)->bitRate, ModuleRates()[size_t(code)]);
  }
  EXPECT_EQ(SearchRates().size(), 11u);
  // 43000 is a rate of the module, code 8 in its rate list, that the library side has no code for.
  // Code using the library must therefore be ready for -1 on a rate the module accepts.
  EXPECT_EQ(FindRate(43000)->libraryCode, -1);
  EXPECT_EQ(RateOfLibraryCode(12)->bitRate, 9600);
  EXPECT_EQ(RateOfLibraryCode(20), nullptr);
  EXPECT_EQ(RateOfModuleCode(-1), nullptr);
}

TEST(LineSettingsTest, ModeBitsRoundTripForEveryFormatAPortCanSet) {
  for (const StopBitsRow& s : StopBitsRows()) {
    for (const ParityRow& p : ParityRows()) {
      const LineFormat f{9600, s.value, p.value};
      const auto mode = SioMode(f);
      // A stop-bit setting with negative sioBits cannot be expressed in the port's mode word.
      // SioMode must then return nothing, whatever the parity, instead of mixing a negative number
      // into the bits.
      if (s.sioBits < 0) {
        EXPECT_FALSE(mode.has_value());
        continue;
      }
      ASSERT_TRUE(mode.has_value());
      EXPECT_EQ(*mode & kSioDataMask, kSioData8);
      EXPECT_EQ(StopBitsOfSioBits(*mode), s.value);
      EXPECT_EQ(ParityOfSioBits(*mode), p.value);
      // No bit may fall outside the mode mask, so the word holds data, stop and parity bits and
      // nothing else.
      EXPECT_EQ(*mode & ~kSioModeMask, 0);
    }
  }
  // This index counts differently from the module's stop-bit codes: index 1 is two stop bits here,
  // whereas module code 1 is 1.5 and code 2 is 2. The two numberings must not be exchanged.
  EXPECT_EQ(StopBitsOfPcIndex(0), StopBits::kOne);
  EXPECT_EQ(StopBitsOfPcIndex(1), StopBits::kTwo);
  EXPECT_FALSE(StopBitsOfPcIndex(-1));
  EXPECT_FALSE(StopBitsOfPcIndex(2));
  EXPECT_EQ(ParityOfName("odd"), Parity::kOdd);
  EXPECT_FALSE(ParityOfName("mark"));
}

TEST(LineSettingsTest, CharacterTimesAndFrameGap) {
  struct Case {
    LineFormat f;
    double charMs, gapMs;
  };
  // A character is one start bit, eight data bits, the parity bit if there is one, and the stop
  // bits. At 9600 without parity and with one stop bit that is 10 bits over 9.6 bits per ms, about
  // 1.04 ms. The gap is 3.5 characters, here 35 / 9.6, about 3.65 ms. At 38400 the same sum would
  // give about 0.91 ms, but the gap is held at 1.75 ms; 19200 still uses the computed value.
  const Case cases[] = {
      {{9600, StopBits::kOne, Parity::kNone}, 10 / 9.6, 35 / 9.6},
      {{9600, StopBits::kOne, Parity::kEven}, 11 / 9.6, 38.5 / 9.6},
      {{19200, StopBits::kTwo, Parity::kOdd}, 12 / 19.2, 42 / 19.2},
      {{38400, StopBits::kOne, Parity::kNone}, 10 / 38.4, 1.75},
      {{115200, StopBits::kOne, Parity::kEven}, 11 / 115.2, 1.75},
      {{9600, StopBits::kOneAndHalf, Parity::kNone}, 10.5 / 9.6, 36.75 / 9.6},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(CharTimeMs(c.f), c.charMs) << c.f.bitRate;
    EXPECT_DOUBLE_EQ(FrameGapMs(c.f), c.gapMs) << c.f.bitRate;
    // The line time is the plain sum of the characters; the frame gap is not part of it and has to
    // be added by whoever needs it.
    EXPECT_DOUBLE_EQ(LineTimeMs(c.f, 8), 8 * c.charMs);
  }
}

TEST(StationAddressTest, TheRangeAndItsText) {
  // Address 0 passes just when the second argument allows a lone module. The value 1LL << 40 has
  // 32 zero low bits, so a check that narrowed it to 32 bits first would see 0 and accept it in
  // that mode.
  const struct {
    long long address;
    bool station, withLoneModule;
  } cases[] = {{-1, false, false}, {0, false, true},    {1, true, true},
               {247, true, true},  {248, false, false}, {1LL << 40, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsStationAddress(c.address), c.station) << c.address;
    EXPECT_EQ(IsStationAddress(c.address, true), c.withLoneModule) << c.address;
  }
  EXPECT_EQ(StationRangeText(" to "), "1 to 247");
  EXPECT_EQ(StationRangeText("-"), "1-247");
  EXPECT_EQ(StationRangeText(" ... ", true), "0 ... 247");
}

TEST(ModuleSettingsTest, NamesAreUniqueAndKeysRoundTrip) {
  std::set<std::string> names;
  for (const SettingRow& row : Settings()) {
    EXPECT_TRUE(names.insert(std::string(row.name)).second) << row.name;
    // A setting is kept exactly when it can be written, so a new row has to set both flags alike.
    // Together with the next check this also makes each line setting writable.
    EXPECT_EQ(row.kept, row.writable) << row.name;
    if (row.lineSetting) {
      EXPECT_TRUE(row.kept) << row.name;
    }
    // A setting without channels gets a single pass, with channel 0, and its key carries no
    // channel suffix.
    for (int ch = 0; ch < (row.perChannel ? 2 : 1); ++ch) {
      const auto ref = ParseSettingKey(SettingKey(row, ch));
      ASSERT_TRUE(ref) << SettingKey(row, ch);
      // Compares addresses, not contents: the parse must hand back the entry of the Settings()
      // table itself.
      EXPECT_EQ(ref->row, &row);
      EXPECT_EQ(ref->channel, ch);
    }
  }
  // Keys count channels from 1 and the code counts from 0, so "ch1" is channel 0 and "ch0" is
  // refused. A per-channel setting needs its suffix, a shared one such as the address must not
  // have one, and the suffix is case-sensitive.
  for (const char* bad : {"upper-limit", "upper-limit.ch3", "upper-limit.ch0", "address.ch1",
                          "nothing", "", "upper-limit.", "upper-limit.CH1"}) {
    EXPECT_FALSE(ParseSettingKey(bad)) << bad;
  }
  EXPECT_EQ(RegisterOf(*FindSetting("upper-limit"), 1), kRegUpperLimit + 1);
  // The channel is ignored for a setting that is not per channel; adding it would point at the
  // neighbouring register.
  EXPECT_EQ(RegisterOf(*FindSetting("address"), 1), kRegAddress);
}

TEST(ModuleSettingsTest, ValuesParseIntoTheUnitGetShows) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<int32_t> logical;
    std::optional<uint16_t> raw;
  };
  // Limits are held in tenths and sent as a 16-bit two's complement word: "-12.5" becomes -125,
  // and 65536 - 125 is 0xFF83. An offset is a whole number that fills just the low byte, so -5 is
  // sent as 0x00FB.
  const Case cases[] = {
      {"upper-limit", "12.5", 125, 0x007D},
      {"upper-limit", "-12.5", -125, 0xFF83},
      {"upper-limit", "100", 1000, 0x03E8},
      {"upper-limit", "12.50", 125, 0x007D},
      {"upper-limit", "12.55", std::nullopt, std::nullopt},  // more digits than tenths
      {"upper-limit", "3276.7", 32767, 0x7FFF},
      {"upper-limit", "3276.8", std::nullopt, std::nullopt},
      {"upper-limit", "-3276.8", -32768, 0x8000},
      {"upper-limit", "1e3", std::nullopt, std::nullopt},
      {"upper-limit", "12.", std::nullopt, std::nullopt},
      {"upper-limit", "", std::nullopt, std::nullopt},
      {"offset", "-5", -5, 0x00FB},
      {"offset", "127", 127, 0x007F},
      {"offset", "128", std::nullopt, std::nullopt},
      {"offset", "1.5", std::nullopt, std::nullopt},
      {"address", "247", 247, 0x00F7},
      {"address", "0", std::nullopt, std::nullopt},
      {"address", "248", std::nullopt, std::nullopt},
      {"input-type", "7", 7, 7},
      {"input-type", "4~20MA", 7, 7},
      {"input-type", "0-10v", 2, 2},
      {"input-type", "8", std::nullopt, std::nullopt},
      {"rate", "9600", 5, 5},
      {"rate", "5", 5, 5},
      {"rate", "115200", 11, 11},
      {"rate", "12", std::nullopt, std::nullopt},
      {"rate", "7200", std::nullopt, std::nullopt},
      // A list setting takes its code or its text; "1" is code 1 (1.5 stop
      // bits) and the text of code 0 (1 stop bit): refused, not guessed.
      {"stop-bits", "1", std::nullopt, std::nullopt},
      {"stop-bits", "1.0", 0, 0},
      {"stop-bits", "0", 0, 0},
      {"stop-bits", "1.5", 1, 1},
      {"stop-bits", "2", 2, 2},  // code 2 and the text of code 2: one meaning
      {"stop-bits", "2.0", 2, 2},
      {"stop-bits", "3", std::nullopt, std::nullopt},
      {"parity", "even", 2, 2},
      {"parity", "EVEN", 2, 2},
      {"parity", "1", 1, 1},
      {"input-type", "0", 0, 0},
      {"input-type", "reserved", std::nullopt, std::nullopt},  // the text of four codes
      {"rate", "56000", 9, 9},
      {"rate", "9600.0", 5, 5},
      {"rate", "-1", std::nullopt, std::nullopt},
      {"parity", "mark", std::nullopt, std::nullopt},
      {"hardware-id", "5", std::nullopt, std::nullopt},  // read-only
      {"reading", "5", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const SettingRow* row = FindSetting(c.name);
    ASSERT_NE(row, nullptr) << c.name;
    const Result<int32_t> v = ParseValue(*row, c.text);
    EXPECT_EQ(Logical(v), c.logical) << c.name << " = " << c.text;
    if (!v) {
      // A refusal without an explanation counts as a failure too.
      EXPECT_FALSE(v.text().empty()) << c.name << " = " << c.text;
    }
    if (v && c.raw) {
      EXPECT_EQ(RawOf(*row, *v), *c.raw) << c.name << " = " << c.text;
      // What the module reads back gives the same logical value again.
      const uint16_t readBack =
          row->format == ValueFormat::kOffset ? uint16_t(int16_t(int8_t(*c.raw))) : *c.raw;
      // An offset goes out as one byte but is taken to come back sign-extended: -5 is written as
      // 0x00FB and read as 0xFFFB. LogicalOf must turn the second form into -5 again; other
      // formats read back the word as written.
      EXPECT_EQ(LogicalOf(*row, readBack), Logical(v)) << c.name;
    }
  }
}

TEST(ModuleSettingsTest, StoredValuesTakeListSettingsByCode) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<int32_t> logical;
  };
  // The same text can mean something else here than in ParseValue: "1" is refused there and is
  // code 1 here, while "9600" gives code 5 there and is refused here. Settings that are not lists
  // follow the same limits in both.
  const Case cases[] = {
      {"stop-bits", "1", 1},  // code 1, 1.5 stop bits: a file holds codes, never ambiguous
      {"stop-bits", "0", 0},
      {"stop-bits", "1.5", std::nullopt},
      {"stop-bits", "3", std::nullopt},
      {"rate", "5", 5},
      {"rate", "9600", std::nullopt},
      {"input-type", "0", 0},  // a reserved code, whose text is not unique
      {"input-type", "4~20mA", std::nullopt},
      {"parity", "2", 2},
      {"upper-limit", "12.5", 125},
      {"upper-limit", "12.55", std::nullopt},
      {"address", "248", std::nullopt},
      {"hardware-id", "5", std::nullopt},
  };
  for (const Case& c : cases) {
    const SettingRow* row = FindSetting(c.name);
    ASSERT_NE(row, nullptr) << c.name;
    const Result<int32_t> v = ParseStoredValue(*row, c.text);
    EXPECT_EQ(Logical(v), c.logical) << c.name << " = " << c.text;
    if (!v) {
      EXPECT_FALSE(v.text().empty()) << c.name << " = " << c.text;
    }
    if (v) {
      // StoredText has to write what ParseStoredValue takes. For stop bits that means "1" and not
      // "1.5", since the readable text is refused on the way back in.
      EXPECT_EQ(Logical(ParseStoredValue(*row, StoredText(*row, *v))), Logical(v));
    }
  }
}

// An ambiguous value is refused with every way to write each of its
// meanings, and each of those ways means exactly that entry.
TEST(ModuleSettingsTest, AnAmbiguousListValueSaysHowToWriteEach) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<int32_t> codes;  // what it could mean
  };
  // The order of the codes counts, because the lists are compared as vectors below. For "1" the
  // reading as a code comes first, giving 1, and then the reading as a text, giving 0. Surrounding
  // blanks and letter case change nothing.
  const Case cases[] = {
      {"stop-bits", "1", {1, 0}},
      {"stop-bits", " 1 ", {1, 0}},
      {"input-type", "reserved", {0, 1, 4, 5}},
      {"input-type", "RESERVED", {0, 1, 4, 5}},
  };
  for (const Case& c : cases) {
    const SettingRow& row = *FindSetting(c.name);
    const Result<int32_t> v = ParseValue(row, c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_NE(v.text().find("ambiguous"), std::string::npos) << v.text();
    // This marker is 8 characters long, the number skipped below to reach the first suggestion.
    // The test reads the message by its exact separators, so rewording it means changing the
    // parsing here as well.
    const size_t write = v.text().find(". Write ");
    ASSERT_NE(write, std::string::npos) << v.text();
    // "Write 1.5 for code 1; 0 or 1.0 for code 0"
    std::string how = v.text().substr(write + 8);
    std::vector<int32_t> named;
    for (size_t start = 0; start <= how.size();) {
      // For the last part find returns npos and min cuts it to the end of the string; start then
      // lands past the size and the loop ends. A stray "; " at the end would leave an empty part,
      // which fails the next assertion.
      const size_t end = std::min(how.find("; ", start), how.size());
      const std::string part = how.substr(start, end - start);
      const size_t forCode = part.find(" for code ");
      ASSERT_NE(forCode, std::string::npos) << part;
      // The 10 is the length of " for code ". stoi stops at the first character that is not a
      // digit, so punctuation after the number does no harm.
      const int32_t code = std::stoi(part.substr(forCode + 10));
      named.push_back(code);
      const std::string spellings = part.substr(0, forCode);
      size_t count = 0;
      // With "0 or 1.0" the first pass takes "0" and moves s to 5, the second takes "1.0" and
      // moves s to 12, past the size of 8.
      for (size_t s = 0; s <= spellings.size(); ++count) {
        const size_t e = std::min(spellings.find(" or ", s), spellings.size());
        // Each suggestion goes through the same parser that refused the input, so offering "1" for
        // code 1 would fail here for being ambiguous itself.
        EXPECT_EQ(Logical(ParseValue(row, spellings.substr(s, e - s))), code) << v.text();
        s = e + 4;
      }
      EXPECT_GE(count, 1u) << part;
      start = end + 2;
    }
    EXPECT_EQ(named, c.codes) << v.text();
  }
  // What is neither a code nor a text lists the codes with their texts.
  const Result<int32_t> none = ParseValue(*FindSetting("rate"), "7200");
  ASSERT_FALSE(none);
  EXPECT_NE(none.text().find("5 (9600)"), std::string::npos) << none.text();
}

TEST(ModuleSettingsTest, TextsOfValuesAndCodes) {
  EXPECT_EQ(LogicalText(*FindSetting("upper-limit"), 125), "12.5");
  // The whole part of -0.5 is 0 and has no sign of its own, so a conversion that prints quotient
  // and remainder separately could drop the minus.
  EXPECT_EQ(LogicalText(*FindSetting("upper-limit"), -5), "-0.5");
  EXPECT_EQ(LogicalText(*FindSetting("upper-limit"), 1000), "100.0");
  EXPECT_EQ(LogicalText(*FindSetting("offset"), -5), "-5");
  // A raw word may stand for no value at all, so callers have to test the optional before using
  // it.
  EXPECT_EQ(LogicalOf(*FindSetting("reading"), 0xF800), std::nullopt);
  // Just the low byte of an address word counts: 0x0107 gives 7, not 263.
  EXPECT_EQ(LogicalOf(*FindSetting("address"), 0x0107), 7);
  EXPECT_EQ(CodeText(CodeList::kInputType, 7), "4~20mA");
  EXPECT_EQ(CodeText(CodeList::kInputType, 0), "reserved");
  EXPECT_EQ(CodeText(CodeList::kRate, 8), "43000");
  EXPECT_EQ(CodeText(CodeList::kStopBits, 1), "1.5");
  EXPECT_EQ(CodeText(CodeList::kParity, 2), "even");
  // A code outside the list gives an empty text, not an error.
  EXPECT_EQ(CodeText(CodeList::kRate, 12), "");
}

// The module's identity and status: the type and the status in hex with
// what they mean, the firmware as major.minor; none of them is written.
TEST(ModuleSettingsTest, IdentityAndStatusAreShownWithTheirMeaning) {
  struct Case {
    const char* name;
    uint16_t raw;
    const char* text;
    const char* meaning;
  };
  // The firmware word holds the major number in its high byte and the minor in its low one,
  // printed in decimal: 0x020C is 2.12. In status 0x0106 the bits 0x0002 and 0x0004 have names,
  // and 0x0100 has none, so it appears by its number as bit 8. The hardware ID is plain decimal,
  // so 0x0027 shows as 39.
  const Case cases[] = {
      {"module-type", kModuleTypeCode, "0x0027", "KV27"},
      {"module-type", 0x0031, "0x0031", "not a KV27"},
      {"firmware", kFirmwareVersion, "1.0", ""},
      {"firmware", 0x020C, "2.12", ""},
      {"status", 0, "0x0000", "none"},
      {"status", kStatusRestartDue, "0x0004", "restart due: line settings written, not in force"},
      {"status", kStatusCh1Fault | kStatusCh2Fault, "0x0003",
       "CH1 reading in error; CH2 reading in error"},
      {"status", kStatusCh2Fault | kStatusRestartDue | 0x0100, "0x0106",
       "CH2 reading in error; restart due: line settings written, not in force; bit 8"},
      {"hardware-id", 0x0027, "39", ""},
  };
  for (const Case& c : cases) {
    const SettingRow& row = *FindSetting(c.name);
    const auto logical = LogicalOf(row, c.raw);
    ASSERT_TRUE(logical) << c.name;
    EXPECT_EQ(LogicalText(row, *logical), c.text) << c.name << " " << c.raw;
    // The meaning is looked up from the raw word, unlike the text, which comes from the logical
    // value. An empty meaning says there is nothing to add to the text.
    EXPECT_EQ(ValueMeaning(row, c.raw), c.meaning) << c.name << " " << c.raw;
    EXPECT_FALSE(row.writable) << c.name;
    // Even the exact text shown for the value is refused as input, because these rows are
    // read-only.
    EXPECT_FALSE(ParseValue(row, c.text)) << c.name;
  }
  // Every bit the register map gives kRegStatus has a name.
  for (const uint16_t mask : {kStatusCh1Fault, kStatusCh2Fault, kStatusRestartDue}) {
    EXPECT_TRUE(std::any_of(StatusBits().begin(), StatusBits().end(), [&](const StatusBit& b) {
      return b.mask == mask && !b.name.empty();
    })) << mask;
  }
}

// A register by number is named by the row that reads it by that function,
// or by the row of 03 for a write and for a register 04 reads as well.
TEST(ModuleSettingsTest, RegistersAreNamedByTheRowThatReadsThem) {
  constexpr Function k03 = Function::kReadHolding;
  constexpr Function k04 = Function::kReadInput;
  constexpr Function k06 = Function::kWriteSingle;
  struct Case {
    Function function;
    uint16_t reg;
    const char* name;
  };
  // One register number can belong to two rows: kRegAdc16 is adc16 by function 03 and adc16-input
  // by 04. The firmware keeps a single name under both functions. An empty name stands for a
  // register the function does not reach.
  const Case cases[] = {
      {k03, kRegUpperLimit, "upper-limit.ch1"},
      {k03, kRegUpperLimit + 1, "upper-limit.ch2"},
      {k06, kRegUpperLimit + 1, "upper-limit.ch2"},
      {k03, kRegAdc16, "adc16.ch1"},
      {k04, kRegAdc16 + 1, "adc16-input.ch2"},
      {k03, kRegModuleType, "module-type"},
      {k04, kRegFirmware, "firmware"},
      {k03, kRegStatus, "status"},
      {k04, kRegScaled + 1, "reading.ch2"},
      {k03, kRegAdc16Orbex + 1, "adc16-fault.ch2"},
      {k06, kRegRestart, "restart"},
      {k03, kRegRestart, "restart"},
      {k04, kRegRestart, ""},         // not an input register
      {k04, kRegUpperLimit, ""},      // nor is a limit
      {k03, kRegStatus + 1, ""},      // a hole
      {k03, kRegOffset + 2, ""},      // past the last channel
      {k06, kRegAdc16Orbex + 2, ""},  // the same
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegisterName(c.function, c.reg), c.name) << int(c.function) << " " << c.reg;
  }
  // Every register of the map has a name for each function that reads it.
  for (const RegisterRun& run : kRegisterRuns) {
    for (uint16_t reg = run.first; reg < run.first + run.count; ++reg) {
      EXPECT_FALSE(RegisterName(k03, reg).empty()) << reg;
      // Just the runs flagged as input can be read by function 04, so the others are not expected
      // to have a name there.
      if (run.input) {
        EXPECT_FALSE(RegisterName(k04, reg).empty()) << reg;
      }
    }
  }
}

TEST(ModuleSettingsTest, EngineeringValuesByInputType) {
  struct Case {
    Formula formula;
    int inputType;
    uint16_t u;
    std::optional<double> value;
    ConverterFault fault;
  };
  // The formulas scale the count differently. P1 puts zero at 32768 for the 0-10 V input; P2
  // starts at the low end of the range, so count 0 is 2 V on 2-10 V; P3 takes 64000 as full scale,
  // so 32000 on 4-20 mA is 4 + 16 / 2 = 12 mA. Count 64501 is a short circuit on 0-20 mA, but on
  // 0-10 V it is an ordinary value a little above 10 V.
  const Case cases[] = {
      {Formula::kP1, kInput0To10V, 32768, 0.0, ConverterFault::kNone},
      {Formula::kP1, kInput0To10V, 65535, 10.0 * 32767 / 32768, ConverterFault::kNone},
      {Formula::kP1, kInput4To20mA, 65535, 20.0, ConverterFault::kNone},
      {Formula::kP2, kInput2To10V, 0, 2.0, ConverterFault::kNone},
      {Formula::kP2, kInput0To20mA, 65535, 20.0, ConverterFault::kNone},
      {Formula::kP3, kInput4To20mA, 32000, 12.0, ConverterFault::kNone},
      {Formula::kP3, kInput4To20mA, kOpenCircuit, std::nullopt, ConverterFault::kOpenCircuit},
      {Formula::kP3, kInput0To20mA, 64501, std::nullopt, ConverterFault::kShortCircuit},
      {Formula::kP3, kInput0To10V, 64501, 10.0 * 64501 / 64000, ConverterFault::kNone},
  };
  for (const Case& c : cases) {
    const auto e = EngineeringOf(c.formula, c.inputType, c.u);
    // A converter fault still yields a result, with the fault set in it. An empty result is kept
    // for a reserved input type or a missing formula, as checked after the loop.
    ASSERT_TRUE(e) << c.u;
    EXPECT_EQ(e->fault, c.fault) << c.u;
    // Cases with a fault name no value, so the number that comes with a fault is left unchecked
    // and should not be relied on.
    if (c.value) {
      EXPECT_DOUBLE_EQ(e->value, *c.value) << c.u;
    }
  }
  EXPECT_FALSE(EngineeringOf(Formula::kP1, 0, 100));  // a reserved input type
  EXPECT_FALSE(EngineeringOf(Formula::kNone, kInput0To10V, 100));
  EXPECT_EQ(UnitSymbol(EngineeringOf(Formula::kP2, kInput4To20mA, 0)->unit), "mA");
}

}  // namespace
}  // namespace kv27
