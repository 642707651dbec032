/*
 * Simulates an analogue input module as a register table whose answers follow from a seed, the
 * settings written and the time passed in, so equal calls give equal values. InputFraction decides
 * where a channel's input lies between 0 and 1; ConverterValue turns that into 16 bits, and the
 * other encodings are derived from it. Read and Write map register numbers onto these readings and
 * onto the settings. Line format and address exist twice: Write changes the pending pair, and
 * Restart makes it the active one. Limits, input types and offsets are stored at once.
 */
#include "sim/Kv27Model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "device/LineSettings.h"
#include "device/RegisterMap.h"

namespace kv27 {

namespace {

// splitmix64: a small, well-mixed generator, so that neighbouring seeds give
// unrelated modules.
uint64_t Mix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 53 bits fill a double's mantissa exactly, so the result is at least 0 and always below
// 1.
double Unit(uint64_t& state) { return double(Mix(state) >> 11) / double(1ull << 53); }

// Clamped while still a long: a value just past the end, such as 65536, becomes 65535 instead of
// wrapping to 0.
uint16_t RoundToU16(double v) { return uint16_t(std::clamp(std::lround(v), 0L, 65535L)); }

int16_t RoundToI16(double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); }

// Which channel a per-channel register belongs to, if `reg` is one of
// base+0 / base+1.
std::optional<int> ChannelOf(uint16_t reg, uint16_t base) {
  if (reg >= base && reg < base + kChannelCount) return int(reg - base);
  return std::nullopt;
}

}  // namespace

Kv27Model::Kv27Model(uint32_t seed) {
  uint64_t state = seed;
  // The remainder is 0 to 65534, so the identity is 1 to 65535 and never 0. The order of the draws
  // from here on is part of what a seed means: a draw added or moved changes every later value.
  hardwareId_ = uint16_t(1 + Mix(state) % 65535);
  for (int ch = 0; ch < kChannelCount; ++ch) {
    // A full swing takes one and a half to two and a half minutes: slow
    // enough that two reads a second apart differ by little.
    periodMs_[size_t(ch)] = 90000.0 + 60000.0 * Unit(state);
    phase_[size_t(ch)] = 2 * std::numbers::pi * Unit(state);
  }
  temperaturePhase_ = 2 * std::numbers::pi * Unit(state);
  channels_[0].inputType = uint8_t(kInput4To20mA);
  channels_[1].inputType = uint8_t(kInput0To10V);
  activeLine_ = pendingLine_ = kDefaultLine;
  activeAddress_ = pendingAddress_ = uint8_t(kDefaultStationAddress);
}

// A refused call changes nothing. An accepted one sets the active and pending pairs together, so
// no restart becomes due and none is counted.
bool Kv27Model::Configure(const LineFormat& line, int address) {
  if (!IsModuleLine(line) || address < kMinStationAddress || address > kMaxStationAddress)
    return false;
  activeLine_ = pendingLine_ = line;
  activeAddress_ = pendingAddress_ = uint8_t(address);
  return true;
}

void Kv27Model::Restart() {
  activeLine_ = pendingLine_;
  activeAddress_ = pendingAddress_;
  ++restarts_;
}

// The fraction is stored as given and clamped only when InputFraction uses it. A channel out of
// range throws from at().
void Kv27Model::HoldInput(int ch, std::optional<double> fraction) {
  heldInput_.at(size_t(ch)) = fraction;
}

void Kv27Model::SetWave(std::optional<uint32_t> periodMs) {
  // A period of 0 counts as no wave, which keeps the modulo in InputFraction from dividing by
  // zero.
  wavePeriodMs_ = periodMs && *periodMs > 0 ? periodMs : std::nullopt;
}

void Kv27Model::HoldReading(int ch, std::optional<int16_t> tenths) {
  heldReading_.at(size_t(ch)) = tenths;
}

void Kv27Model::HoldTemperature(std::optional<int16_t> tenths) { heldTemperature_ = tenths; }

