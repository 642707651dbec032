#pragma once
// What the Windows serial library asks of a COM port's driver, as plain
// values that every platform can compute and test: the device control block
// (DCB) fields for the line settings and flow control, the time-outs, and
// whether the settings read back from the driver keep what was asked. The
// numbers are the Win32 ones (NOPARITY, TWOSTOPBITS, RTS_CONTROL_HANDSHAKE,
// ...); serial/win/WinSerialLibrary.cpp copies these fields into a DCB and
// checks at compile time that each number is the one <windows.h> gives.
#include <cstdint>

#include <optional>

#include "base/Result.h"
#include "serial/Rs485.h"

namespace kv27 {

inline constexpr uint8_t kWinNoParity = 0, kWinOddParity = 1, kWinEvenParity = 2;
inline constexpr uint8_t kWinOneStopBit = 0, kWinOne5StopBits = 1, kWinTwoStopBits = 2;
inline constexpr uint8_t kWinDtrDisable = 0, kWinDtrEnable = 1;
inline constexpr uint8_t kWinRtsDisable = 0, kWinRtsEnable = 1, kWinRtsHandshake = 2,
                         kWinRtsToggle = 3;
inline constexpr char kWinXon = 0x11, kWinXoff = 0x13;

// The DCB fields this library sets; every other field of the driver's DCB
// is kept as the driver has it.
struct CommState {
  uint32_t baudRate = 9600;
  uint8_t byteSize = 8;
  uint8_t parity = kWinNoParity;
  uint8_t stopBits = kWinOneStopBit;
  bool binary = true;        // fBinary: Windows runs no other mode
  bool parityCheck = false;  // fParity
  bool outxCtsFlow = false;  // fOutxCtsFlow
  bool outxDsrFlow = false;  // fOutxDsrFlow
  uint8_t dtrControl = kWinDtrEnable;
  bool dsrSensitivity = false;
  bool txContinueOnXoff = true;
  bool outX = false;         // XON/XOFF on what is sent
  bool inX = false;          // XON/XOFF on what is received
  bool errorChar = false;    // no replacement of bytes with parity errors
  bool discardNull = false;  // fNull: NUL bytes are data
  uint8_t rtsControl = kWinRtsEnable;
  bool abortOnError = false;  // a line error must not stop every later read and write
  char xonChar = kWinXon;
  char xoffChar = kWinXoff;
  bool operator==(const CommState&) const = default;
};

// The raw line that sio_open leaves a port in, from the state the driver
// had: its rate kept, eight data bits, no parity, the stop bits kept (one
// when they were 1.5), binary, no flow control, no byte replaced or
// dropped, DTR and RTS on, and line errors only counted.
CommState RawCommState(const CommState& driver);

// `base` with the rate of a serial library code (BaudTable) and the
// character format of sio_ioctl's mode bits (device/LineSettings.h). A
// parity is checked on what is received. A problem for an unknown code or
// mode; nothing else of `base` changes.
Result<CommState> WithLine(const CommState& base, int baudCode, int mode);

// `base` with sio_flowctrl's mode: kSioFlowNone, kSioFlowRtsCts (CTS
// watched, RTS driven by the driver's handshake), kSioFlowXonXoff (both
// directions), or both. Without RTS/CTS, RTS goes back to `rtsLevel` (the
// level last set with sio_RTS). A problem for any other mode.
Result<CommState> WithFlow(const CommState& base, int mode, bool rtsLevel);

// The RS-485 direction control (serial/Rs485.h) that a driver may take
// over itself: RTS_CONTROL_TOGGLE, RTS high while bytes are sent and low
// otherwise, without delays. `base` with it for the kernel's mode and for
// rts-on-send, both without delays; none for any other (rts-after-send has
// RTS the other way round, and delays need the master), and none while RTS
// belongs to the RTS/CTS handshake.
std::optional<CommState> WithRtsToggle(const CommState& base, const Rs485Settings& settings);

// True when `held`, read back from the driver after setting `asked`, keeps
// the rate, the data bits and the stop bits. Some drivers accept a rate
// they cannot run and keep their old one (wine on a pseudo-terminal keeps
// 38400 for 7200 bit/s), so the rate is read back. The parity is the
// driver's word: a driver that cannot run one refuses it when it is set,
// while one on a pseudo-terminal reports another parity than it was given
// although the bytes pass unchanged.
bool CommStateHolds(const CommState& asked, const CommState& held);

// The COMMTIMEOUTS fields, in milliseconds.
struct CommTimeouts {
  uint32_t readInterval = 0;
  uint32_t readTotalMultiplier = 0;
  uint32_t readTotalConstant = 0;
  uint32_t writeTotalMultiplier = 0;
  uint32_t writeTotalConstant = 0;
  bool operator==(const CommTimeouts&) const = default;
};

// The time-outs of an open port whose writes may take `writeTimeoutMs`.
// Reads have none: the library asks only for bytes it knows are waiting, or
// for one byte to learn when the next one comes. A write is bounded by the
// driver and by the library's own wait; a write time-out of 0 (return at
// once) becomes 1 ms, since 0 means "no time-out at all" to Windows.
CommTimeouts PortTimeouts(uint32_t writeTimeoutMs);

}  // namespace kv27
