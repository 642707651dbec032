#include "serial/win/WinErrors.h"

#include "serial/SerialLibrary.h"

namespace kv27 {

namespace {

bool DeviceAbsent(uint32_t error) {
  switch (error) {
    case kWinErrorFileNotFound:
    case kWinErrorPathNotFound:
    case kWinErrorInvalidName:
    case kWinErrorBadUnit:
    case kWinErrorNotReady:
    case kWinErrorDevNotExist:
    case kWinErrorNoSuchDevice:
    case kWinErrorDeviceNotConnected:
    case kWinErrorDeviceRemoved:
    case kWinErrorGenFailure: return true;
    default: return false;
  }
}

}  // namespace

int SioOfOpenError(uint32_t error) {
  if (DeviceAbsent(error)) return kSioNoDevice;
  switch (error) {
    // Share mode 0 keeps a port to one program: the next one is refused
    // with ERROR_ACCESS_DENIED (drivers of some adapters say "busy").
    case kWinErrorAccessDenied:
    case kWinErrorSharingViolation:
    case kWinErrorBusy: return kSioInUse;
    default: return kSioSystemError;
  }
}

int SioOfStateError(uint32_t error) {
  switch (error) {
    case kWinErrorInvalidFunction:
    case kWinErrorNotSupported:
    case kWinErrorInvalidHandle:
    case kWinErrorInvalidParameter: return kSioNotSerial;
    default: return SioOfIoError(error);
  }
}

int SioOfSettingError(uint32_t error) {
  switch (error) {
    case kWinErrorInvalidParameter:
    case kWinErrorNotSupported:
    case kWinErrorInvalidFunction: return kSioBadParam;
    default: return SioOfIoError(error);
  }
}

int SioOfIoError(uint32_t error) {
  // A USB adapter pulled out while its port is open fails the next request
  // with one of these, depending on its driver; a pseudo-terminal whose
  // other side closed says "broken pipe".
  if (DeviceAbsent(error)) return kSioDeviceGone;
  switch (error) {
    case kWinErrorAccessDenied:
    case kWinErrorBadCommand:
    case kWinErrorBrokenPipe:
    case kWinErrorInvalidHandle: return kSioDeviceGone;
    default: return kSioSystemError;
  }
}

std::string SystemMessageLine(std::string message, uint32_t code) {
  const auto last = message.find_last_not_of(" \t\r\n");
  message.erase(last == std::string::npos ? 0 : last + 1);
  if (!message.empty() && message.back() == '.') message.pop_back();
  // A message of several lines (some drivers' own) is told on one.
  for (char& c : message) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (message.empty()) return "Windows error " + std::to_string(code);
  return message;
}

bool LacksModemLines(uint32_t error) {
  return error == kWinErrorNotSupported || error == kWinErrorInvalidFunction ||
         error == kWinErrorInvalidParameter;
}

}  // namespace kv27
