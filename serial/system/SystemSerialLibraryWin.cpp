/*
 * Offers the Windows serial library for all COM ports, and answers a request for a device path
 * with a Problem that names the valid numbers, up to kLastComPort.
 */
#include "serial/system/SystemSerialLibrary.h"

#include "serial/ComPortMap.h"
#include "serial/win/WinSerialLibrary.h"

namespace kv27 {

std::unique_ptr<SerialLibrary> SystemSerialPorts() { return std::make_unique<WinSerialLibrary>(); }

Result<std::unique_ptr<SerialLibrary>> SystemSerialDevice(int, const std::string& path) {
  return Problem{path + " is no port: on Windows a port is COM1 ... COM" +
                 std::to_string(kLastComPort) + ", by its number"};
}

const char* SerialPortForms() { return "a COM number (COM3)"; }

}  // namespace kv27
