#pragma once
// Which device stands behind COM n on Linux.
//
// With KV27_PORTS naming a directory, its entries COM<n> (links to devices or
// pseudo-terminals) are the ports, and no others; they are looked up afresh at
// every open, so a link made after start-up is found. Otherwise the serial
// devices present at construction are numbered from COM1 in this order:
// ttyUSB*, ttyACM*, then ttyS* that have a UART behind them, each group in
// natural order (ttyUSB2 before ttyUSB10). Devices that appear later are
// found when the map looks again (Rescan): they take the numbers after the
// highest one given, and a number once given keeps its device, also while
// the device is gone, so that an adapter plugged in again is the same port.
#include <map>
#include <optional>
#include <string>

namespace kv27 {

// The COM numbers there are: COM1 ... COM255. Every one can be opened by its
// number (kv27ctl -p COM200) and kv27ctl ports lists every one present; a
// link COM256 in the ports folder is no port.
inline constexpr int kLastComPort = 255;
// The COM numbers the window's port list probes, as the original program's
// list did: COM1 ... COM100. Network ports take these numbers, so that the
// window lists them.
inline constexpr int kListedComPorts = 100;
// The COM numbers the automatic search walks by default (the window's
// search, kv27ctl find): COM1 ... COM16.
inline constexpr int kSearchedComPorts = 16;

// How the operator is shown COM `port` with the device behind it:
// "COM3 (/dev/ttyUSB0)", or "COM3" when `devicePath` is "" (the window's
// messages, the monitor, kv27ctl, backup files).
std::string PortName(int port, const std::string& devicePath);

class ComPortMap {
 public:
  // Reads KV27_PORTS, or scans /dev when it is unset or empty.
  static ComPortMap FromEnvironment();
  // What is wrong with KV27_PORTS: "" when it is unset, empty or names a
  // folder; otherwise "KV27_PORTS names /x, which does not exist" or
  // "..., which is not a folder". A map made from it then has no ports.
  static std::string EnvironmentProblem();
  // Ports are the COM<n> entries of `directory`.
  static ComPortMap ForDirectory(std::string directory);
  // Ports are the given devices.
  static ComPortMap ForDevices(std::map<int, std::string> devices);
  // Ports are the serial devices found under `devDir` (ScanSerialDevices),
  // looked for again at each Rescan.
  static ComPortMap Scanned(std::string devDir, std::string sysClassTty);

  // A scanned map numbers the devices that appeared since it looked last;
  // any other map stays as it is.
  void Rescan();

  // The path to open for COM `port`, or none (also for a number beyond
  // kLastComPort).
  std::optional<std::string> OpenPath(int port) const;
  // What the operator is shown for COM `port`: the device path, and for a
  // link in the ports directory the device it points to ("" when none).
  std::string Describe(int port) const;

 private:
  std::string directory_;
  std::map<int, std::string> devices_;
  // Where a scanned map looks; "" for the others.
  std::string devDir_;
  std::string sysClassTty_;
};

// The serial devices found under `devDir` ("/dev") with their tty class
// information under `sysClassTty` ("/sys/class/tty"), in COM order.
std::map<int, std::string> ScanSerialDevices(const std::string& devDir,
                                             const std::string& sysClassTty);

}  // namespace kv27
