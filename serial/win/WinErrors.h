#pragma once
// The serial library's results (serial/SerialLibrary.h) for the Win32 error
// codes (GetLastError) a COM port gives, by the step that failed: the same
// code means different things at different steps (ERROR_ACCESS_DENIED is
// "held by another program" when opening, and "the adapter was pulled" in
// the middle of a read). The numbers are the Win32 ones;
// serial/win/WinSerialLibrary.cpp checks them against <windows.h>.
#include <cstdint>
#include <string>

namespace kv27 {

inline constexpr uint32_t kWinErrorInvalidFunction = 1;
inline constexpr uint32_t kWinErrorFileNotFound = 2;
inline constexpr uint32_t kWinErrorPathNotFound = 3;
inline constexpr uint32_t kWinErrorAccessDenied = 5;
inline constexpr uint32_t kWinErrorInvalidHandle = 6;
inline constexpr uint32_t kWinErrorBadUnit = 20;
inline constexpr uint32_t kWinErrorNotReady = 21;
inline constexpr uint32_t kWinErrorBadCommand = 22;
inline constexpr uint32_t kWinErrorGenFailure = 31;
inline constexpr uint32_t kWinErrorSharingViolation = 32;
inline constexpr uint32_t kWinErrorNotSupported = 50;
inline constexpr uint32_t kWinErrorDevNotExist = 55;
inline constexpr uint32_t kWinErrorInvalidParameter = 87;
inline constexpr uint32_t kWinErrorBrokenPipe = 109;
inline constexpr uint32_t kWinErrorInvalidName = 123;
inline constexpr uint32_t kWinErrorBusy = 170;
inline constexpr uint32_t kWinErrorAlreadyExists = 183;
inline constexpr uint32_t kWinErrorNoSuchDevice = 433;  // not in every SDK's headers
inline constexpr uint32_t kWinErrorOperationAborted = 995;
inline constexpr uint32_t kWinErrorDeviceNotConnected = 1167;
inline constexpr uint32_t kWinErrorDeviceRemoved = 1617;

// CreateFileW of \\.\COMn: kSioNoDevice when nothing is at that number (or
// what was there is not present now), kSioInUse when another program holds
// it (Windows opens a port for one program only), kSioSystemError otherwise.
int SioOfOpenError(uint32_t error);

// GetCommState right after the open: kSioNotSerial when the device is no
// serial port (it takes no comm requests), as SioOfIoError otherwise.
int SioOfStateError(uint32_t error);

// SetCommState: kSioBadParam when the driver refuses the settings, as
// SioOfIoError otherwise.
int SioOfSettingError(uint32_t error);

// A read, a write or another request on an open port: kSioDeviceGone when
// the device has gone away (unplugged, closed by its other side),
// kSioSystemError otherwise.
int SioOfIoError(uint32_t error);

// True when EscapeCommFunction's `error` says only that the device has no
// modem lines (a pseudo-terminal under wine, a virtual port): such a port
// is used like one that has them, as on Linux.
bool LacksModemLines(uint32_t error);

// The system's words for Win32 error `code` as one line, from `message`
// (what FormatMessage gave, in UTF-8): without the line break and the full
// stop it ends with, as the system's reasons are shown on Linux
// ("Access is denied"). "Windows error 1234" when the system has no words
// for the code.
std::string SystemMessageLine(std::string message, uint32_t code);

}  // namespace kv27
