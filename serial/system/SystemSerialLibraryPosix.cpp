/*
 * Builds the Linux serial library over a ComPortMap, either the environment's or one with a single
 * entry that ties the given number to the given path.
 */
#include "serial/system/SystemSerialLibrary.h"

#include "serial/ComPortMap.h"
#include "serial/posix/PosixSerialLibrary.h"

namespace kv27 {

std::unique_ptr<SerialLibrary> SystemSerialPorts() {
  return std::make_unique<PosixSerialLibrary>(ComPortMap::FromEnvironment());
}

Result<std::unique_ptr<SerialLibrary>> SystemSerialDevice(int port, const std::string& path) {
  // The conversion to the base pointer is spelled out to match the Result's value type.
  return std::unique_ptr<SerialLibrary>(
      std::make_unique<PosixSerialLibrary>(ComPortMap::ForDevices({{port, path}})));
}

const char* SerialPortForms() { return "a COM number (COM3), a device path or a link"; }

}  // namespace kv27