// The sources rank: held reading, held input, common wave, then the channel's own slow sine. A
// held reading is turned back into a fraction so that the converter registers agree with it:
// limits 0 and 1000 with 250 held give 0.25, hence a ConverterValue of 16384. Reversed limits work
// too, since both differences change sign.
double Kv27Model::InputFraction(int ch, uint32_t nowMs) const {
  if (const auto held = heldReading_.at(size_t(ch))) {
    const Channel& c = channels_.at(size_t(ch));
    const double span = double(c.upper) - double(c.lower);
    // Limits set equal leave no range to lie in: the bottom of it.
    if (span == 0) return 0.0;
    return std::clamp((double(*held) - double(c.lower)) / span, 0.0, 1.0);
  }
  if (heldInput_.at(size_t(ch))) return std::clamp(*heldInput_[size_t(ch)], 0.0, 1.0);
  if (wavePeriodMs_) {
    // 5 % to 95 %: a current input never reads as open or shorted.
    const double angle =
        2 * std::numbers::pi * double(nowMs % *wavePeriodMs_) / double(*wavePeriodMs_) +
        std::numbers::pi / 2 * ch;
    return 0.5 + 0.45 * std::sin(angle);
  }
  // Between 15 % and 85 % of the range, so a reading never sits at an end.
  const double angle =
      2 * std::numbers::pi * double(nowMs) / periodMs_[size_t(ch)] + phase_[size_t(ch)];
  return 0.5 + 0.35 * std::sin(angle);
}

bool Kv27Model::IsCurrentInput(int ch) const {
  const int type = channels_.at(size_t(ch)).inputType;
  return type == kInput0To20mA || type == kInput4To20mA;
}

// Open and short circuit count only while the channel is set to a current type; errorReading
// counts for every type.
bool Kv27Model::InError(int ch) const {
  const size_t i = size_t(ch);
  return faults_.errorReading.at(i) ||
         (IsCurrentInput(ch) && (faults_.openCircuit.at(i) || faults_.shortCircuit.at(i)));
}

uint16_t Kv27Model::ConverterValue(int ch, uint32_t nowMs) const {
  return RoundToU16(InputFraction(ch, nowMs) * 65535.0);
}

// The two types that start at zero use only the upper half of the range: 0 gives 32768, and 65535
// gives 65536, which the rounding clamps to 65535. Other types pass unchanged.
uint16_t Kv27Model::ConverterValueP1(int ch, uint32_t nowMs) const {
  const uint16_t u = ConverterValue(ch, nowMs);
  const int type = channels_.at(size_t(ch)).inputType;
  if (type == kInput0To10V || type == kInput0To20mA)
    return RoundToU16(32768.0 + u * 32768.0 / 65535.0);
  return u;
}

uint16_t Kv27Model::ConverterValueOrbex(int ch, uint32_t nowMs) const {
  if (IsCurrentInput(ch)) {
    // Fault codes replace the value, and an open circuit wins if both are set. Otherwise full
    // scale is 64000, not 65535.
    if (faults_.openCircuit.at(size_t(ch))) return kOpenCircuit;
    if (faults_.shortCircuit.at(size_t(ch))) return kShortCircuitValue;
  }
  return RoundToU16(ConverterValue(ch, nowMs) * 64000.0 / 65535.0);
}

uint16_t Kv27Model::ConverterValue12(int ch, uint32_t nowMs) const {
  return RoundToU16(ConverterValue(ch, nowMs) * 4095.0 / 65535.0);
}

int16_t Kv27Model::ScaledReading(int ch, uint32_t nowMs) const {
  // An error outranks a held reading. The held value is returned directly, so it loses nothing by
  // going through the converter's steps.
  if (InError(ch)) return kScaledError;
  if (const auto held = heldReading_.at(size_t(ch))) return *held;
  const Channel& c = channels_.at(size_t(ch));
  const double f = ConverterValue(ch, nowMs) / 65535.0;
  return RoundToI16(c.lower + (double(c.upper) - double(c.lower)) * f);
}

int16_t Kv27Model::Temperature(uint32_t nowMs) const {
  if (heldTemperature_) return *heldTemperature_;
  // 22.0 ... 28.0 degrees over ten minutes.
  const double angle = 2 * std::numbers::pi * double(nowMs) / 600000.0 + temperaturePhase_;
  return RoundToI16(250.0 + 30.0 * std::sin(angle));
}

uint16_t Kv27Model::Status() const {
  uint16_t s = 0;
  if (InError(0)) s |= kStatusCh1Fault;
  if (InError(1)) s |= kStatusCh2Fault;
  // Compared afresh at each call: writing the active value back clears the bit without a restart.
  if (pendingLine_ != activeLine_ || pendingAddress_ != activeAddress_) s |= kStatusRestartDue;
  return s;
}

