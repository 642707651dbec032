#pragma once
// The ports kv27ctl reaches with -p: a COM number (the serial ports of
// KV27_PORTS or the devices present, and the network ports of the tool's
// settings, group [NetworkPorts], at theirs), a device path or link, or a
// network address (tcp://HOST:PORT, mbtcp://HOST:PORT).
#include <memory>
#include <string>
#include <vector>

#include "base/Result.h"
#include "device/LineSettings.h"
#include "serial/Rs485.h"
#include "serial/SerialLibrary.h"
#include "serial/network/NetworkPorts.h"

namespace kv27 {

struct CtlPort {
  std::unique_ptr<SerialLibrary> library;
  int com = 0;       // the port's number in `library`
  std::string name;  // for messages: "COM3 (/dev/ttyUSB0)", "/tmp/kv27", "tcp://10.0.0.5:4001"
};

// The library and number for `port` (-p's text); the problem, one English
// line, for a network address that is not one.
Result<CtlPort> CtlPortOf(const std::string& port);

// Opens `port` at `line` (master/LineOpener.h's OpenLine): done, or the
// problem as kv27ctl tells it, its code the library's result (a SioResult).
// The reason in the library's terms, then the system's words when an error
// of the system decided it (SerialLibrary::SystemReason): "cannot open COM3
// (/dev/ttyUSB0): it has been disconnected: Input/output error". A device
// that is a folder is named as one: "cannot open /tmp/x: it is a folder,
// not a serial device".
Result<void> OpenCtlPort(const CtlPort& port, const LineFormat& line);

// Opens each of `ports` at `line` as OpenCtlPort does, the network ones at
// the same time (each on a thread of its own: a connect waits up to its
// bound, so several that get no answer take one bound, not one each), the
// others in turn: the outcome of each, in the order of `ports`. Each port
// must have a library of its own.
std::vector<Result<void>> OpenCtlPorts(const std::vector<const CtlPort*>& ports,
                                       const LineFormat& line);

// Sets up --rs485 on the open `port` (master/LineOpener.h's SetUpRs485):
// what its master is to drive itself, or the problem as kv27ctl tells it
// ("cannot open /dev/pts/4: it does not take the kernel's RS-485 mode:
// Inappropriate ioctl for device"), its code the library's result; the port
// is closed again then. A port opened again (a line that came back) is set
// up again.
Result<Rs485Settings> SetUpCtlRs485(const CtlPort& port, const Rs485Settings& rs485);

// True when `port` (-p's text) is a COM number ("COM3", "3"), not a path.
bool IsComNumber(const std::string& port);

// The serial ports and the configured network ports, each at its COM number.
std::unique_ptr<SerialLibrary> AllPortsLibrary();

// The network ports of the tool's settings (ToolSettings, group
// [NetworkPorts]); entries that are not COM<n>=<address> go to `problems`,
// and so does a settings file that is not a regular file, which is not read.
NetworkPorts ConfiguredNetworkPorts(std::vector<std::string>* problems = nullptr);

}  // namespace kv27
