/*
 * Computes the settings of a COM port as plain values, without calling a driver. The With
 * functions copy their base, change only the fields they own and return the copy, so one's result
 * can be the next one's base. Order matters for RTS: WithRtsToggle looks at the rtsControl already
 * in its base, and a later WithFlow overwrites the toggle.
 */
#include "serial/win/WinCommState.h"

#include <algorithm>
#include <string>

#include "device/LineSettings.h"
#include "serial/BaudTable.h"
#include "serial/SerialLibrary.h"

namespace kv27 {

CommState RawCommState(const CommState& driver) {
  CommState raw;  // the defaults are the raw line
  raw.baudRate = driver.baudRate;
  raw.stopBits = driver.stopBits == kWinTwoStopBits ? kWinTwoStopBits : kWinOneStopBit;
  return raw;
}

Result<CommState> WithLine(const CommState& base, int baudCode, int mode) {
  const int32_t rate = BaudRateOfCode(baudCode);
  if (rate <= 0) return Problem{"no rate has the code " + std::to_string(baudCode)};
  if (!SioModeIsKnown(mode))
    return Problem{"no character format has the mode " + std::to_string(mode)};
  CommState s = base;
  s.baudRate = uint32_t(rate);
  // The data bits are coded as an offset from five: a masked value of 3 gives 8.
  s.byteSize = uint8_t(5 + (mode & kSioDataMask));
  s.stopBits = (mode & kSioStopMask) == kSioStop2 ? kWinTwoStopBits : kWinOneStopBit;
  // The dereference relies on the SioModeIsKnown check above, which has already turned unknown
  // modes away.
  switch (*ParityOfSioBits(mode)) {
    case Parity::kNone: s.parity = kWinNoParity; break;
    case Parity::kOdd: s.parity = kWinOddParity; break;
    case Parity::kEven: s.parity = kWinEvenParity; break;
  }
  s.parityCheck = s.parity != kWinNoParity;
  return s;
}

Result<CommState> WithFlow(const CommState& base, int mode, bool rtsLevel) {
  if (!SioFlowModeIsKnown(mode))
    return Problem{"no flow control has the mode " + std::to_string(mode)};
  const bool hardware = (mode & kSioFlowRtsCts) != 0;
  const bool software = (mode & kSioFlowXonXoff) != 0;
  CommState s = base;
  s.outxCtsFlow = hardware;
  // The handshake takes precedence, so rtsLevel counts only without RTS/CTS.
  s.rtsControl = hardware ? kWinRtsHandshake : rtsLevel ? kWinRtsEnable : kWinRtsDisable;
  s.outX = s.inX = software;
  s.xonChar = kWinXon;
  s.xoffChar = kWinXoff;
  return s;
}

std::optional<CommState> WithRtsToggle(const CommState& base, const Rs485Settings& settings) {
  const bool toggles =
      settings.mode == Rs485Mode::kKernel || settings.mode == Rs485Mode::kRtsOnSend;
  if (!toggles || settings.delayBeforeMs != 0 || settings.delayAfterMs != 0) return std::nullopt;
  if (base.rtsControl == kWinRtsHandshake) return std::nullopt;
  CommState s = base;
  s.rtsControl = kWinRtsToggle;
  return s;
}

bool CommStateHolds(const CommState& asked, const CommState& held) {
  return asked.baudRate == held.baudRate && asked.byteSize == held.byteSize &&
         asked.stopBits == held.stopBits;
}

CommTimeouts PortTimeouts(uint32_t writeTimeoutMs) {
  CommTimeouts t;
  // A write time-out of 0 gives 1 and 500 stays 500. The multiplier stays 0, so the limit does not
  // grow with the number of bytes.
  t.writeTotalConstant = std::max<uint32_t>(writeTimeoutMs, 1);
  return t;
}

}  // namespace kv27
