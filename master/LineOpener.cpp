#include "master/LineOpener.h"

#include <algorithm>
#include <cmath>

namespace kv27 {

namespace {
// The write timeout cComm sets on open: three bit times, at least 100 ms.
constexpr uint32_t kMinWriteTimeoutMs = 100;
}  // namespace

bool PcCanRun(const LineFormat& line) {
  const RateRow* rate = FindRate(line.bitRate);
  return rate && rate->libraryCode >= 0 && SioMode(line);
}

int SetLine(SerialLibrary& library, int port, const LineFormat& line) {
  if (!PcCanRun(line)) return kSioBadParam;
  return library.sio_ioctl(port, FindRate(line.bitRate)->libraryCode, *SioMode(line));
}

int OpenLine(SerialLibrary& library, int port, const LineFormat& line) {
  if (!PcCanRun(line)) return kSioBadParam;
  const int opened = library.sio_open(port);
  if (opened != kSioOk) return opened;
  int result = SetLine(library, port, line);
  if (result == kSioOk) result = library.sio_flowctrl(port, kSioFlowNone);
  if (result == kSioOk) result = library.sio_DTR(port, 1);
  if (result == kSioOk) result = library.sio_RTS(port, 1);
  if (result != kSioOk) {
    library.sio_close(port);
    return result;
  }
  const auto threeBits = uint32_t(std::ceil(3000.0 / double(line.bitRate)));
  library.sio_SetWriteTimeouts(port, std::max(threeBits, kMinWriteTimeoutMs));
  return kSioOk;
}

std::string PortName(int port, const std::string& devicePath) {
  std::string name = "COM" + std::to_string(port);
  if (!devicePath.empty()) name += " (" + devicePath + ")";
  return name;
}

std::string OpenFailureReason(int sioError, const LineFormat& line) {
  switch (sioError) {
    case kSioNoDevice:
    case kSioBadPort: return "it does not exist";
    case kSioInUse: return "it is in use by another program";
    case kSioNoPermission: return "permission denied";
    case kSioBadParam:
      return "it does not support " + std::to_string(line.bitRate) +
             " bit/s or the data format (" + LineText(line) + ")";
    case kSioNotSerial: return "it is not a serial device";
    case kSioDeviceGone: return "it has been disconnected";
    case kSioRefused: return "the connection was refused (nothing listens at that address)";
    case kSioTimedOut: return "no connection within the connect timeout";
    case kSioUnreachable: return "the host is unknown or cannot be reached";
    default: return "system error (code " + std::to_string(sioError) + ")";
  }
}

std::string OpenFailureText(const std::string& portName, int sioError, const LineFormat& line) {
  return "cannot open " + portName + ": " + OpenFailureReason(sioError, line);
}

}  // namespace kv27
