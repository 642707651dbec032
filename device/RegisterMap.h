#pragma once
// The KV27's registers as the tool and the simulated module both use them.
// Per-channel registers take the channel index (0 = CH1, 1 = CH2) added to
// their base address.
#include <cstdint>

namespace kv27 {

// Function codes.
inline constexpr uint8_t kReadHolding = 0x03;
inline constexpr uint8_t kReadInput = 0x04;
inline constexpr uint8_t kWriteSingle = 0x06;

// Register addresses.
inline constexpr uint16_t kRegAdc16 = 0x0000;        // + ch, 16-bit converter value (03 and 04)
inline constexpr uint16_t kRegModuleType = 0x0002;   // kModuleTypeCode, read-only
inline constexpr uint16_t kRegFirmware = 0x0003;     // firmware version, high byte major, low minor
inline constexpr uint16_t kRegStatus = 0x0004;       // kStatus* bits, read-only
inline constexpr uint16_t kRegStopBits = 0x0008;     // stop-bit code: index of "1.0", "1.5", "2.0"
inline constexpr uint16_t kRegParity = 0x0009;       // parity code: index of "NONE", "ODD", "EVEN"
inline constexpr uint16_t kRegAddress = 0x001E;      // station address
inline constexpr uint16_t kRegRate = 0x001F;         // rate code: ModuleRates() index
inline constexpr uint16_t kRegTemperature = 0x0020;  // device temperature, signed tenths
inline constexpr uint16_t kRegHardwareId = 0x0021;   // hardware ID, unsigned
inline constexpr uint16_t kRegRestart = 0x0025;      // write kRestartCode to restart
inline constexpr uint16_t kRegScaled = 0x0028;       // + ch, scaled reading, signed tenths
inline constexpr uint16_t kRegUpperLimit = 0x003C;   // + ch, signed tenths
inline constexpr uint16_t kRegLowerLimit = 0x0050;   // + ch, signed tenths
inline constexpr uint16_t kRegAdc12 = 0x00A0;        // + ch, 12-bit converter value
inline constexpr uint16_t kRegInputType = 0x00C8;    // + ch, input-type code 0-7
inline constexpr uint16_t kRegOffset = 0x012C;       // + ch, full-scale offset, low 8 bits signed
inline constexpr uint16_t kRegAdc16Orbex = 0x0190;   // + ch, 16-bit converter value, fault codes

// The value written to kRegRestart that makes the module restart; any other
// value is refused with exception 03.
inline constexpr uint16_t kRestartCode = 0xA55A;

// What kRegModuleType and kRegFirmware hold. The detection probe reads
// kRegAdc16 ... kRegStatus (five registers from 0x0000).
inline constexpr uint16_t kModuleTypeCode = 0x0027;
inline constexpr uint16_t kFirmwareVersion = 0x0100;
// kRegStatus bits.
inline constexpr uint16_t kStatusCh1Fault = 0x0001;  // CH1 reading in error (error, open, short)
inline constexpr uint16_t kStatusCh2Fault = 0x0002;  // CH2 reading in error
// Line settings or the address written, not in force until a restart.
inline constexpr uint16_t kStatusRestartDue = 0x0004;

// Value ranges the module accepts on a write (function 06); outside them it
// answers exception 03 and keeps the old value.
inline constexpr int kChannelCount = 2;
inline constexpr int kMinStationAddress = 1;
inline constexpr int kMaxStationAddress = 247;
// Station 0 is not a station of the bus, but a lone module answers it too.
inline constexpr int kLoneModuleAddress = 0;
// The stop-bit, parity and rate codes: device/LineSettings.h.
inline constexpr int kInputTypeCount = 8;  // 0 ... 7
// A read (functions 03 and 04) asks for 1 to this many registers.
inline constexpr int kMaxReadCount = 125;

// What function 06 does to a register of the module.
enum class RegisterAccess : uint8_t {
  kReadOnly,   // a write is refused with exception 02
  kReadWrite,  // a write is kept and reads back (a value out of range: exception 03)
  kCommand,    // a write acts and keeps nothing (kRegRestart reads 0)
};

// The registers the module has, as runs of consecutive addresses. Function
// 03 reads every run, function 04 those marked `input`. A read that takes
// in any other register is refused whole with exception 02, and so is a
// write to one. The module takes no other function than 03, 04 and 06
// (function 16 among them is answered with exception 01).
struct RegisterRun {
  uint16_t first;
  uint16_t count;
  bool input;
  RegisterAccess access;
};
// clang-format off
inline constexpr RegisterRun kRegisterRuns[] = {
    {kRegAdc16,       kRegStatus - kRegAdc16 + 1, true,  RegisterAccess::kReadOnly},   // converter, type, firmware, status
    {kRegStopBits,    2,                          false, RegisterAccess::kReadWrite},  // stop bits, parity
    {kRegAddress,     2,                          false, RegisterAccess::kReadWrite},  // address, rate
    {kRegTemperature, 2,                          true,  RegisterAccess::kReadOnly},   // temperature, hardware ID
    {kRegRestart,     1,                          false, RegisterAccess::kCommand},    // reads 0
    {kRegScaled,      kChannelCount,              true,  RegisterAccess::kReadOnly},
    {kRegUpperLimit,  kChannelCount,              false, RegisterAccess::kReadWrite},
    {kRegLowerLimit,  kChannelCount,              false, RegisterAccess::kReadWrite},
    {kRegAdc12,       kChannelCount,              true,  RegisterAccess::kReadOnly},
    {kRegInputType,   kChannelCount,              false, RegisterAccess::kReadWrite},
    {kRegOffset,      kChannelCount,              false, RegisterAccess::kReadWrite},
    {kRegAdc16Orbex,  kChannelCount,              true,  RegisterAccess::kReadOnly},
};
// clang-format on

// Modbus exception codes in replies (function code + 0x80, then the code).
inline constexpr uint8_t kExIllegalFunction = 0x01;
inline constexpr uint8_t kExIllegalAddress = 0x02;
inline constexpr uint8_t kExIllegalValue = 0x03;

// The scaled reading that reports a measuring error.
inline constexpr int16_t kScaledError = -2048;
// At kRegAdc16Orbex a current input reports these for faults.
inline constexpr uint16_t kOpenCircuit = 65520;
inline constexpr uint16_t kShortCircuitAbove = 64500;

// A module as delivered: station address 1, at kDefaultLine (LineSettings.h).
inline constexpr int kDefaultStationAddress = 1;

// Input-type codes of kRegInputType with a measuring range.
inline constexpr int kInput0To10V = 2;
inline constexpr int kInput2To10V = 3;
inline constexpr int kInput0To20mA = 6;
inline constexpr int kInput4To20mA = 7;

}  // namespace kv27
