// The module's answers, byte for byte: reads, writes read back, exceptions,
// addressing and CRC checks, restart and the fault switches.
#include <gtest/gtest.h>

#include <string>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "device/LineSettings.h"
#include "device/RegisterMap.h"
#include "sim/Kv27Model.h"
#include "sim/RtuSlave.h"
#include "testing/Frames.h"

using namespace kv27;

namespace {

using kv27::LineFormat;
using kv27::Parity;
using kv27::StopBits;

// The reply text without its CRC, after checking the CRC; "" for silence.
std::string Ask(RtuSlave& slave, const ByteFrame& request, uint32_t nowMs = 1000) {
  // Answer gives no value when the module stays silent. Ask turns that into "", which no real
  // reply can produce, so the tables can state silence as an expected text.
  const auto reply = slave.Answer(request, nowMs);
  if (!reply) return "";
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and Ask
  // returns a string. A wrong CRC is recorded and the text is still compared.
  EXPECT_TRUE(CheckCRC(*reply, int16_t(reply->size()))) << GetHEXString(*reply);
  return GetHEXString(ByteFrame(reply->begin(), reply->end() - 2));
}

// A module whose readings stand still: CH1 (4~20MA) at a quarter of its
// range, u = 16384; CH2 (0-10V) at half, u = 32768; 25.3 degrees.
class SlaveTest : public ::testing::Test {
 protected:
  // Fixed inputs make each reading computable by hand. With the default limits 0 and 1000, CH1
  // scales to 0.25 * 1000 = 250 (00 FA) and CH2 to 500 (01 F4); the temperature is in tenths, 253
  // = 00 FD.
  SlaveTest() {
    model.HoldInput(0, 0.25);
    model.HoldInput(1, 0.5);
    model.HoldTemperature(253);
  }
  // The model must stay declared before the slave: members are built in this order, and the slave
  // is constructed from the model. Tests change the model later and expect the slave's replies to
  // follow.
  Kv27Model model{7};
  RtuSlave slave{model};
};

// One request and the exact reply expected. Both are hex text without CRC: Framed supplies it for
// the request, and Ask checks and strips it from the reply.
struct Exchange {
  const char* what;
  const char* request;  // without CRC
  const char* reply;    // without CRC; "" = no reply
};

// The same inputs appear in several scales: CH1 at a quarter is 16384 (40 00) in 16 bits, 16000
// (3E 80) of 64000 for ORBEX and 1024 (04 00) of 4096 in 12 bits. Function 03 and 04 read
// different tables, so CH2 at register 1 is C0 00 by 03 but 80 00 by 04. An exception repeats the
// function with its top bit set: 10 gives 90. The count is checked before the registers: 126 gives
// code 03, while 125 passes and fails with 02 on a missing register. Every write here is refused.
const Exchange kExchanges[] = {
    // The detection probe: CH1 and CH2 converter values (protocol 1), module
    // type, firmware version, status.
    {"probe at address 0", "00 03 00 00 00 05", "00 03 0A 40 00 C0 00 00 27 01 00 00 00"},
    {"scaled CH1", "01 03 00 28 00 01", "01 03 02 00 FA"},
    {"scaled CH2", "01 03 00 29 00 01", "01 03 02 01 F4"},
    {"scaled both", "01 03 00 28 00 02", "01 03 04 00 FA 01 F4"},
    {"scaled at address 0", "00 03 00 28 00 01", "00 03 02 00 FA"},
    {"16-bit protocol 2 by 04", "01 04 00 00 00 02", "01 04 04 40 00 80 00"},
    {"16-bit protocol 1 by 03", "01 03 00 00 00 02", "01 03 04 40 00 C0 00"},
    {"16-bit ORBEX", "01 03 01 90 00 02", "01 03 04 3E 80 7D 00"},
    {"ORBEX by 04", "01 04 01 91 00 01", "01 04 02 7D 00"},
    {"12-bit", "01 03 00 A0 00 02", "01 03 04 04 00 08 00"},
    {"temperature", "01 03 00 20 00 01", "01 03 02 00 FD"},
    {"temperature by 04", "01 04 00 20 00 01", "01 04 02 00 FD"},
    {"address and rate code", "01 03 00 1E 00 02", "01 03 04 00 01 00 05"},
    {"stop bits and parity", "01 03 00 08 00 02", "01 03 04 00 00 00 00"},
    {"upper limits", "01 03 00 3C 00 02", "01 03 04 03 E8 03 E8"},
    {"lower limit", "01 03 00 50 00 01", "01 03 02 00 00"},
    {"input types", "01 03 00 C8 00 02", "01 03 04 00 07 00 02"},
    {"offsets", "01 03 01 2C 00 02", "01 03 04 00 00 00 00"},
    {"restart register reads 0", "01 03 00 25 00 01", "01 03 02 00 00"},
    // Exceptions.
    {"function 10 unsupported", "01 10 00 1E 00 01 02 00 05", "01 90 01"},
    {"function 01 unsupported", "01 01 00 00 00 01", "01 81 01"},
    {"missing register", "01 03 00 05 00 01", "01 83 02"},
    {"read running into a gap", "01 03 00 00 00 06", "01 83 02"},
    {"read past the last register", "01 03 FF FF 00 02", "01 83 02"},
    {"count 0", "01 03 00 00 00 00", "01 83 03"},
    {"count 126", "01 03 00 00 00 7E", "01 83 03"},
    {"count 125 passes the count check", "01 03 00 00 00 7D", "01 83 02"},
    {"settings are not input registers", "01 04 00 1E 00 01", "01 84 02"},
    {"limit is not an input register", "01 04 00 3C 00 01", "01 84 02"},
    {"write to a reading", "01 06 00 28 00 05", "01 86 02"},
    {"write to the hardware ID", "01 06 00 21 12 34", "01 86 02"},
    {"write to a missing register", "01 06 00 05 00 01", "01 86 02"},
    {"input type 8", "01 06 00 C8 00 08", "01 86 03"},
    {"rate code 12", "01 06 00 1F 00 0C", "01 86 03"},
    {"stop-bit code 3", "01 06 00 08 00 03", "01 86 03"},
    {"parity code 3", "01 06 00 09 00 03", "01 86 03"},
    {"station address 0", "01 06 00 1E 00 00", "01 86 03"},
    {"station address 248", "01 06 00 1E 00 F8", "01 86 03"},
    {"station address 300", "01 06 00 1E 01 2C", "01 86 03"},
    {"wrong restart code", "01 06 00 25 12 34", "01 86 03"},
    // Addressing.
    {"another station", "02 03 00 28 00 01", ""},
    {"address FF", "FF 03 00 28 00 01", ""},
    {"exception for another station", "02 10 00 1E 00 01 02 00 05", ""},
    // Malformed frames of known functions.
    {"03 without count", "01 03 00 28", ""},
    {"03 one byte too long", "01 03 00 28 00 01 00", ""},
};

// All rows share one slave, so a row must not change its state. A write that is accepted belongs
// in kWriteBacks, where each row gets its own model; here it would alter the replies of later
// rows.
TEST_F(SlaveTest, AnswersEachRequestExactly) {
  for (const auto& e : kExchanges) {
    EXPECT_EQ(Ask(slave, Framed(e.request)), e.reply) << e.what;
  }
}

TEST_F(SlaveTest, IgnoresFramesWithABadCrc) {
  for (const char* text : {"01 03 00 28 00 01", "00 03 00 00 00 05", "01 06 00 3C 00 10"}) {
    ByteFrame request = Framed(text);
    // Flipping one bit of the last byte spoils the CRC and leaves address, function and data as
    // they were, so the silence can only come from the CRC check.
    request.back() ^= 0x01;
    EXPECT_EQ(Ask(slave, request), "") << text;
  }
  EXPECT_EQ(model.channel(0).upper, 1000) << "a write with a bad CRC must not be carried out";
  // Frames too short to hold address, function and CRC, four bytes in all, get silence too,
  // including the empty one.
  EXPECT_EQ(Ask(slave, ByteFrame{}), "");
  EXPECT_EQ(Ask(slave, Hex("01")), "");
  EXPECT_EQ(Ask(slave, Hex("01 03 00")), "");
}

TEST_F(SlaveTest, HardwareIdIsFixedPerInstance) {
  const uint16_t id = model.HardwareId();
  char expected[32];
  // Registers travel high byte first, so the expected text puts id >> 8 before the low byte.
  std::snprintf(expected, sizeof expected, "01 03 02 %02X %02X", id >> 8, id & 0xFF);
  EXPECT_EQ(Ask(slave, Framed("01 03 00 21 00 01"), 10), expected);
  // Asked at 10 ms and again at 999999 ms: the ID must not depend on the clock passed to Answer.
  EXPECT_EQ(Ask(slave, Framed("01 03 00 21 00 01"), 999999), expected);
  EXPECT_EQ(Kv27Model(7).HardwareId(), id) << "same seed, same ID";
  EXPECT_NE(Kv27Model(8).HardwareId(), id);
  EXPECT_NE(id, 0);
}

// A write, then the read that shows what was stored. The stored value may differ from the written
// one, so the read reply is given separately.
struct WriteBack {
  const char* what;
  const char* write;
  const char* read;
  const char* readReply;
};

// Limits are signed tenths: FF F6 is -10, so -1.0, and 00 78 is 120, so 12.0. An offset keeps only
// its low byte, taken as a signed 8-bit number and widened on reading: 00 FB reads FF FB (-5), 00
// 80 reads FF 80 (-128), and 12 05 reads 00 05. The row for station address 247 still reads at
// address 1, because a new address waits for the restart.
const WriteBack kWriteBacks[] = {
    {"upper limit -1.0 CH1", "01 06 00 3C FF F6", "01 03 00 3C 00 01", "01 03 02 FF F6"},
    {"lower limit 12.0 CH2", "01 06 00 51 00 78", "01 03 00 51 00 01", "01 03 02 00 78"},
    {"offset -5 CH2", "01 06 01 2D 00 FB", "01 03 01 2D 00 01", "01 03 02 FF FB"},
    {"offset 127 CH1", "01 06 01 2C 00 7F", "01 03 01 2C 00 01", "01 03 02 00 7F"},
    {"offset -128 CH1", "01 06 01 2C 00 80", "01 03 01 2C 00 01", "01 03 02 FF 80"},
    {"offset keeps the low byte only", "01 06 01 2C 12 05", "01 03 01 2C 00 01", "01 03 02 00 05"},
    {"input type 6 CH1", "01 06 00 C8 00 06", "01 03 00 C8 00 01", "01 03 02 00 06"},
    {"input type 0 CH2", "01 06 00 C9 00 00", "01 03 00 C9 00 01", "01 03 02 00 00"},
    {"rate code 11", "01 06 00 1F 00 0B", "01 03 00 1F 00 01", "01 03 02 00 0B"},
    {"stop bits 2.0", "01 06 00 08 00 02", "01 03 00 08 00 01", "01 03 02 00 02"},
    {"parity even", "01 06 00 09 00 02", "01 03 00 09 00 01", "01 03 02 00 02"},
    {"station address 247", "01 06 00 1E 00 F7", "01 03 00 1E 00 01", "01 03 02 00 F7"},
    {"write at address 0", "00 06 00 3D 01 F4", "00 03 00 3D 00 01", "00 03 02 01 F4"},
};

TEST_F(SlaveTest, WritesAreEchoedAndReadBack) {
  for (const auto& w : kWriteBacks) {
    // A fresh model for each row keeps a written rate, address or limit from reaching the next
    // one.
    Kv27Model fresh(7);
    RtuSlave s(fresh);
    const ByteFrame write = Framed(w.write);
    const auto echo = s.Answer(write, 0);
    ASSERT_TRUE(echo.has_value()) << w.what;
    // The echo is compared with its CRC: a successful write returns the request unchanged, byte
    // for byte.
    EXPECT_EQ(*echo, write) << w.what;
    EXPECT_EQ(Ask(s, Framed(w.read)), w.readReply) << w.what;
  }
}

// After each exception the register still reads its starting value, input type 7 and address 1, so
// the range check comes before the store.
TEST_F(SlaveTest, RefusedWriteKeepsTheOldValue) {
  EXPECT_EQ(Ask(slave, Framed("01 06 00 C8 00 09")), "01 86 03");
  EXPECT_EQ(Ask(slave, Framed("01 03 00 C8 00 01")), "01 03 02 00 07");
  EXPECT_EQ(Ask(slave, Framed("01 06 00 1E 00 00")), "01 86 03");
  EXPECT_EQ(Ask(slave, Framed("01 03 00 1E 00 01")), "01 03 02 00 01");
}

TEST_F(SlaveTest, ScaledReadingFollowsTheWrittenLimits) {
  // CH2 at half its range: limits -10.0 ... 30.0 give 10.0.
  EXPECT_NE(Ask(slave, Framed("01 06 00 3D 01 2C")), "");
  // FF 9C is -100 and 01 2C is 300, so half the range gives -100 + 0.5 * 400 = 100, which is 00
  // 64.
  EXPECT_NE(Ask(slave, Framed("01 06 00 51 FF 9C")), "");
  EXPECT_EQ(Ask(slave, Framed("01 03 00 29 00 01")), "01 03 02 00 64");
  // Swapped limits run the scale backwards: 30.0 ... -10.0 at a quarter.
  model.HoldInput(1, 0.25);
  // The upper limit now equals the lower one, -10.0, until the next write. The module takes limits
  // one at a time and in any relation, otherwise this order of writes could not swap them.
  EXPECT_NE(Ask(slave, Framed("01 06 00 3D FF 9C")), "");
  EXPECT_NE(Ask(slave, Framed("01 06 00 51 01 2C")), "");
  // The lower limit is the start of the scale even when it is the larger: 300 + 0.25 * (-100 -
  // 300) = 200, which is 00 C8.
  EXPECT_EQ(Ask(slave, Framed("01 03 00 29 00 01")), "01 03 02 00 C8");  // 20.0
}

TEST_F(SlaveTest, NewLineSettingsAndAddressTakeEffectAtRestart) {
  // These writes all go to address 1, even after the address register holds 5, because the model
  // keeps the stored settings apart from the active ones until a restart.
  EXPECT_EQ(Ask(slave, Framed("01 06 00 1F 00 06")), "01 06 00 1F 00 06");  // 19200
  EXPECT_EQ(Ask(slave, Framed("01 06 00 08 00 02")), "01 06 00 08 00 02");  // 2.0
  EXPECT_EQ(Ask(slave, Framed("01 06 00 09 00 01")), "01 06 00 09 00 01");  // odd
  EXPECT_EQ(Ask(slave, Framed("01 06 00 1E 00 05")), "01 06 00 1E 00 05");
  EXPECT_NE(Ask(slave, Framed("01 06 00 3C 00 64")), "");

  // Before the restart: the registers read the written values, the module
  // still answers at its old address and line settings.
  EXPECT_EQ(Ask(slave, Framed("01 03 00 1E 00 02")), "01 03 04 00 05 00 06");
  EXPECT_EQ(Ask(slave, Framed("01 03 00 08 00 02")), "01 03 04 00 02 00 01");
  // The new address 5 gets no answer yet, although the register already reads 5.
  EXPECT_EQ(Ask(slave, Framed("05 03 00 1E 00 01")), "");
  EXPECT_EQ(model.ActiveLine(), (LineFormat{9600, StopBits::kOne, Parity::kNone}));
  EXPECT_EQ(model.ActiveAddress(), 1);
  // The status register reports the pending restart, so a client can see that stored and active
  // settings differ.
  EXPECT_EQ(model.Read(Kv27Model::Table::kHolding, kv27::kRegStatus, 0), kv27::kStatusRestartDue);

  // The restart is answered at the old address, then the new settings hold.
  EXPECT_EQ(Ask(slave, Framed("01 06 00 25 A5 5A")), "01 06 00 25 A5 5A");
  EXPECT_EQ(model.RestartCount(), 1);
  // The codes written above are now in force: rate code 6 as 19200, stop-bit code 2 as two stop
  // bits and parity code 1 as odd.
  EXPECT_EQ(model.ActiveLine(), (LineFormat{19200, StopBits::kTwo, Parity::kOdd}));
  EXPECT_EQ(model.ActiveAddress(), 5);
  EXPECT_EQ(Ask(slave, Framed("01 03 00 1E 00 01")), "");
  EXPECT_EQ(Ask(slave, Framed("05 03 00 1E 00 01")), "05 03 02 00 05");
  // Address 0 is answered whatever the active address is, and the reply carries 00 as its address,
  // not 05.
  EXPECT_EQ(Ask(slave, Framed("00 03 00 04 00 01")), "00 03 02 00 00") << "status: no restart due";
  // Stored settings survive the restart.
  EXPECT_EQ(Ask(slave, Framed("05 03 00 3C 00 01")), "05 03 02 00 64");
  // The input type was never written in this test, so the restart must leave it at its starting
  // value 7 and not only keep the values that were changed.
  EXPECT_EQ(Ask(slave, Framed("05 03 00 C8 00 01")), "05 03 02 00 07");
}

// The refused values include near misses: A5 5B differs from the code in one bit, and 5A A5 has
// its bytes swapped. The count is checked after each, so no refused value can restart the module
// unnoticed.
TEST_F(SlaveTest, OnlyTheRestartCodeRestarts) {
  // Any other value at the restart register is refused and restarts nothing.
  for (const char* value : {"00 00", "00 01", "A5 5B", "5A A5", "FF FF"}) {
    SCOPED_TRACE(value);
    const std::string request = std::string("01 06 00 25 ") + value;
    EXPECT_EQ(Ask(slave, Framed(request)), "01 86 03") << "illegal data value";
    EXPECT_EQ(model.RestartCount(), 0);
  }
  // The frame the window's restart button sends restarts the module.
  EXPECT_EQ(Ask(slave, Framed("01 06 00 25 A5 5A")), "01 06 00 25 A5 5A");
  EXPECT_EQ(model.RestartCount(), 1);
}

// The setter is a plain function pointer, so the lambdas in the table must not capture anything;
// they get the model as their argument.
struct FaultCase {
  const char* what;
  void (*set)(Kv27Model&);
  const char* request;
  const char* reply;
};

// Each fault shows in particular registers. On a current input an open circuit reads FF F0 in
// ORBEX, F8 00 scaled, and sets bit 0 of the status for CH1; a short circuit reads FD E8 = 65000,
// beyond the 64000 of full scale. On a voltage input neither changes the reading. An error reading
// replaces only the scaled value of its channel: CH1 keeps 00 FA and the converter value of CH2
// stays 80 00.
const FaultCase kFaults[] = {
    {"open circuit, 4~20MA CH1", [](Kv27Model& m) { m.faults().openCircuit[0] = true; },
     "01 03 01 90 00 01", "01 03 02 FF F0"},
    {"open circuit gives an error reading", [](Kv27Model& m) { m.faults().openCircuit[0] = true; },
     "01 03 00 28 00 01", "01 03 02 F8 00"},
    {"open circuit sets the status bit", [](Kv27Model& m) { m.faults().openCircuit[0] = true; },
     "01 03 00 04 00 01", "01 03 02 00 01"},
    {"short circuit, 4~20MA CH1", [](Kv27Model& m) { m.faults().shortCircuit[0] = true; },
     "01 03 01 90 00 01", "01 03 02 FD E8"},
    {"open circuit, 0~20MA CH2",
     [](Kv27Model& m) {
       // CH2 starts as a voltage input, where an open circuit has no effect, so it is made a
       // current input before the switch is set.
       m.channel(1).inputType = kv27::kInput0To20mA;
       m.faults().openCircuit[1] = true;
     },
     "01 03 01 91 00 01", "01 03 02 FF F0"},
    {"open circuit on a voltage input changes nothing",
     [](Kv27Model& m) { m.faults().openCircuit[1] = true; }, "01 03 01 91 00 01", "01 03 02 7D 00"},
    {"short circuit on a voltage input changes nothing",
     [](Kv27Model& m) { m.faults().shortCircuit[1] = true; }, "01 03 00 29 00 01",
     "01 03 02 01 F4"},
    {"error reading CH2", [](Kv27Model& m) { m.faults().errorReading[1] = true; },
     "01 03 00 28 00 02", "01 03 04 00 FA F8 00"},
    {"error reading leaves the converter value",
     [](Kv27Model& m) { m.faults().errorReading[1] = true; }, "01 04 00 01 00 01",
     "01 04 02 80 00"},
    {"silent", [](Kv27Model& m) { m.faults().silent = true; }, "01 03 00 28 00 01", ""},
    {"silent at address 0", [](Kv27Model& m) { m.faults().silent = true; }, "00 03 00 00 00 05",
     ""},
};

TEST_F(SlaveTest, FaultSwitches) {
  for (const auto& f : kFaults) {
    Kv27Model m(7);
    m.HoldInput(0, 0.25);
    m.HoldInput(1, 0.5);
    RtuSlave s(m);
    // The fault is set after the slave was built, so the slave has to consult the model at each
    // request.
    f.set(m);
    EXPECT_EQ(Ask(s, Framed(f.request)), f.reply) << f.what;
  }
}

// The value must lie above the threshold for a short circuit and still differ from the
// open-circuit code, or a reader could not tell the two faults apart.
TEST_F(SlaveTest, ShortCircuitValueIsAboveTheLimit) {
  EXPECT_GT(Kv27Model::kShortCircuitValue, kv27::kShortCircuitAbove);
  EXPECT_NE(Kv27Model::kShortCircuitValue, kv27::kOpenCircuit);
}

TEST_F(SlaveTest, SilentModuleDoesNotCarryOutWrites) {
  model.faults().silent = true;
  EXPECT_EQ(Ask(slave, Framed("01 06 00 3C 00 10")), "");
  // The switch is cleared only to read the limit back. It is still 1000 (03 E8), so the silent
  // module dropped the write and did not just withhold the echo.
  model.faults().silent = false;
  EXPECT_EQ(Ask(slave, Framed("01 03 00 3C 00 01")), "01 03 02 03 E8");
}

TEST_F(SlaveTest, CorruptCrcFaultSpoilsOnlyTheCrc) {
  model.faults().corruptCrc = true;
  // Answer is called directly because Ask would report the spoiled CRC as a failure.
  const auto reply = slave.Answer(Framed("01 03 00 28 00 01"), 0);
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->size(), 7u);
  EXPECT_FALSE(CheckCRC(*reply, 7));
  // The first five bytes, address, function, byte count and the value 250, are the same as without
  // the fault; only the two CRC bytes after them differ.
  EXPECT_EQ(GetHEXString(ByteFrame(reply->begin(), reply->begin() + 5)), "01 03 02 00 FA");
  model.faults().corruptCrc = false;
  EXPECT_EQ(Ask(slave, Framed("01 03 00 28 00 01")), "01 03 02 00 FA");
}

}  // namespace
