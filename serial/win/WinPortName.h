#pragma once
// The names of a COM port on Windows: the device path CreateFileW opens,
// the number in a name the system gives ("COM12"), the name of the kernel
// object that marks a port held by one of this tool's programs, and what
// the operator is shown beside the number.
#include <string>
#include <string_view>

#include "base/Result.h"

namespace kv27 {

// L"\\.\COM<port>" for a port of 1 or more: the device namespace, which
// COM10 and above need and COM1 ... COM9 take as well.
std::wstring ComDevicePath(int port);

// The number of a port name: "COM12" (any case) is 12. A problem for
// anything else: another device ("LPT1"), no number, a number of 0, with a
// leading zero or with more after it ("COM3a", "COM3:").
Result<int> ComNumberOfName(std::string_view name);

// L"Global\kv27-COM<port>": a named object that the tool's programs hold
// while a port is open. Windows itself opens a port for one program only;
// the name keeps two of the tool's programs apart also where the system
// lets a device be opened twice (wine does, for a pseudo-terminal mapped
// to a COM port).
std::wstring PortHoldName(int port);

// What the operator is shown for a port: the device's friendly name
// ("USB Serial Port (COM3)") when the system has one, otherwise its device
// name ("\Device\Serial0"), otherwise "".
std::string PortDescription(const std::string& friendlyName, const std::string& deviceName);

}  // namespace kv27