std::optional<uint16_t> Kv27Model::Read(Table table, uint16_t reg, uint32_t nowMs) const {
  // Readings and identity: both tables.
  if (auto ch = ChannelOf(reg, kRegAdc16)) {
    // The same register number answers differently by table: the input table gives the plain
    // value, the holding table the P1 form.
    return table == Table::kInput ? ConverterValue(*ch, nowMs) : ConverterValueP1(*ch, nowMs);
  }
  if (reg == kRegModuleType) return kModuleTypeCode;
  if (reg == kRegFirmware) return kFirmwareVersion;
  if (reg == kRegStatus) return Status();
  if (reg == kRegTemperature) return uint16_t(Temperature(nowMs));
  if (reg == kRegHardwareId) return hardwareId_;
  if (auto ch = ChannelOf(reg, kRegScaled)) return uint16_t(ScaledReading(*ch, nowMs));
  if (auto ch = ChannelOf(reg, kRegAdc12)) return ConverterValue12(*ch, nowMs);
  if (auto ch = ChannelOf(reg, kRegAdc16Orbex)) return ConverterValueOrbex(*ch, nowMs);
  if (table == Table::kInput) return std::nullopt;

  // Settings: function 03 only.
  if (reg == kRegStopBits) return uint16_t(pendingLine_.stopBits);
  if (reg == kRegParity) return uint16_t(pendingLine_.parity);
  if (reg == kRegAddress) return pendingAddress_;
  // Dereferenced unchecked: pendingLine_ must only ever hold a rate that has a module code.
  if (reg == kRegRate) return uint16_t(*ModuleRateCode(pendingLine_.bitRate));
  // A command register: nothing to read back.
  if (reg == kRegRestart) return 0;
  if (auto ch = ChannelOf(reg, kRegUpperLimit)) return uint16_t(channel(*ch).upper);
  if (auto ch = ChannelOf(reg, kRegLowerLimit)) return uint16_t(channel(*ch).lower);
  if (auto ch = ChannelOf(reg, kRegInputType)) return channel(*ch).inputType;
  // The offset is kept as eight bits and read back sign-extended: FB -> FFFB.
  if (auto ch = ChannelOf(reg, kRegOffset)) return uint16_t(int16_t(channel(*ch).offset));
  return std::nullopt;
}

Kv27Model::WriteResult Kv27Model::Write(uint16_t reg, uint16_t value) {
  // This fault reports success but stores nothing, even for a bad value or the restart command.
  // The Read only tests that the register exists, so its time of 0 does not matter.
  if (faults_.unkeptRegister == reg && Read(Table::kHolding, reg, 0)) return WriteResult::kDone;
  const auto inRange = [&](int count) { return value < count; };
  if (reg == kRegStopBits) {
    const auto stopBits = StopBitsOfCode(value);
    if (!stopBits) return WriteResult::kBadValue;
    pendingLine_.stopBits = *stopBits;
    return WriteResult::kDone;
  }
  if (reg == kRegParity) {
    const auto parity = ParityOfCode(value);
    if (!parity) return WriteResult::kBadValue;
    pendingLine_.parity = *parity;
    return WriteResult::kDone;
  }
  if (reg == kRegRate) {
    const RateRow* rate = RateOfModuleCode(value);
    if (!rate) return WriteResult::kBadValue;
    pendingLine_.bitRate = rate->bitRate;
    return WriteResult::kDone;
  }
  if (reg == kRegAddress) {
    // 0 is the address every module answers, not one a module can have.
    if (value < kMinStationAddress || value > kMaxStationAddress) return WriteResult::kBadValue;
    pendingAddress_ = uint8_t(value);
    return WriteResult::kDone;
  }
  if (reg == kRegRestart) {
    if (value != kRestartCode) return WriteResult::kBadValue;
    // The pending line and address are already active when the caller gets this result.
    Restart();
    return WriteResult::kDone;
  }
  if (auto ch = ChannelOf(reg, kRegUpperLimit)) {
    // The 16 bits are taken as two's complement: FF38 is stored as -200.
    channel(*ch).upper = int16_t(value);
    return WriteResult::kDone;
  }
  if (auto ch = ChannelOf(reg, kRegLowerLimit)) {
    channel(*ch).lower = int16_t(value);
    return WriteResult::kDone;
  }
  if (auto ch = ChannelOf(reg, kRegInputType)) {
    if (!inRange(kInputTypeCount)) return WriteResult::kBadValue;
    channel(*ch).inputType = uint8_t(value);
    return WriteResult::kDone;
  }
  if (auto ch = ChannelOf(reg, kRegOffset)) {
    // Only the low eight bits are kept; the tool always sends 00 as the high byte.
    channel(*ch).offset = int8_t(uint8_t(value & 0xFF));
    return WriteResult::kDone;
  }
  // The reading and identity registers end here too, as Write has no branch for them.
  return WriteResult::kNoSuchRegister;
}

}  // namespace kv27
