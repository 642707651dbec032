#pragma once
// The COM ports Windows names, with what it says about each: the friendly
// name of the device behind it (SetupAPI, "USB Serial Port (COM3)") and the
// device name of the serial map (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM,
// "\Device\Serial0"). Windows only.
#include <map>
#include <string>

namespace kv27 {

struct SystemComPort {
  std::string friendlyName;  // UTF-8, "" when the system gives none
  std::string deviceName;    // UTF-8, "" when the serial map lacks the port
};

// Every COM port the system names now, by number. Ports that exist but are
// in neither place (some virtual ones) are missing here; opening them still
// works.
std::map<int, SystemComPort> SystemComPorts();

}  // namespace kv27
