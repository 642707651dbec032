#pragma once
// The KV27's register bank: two measuring channels whose readings drift slowly
// and deterministically with time, the settings that read back what was
// written, the line settings that take effect at a restart, and fault
// switches for tests. The model has no clock: every reading is taken at a
// time in milliseconds that the caller passes in, so the same seed and the
// same times give the same values.
//
// Readings of one channel all come from one 16-bit converter value, so they
// agree with each other and with the tool's formulas: with u the plain
// converter value (0 ... 65535 over the input range) and f = u / 65535,
//   04 at kRegAdc16+ch  u
//   03 at kRegAdc16+ch  offset binary 32768 + f * 32768 (capped at 65535) for
//                       the zero-based ranges 0-10V and 0~20MA, u for the others
//   kRegAdc16Orbex+ch   f * 64000, or the fault codes of a current input
//   kRegAdc12+ch        f * 4095
//   kRegScaled+ch       lower + (upper - lower) * f in tenths, rounded;
//                       kScaledError while the channel is in error
// (each rounded to the nearest whole number). A held reading (HoldReading)
// is the one exception: kRegScaled+ch gives it as held, even outside the
// limits, and f is where it lies between the limits, kept within 0 ... 1.
//
// Restart: the written station address, rate, stop bits and parity come into
// force; until then the registers read the written values while the module
// answers with the old ones. Limits, offsets and input types are kept (they
// are stored settings, in force at once); the readings go on drifting; the
// fault switches belong to the test and are not touched.
#include <array>
#include <cstdint>
#include <optional>

#include "device/LineSettings.h"

namespace kv27 {

class Kv27Model {
 public:
  struct Channel {
    int16_t upper = 1000;   // upper limit, tenths (100.0)
    int16_t lower = 0;      // lower limit, tenths
    int8_t offset = 0;      // full-scale offset, kept as its low eight bits
    uint8_t inputType = 0;  // 0 ... 7
  };

  // Switches a test turns on and off; all off at construction.
  struct Faults {
    // At kRegAdc16Orbex+ch a current input (type 6 or 7) reports kOpenCircuit or a
    // short-circuit value above kShortCircuitAbove, and kRegScaled+ch reports
    // kScaledError; on a voltage input these switches change nothing.
    std::array<bool, 2> openCircuit{};
    std::array<bool, 2> shortCircuit{};
    // kRegScaled+ch reports kScaledError whatever the input.
    std::array<bool, 2> errorReading{};
    // Added to the line's turnaround before a reply starts.
    uint32_t extraDelayMs = 0;
    // The last byte of every reply is inverted, so its CRC fails.
    bool corruptCrc = false;
    // The module takes no part in the line: requests are neither carried out
    // nor answered.
    bool silent = false;
    // A write to this register is answered as done but not kept (a worn
    // memory cell): it reads back what it held.
    std::optional<uint16_t> unkeptRegister;
  };

  // What a short-circuited current input reports at kRegAdc16Orbex+ch.
  static constexpr uint16_t kShortCircuitValue = 65000;

  enum class Table { kHolding, kInput };  // function 03 / function 04
  enum class WriteResult { kDone, kNoSuchRegister, kBadValue };

  // `seed` fixes the hardware ID and the course of the readings. The module
  // starts with station address 1, 9600 bit/s, 8N1; CH1 is a 4~20MA input,
  // CH2 a 0-10V input, both scaled 0.0 ... 100.0 with offset 0.
  explicit Kv27Model(uint32_t seed = 1);

  // The register `reg` of `table` at time `nowMs`; no value for a register
  // the module does not have in that table. Function 04 serves the readings
  // and the identity registers; function 03 serves those and the settings.
  std::optional<uint16_t> Read(Table table, uint16_t reg, uint32_t nowMs) const;

  // Function 06. kNoSuchRegister for a register the module lacks or that is
  // read-only; kBadValue for a value outside its range (the register keeps
  // its value). Writing kRestartCode to kRegRestart restarts the module.
  WriteResult Write(uint16_t reg, uint16_t value);

  // The line settings and station address the module answers with now.
  const kv27::LineFormat& ActiveLine() const { return activeLine_; }
  uint8_t ActiveAddress() const { return activeAddress_; }
  // The ones written, in force after the next restart.
  const kv27::LineFormat& PendingLine() const { return pendingLine_; }
  uint8_t PendingAddress() const { return pendingAddress_; }

  // Power-on configuration: sets both the active and the pending line and
  // address. False (nothing changed) when the line is invalid or the address
  // outside 1 ... 247.
  bool Configure(const kv27::LineFormat& line, int address);

  // Puts the pending line settings and address into force.
  void Restart();
  int RestartCount() const { return restarts_; }

  Channel& channel(int ch) { return channels_.at(size_t(ch)); }
  const Channel& channel(int ch) const { return channels_.at(size_t(ch)); }
  Faults& faults() { return faults_; }
  const Faults& faults() const { return faults_; }
  uint16_t HardwareId() const { return hardwareId_; }
  // Gives the module another hardware ID than its seed's (kv27-sim --id).
  void SetHardwareId(uint16_t id) { hardwareId_ = id; }

  // Fixes channel `ch`'s input at `fraction` of its range (0 ... 1), or with
  // no value lets it drift again.
  void HoldInput(int ch, std::optional<double> fraction);
  // With a period, both inputs follow a sine of that period over 5 % to 95 %
  // of their range, CH2 a quarter period ahead of CH1, starting at mid-range
  // for CH1 at time 0; a trend then has a whole swing to show. Without one
  // they drift as at construction. A held input stays held either way.
  void SetWave(std::optional<uint32_t> periodMs);
  // Fixes channel `ch`'s scaled reading at `tenths`, or with no value lets
  // it follow the input again. The input is held where that reading lies
  // between the channel's limits (at the nearer end when it lies outside
  // them), so the converter values stay put as well. Takes precedence over
  // HoldInput; a measuring error is still reported as one.
  void HoldReading(int ch, std::optional<int16_t> tenths);
  // Fixes the device temperature (tenths of a degree), or lets it drift.
  void HoldTemperature(std::optional<int16_t> tenths);

  // The readings of channel `ch` at `nowMs`.
  uint16_t ConverterValue(int ch, uint32_t nowMs) const;  // plain 16-bit value
  uint16_t ConverterValueP1(int ch, uint32_t nowMs) const;
  uint16_t ConverterValueOrbex(int ch, uint32_t nowMs) const;
  uint16_t ConverterValue12(int ch, uint32_t nowMs) const;
  int16_t ScaledReading(int ch, uint32_t nowMs) const;
  int16_t Temperature(uint32_t nowMs) const;
  uint16_t Status() const;

 private:
  bool IsCurrentInput(int ch) const;
  bool InError(int ch) const;
  double InputFraction(int ch, uint32_t nowMs) const;

  std::array<Channel, 2> channels_;
  Faults faults_;
  kv27::LineFormat activeLine_;
  kv27::LineFormat pendingLine_;
  uint8_t activeAddress_;
  uint8_t pendingAddress_;
  int restarts_ = 0;
  uint16_t hardwareId_;
  // Course of each channel's input and of the temperature.
  std::array<double, 2> periodMs_{};
  std::array<double, 2> phase_{};
  double temperaturePhase_ = 0;
  std::array<std::optional<double>, 2> heldInput_{};
  std::array<std::optional<int16_t>, 2> heldReading_{};
  std::optional<uint32_t> wavePeriodMs_;
  std::optional<int16_t> heldTemperature_;
};

}  // namespace kv27
