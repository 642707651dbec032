#pragma once
// The serial ports of the system the program runs on, for the programs'
// start: PosixSerialLibrary (termios, serial/ComPortMap.h's COM numbers) on
// Linux, WinSerialLibrary (the system's own COMn) on Windows. Everything
// else takes a SerialLibrary and does not know which.
#include <memory>
#include <string>

#include "base/Result.h"
#include "serial/SerialLibrary.h"

namespace kv27 {

// Every serial port by its COM number. On Linux the ports of KV27_PORTS, or
// the serial devices present.
std::unique_ptr<SerialLibrary> SystemSerialPorts();

// The one device at `path` ("/dev/ttyUSB0"), opened as COM `port`. On
// Windows a serial port has no path but its COM number: the problem says so.
Result<std::unique_ptr<SerialLibrary>> SystemSerialDevice(int port, const std::string& path);

// How a serial port may be named on this system, for a usage: "a COM number
// (COM3), a device path or a link" on Linux, "a COM number (COM3)" on
// Windows.
const char* SerialPortForms();

}  // namespace kv27
