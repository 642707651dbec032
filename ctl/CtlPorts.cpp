#include "ctl/CtlPorts.h"

#include <QSettings>
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "ctl/CtlValues.h"
#include "master/LineOpener.h"
#include "serial/ComPortMap.h"
#include "serial/NetworkSerialLibrary.h"
#include "serial/RoutingSerialLibrary.h"
#include "serial/SystemSerialLibrary.h"

namespace kv27 {

namespace {
// The COM number a port given by its path or address gets inside kv27ctl.
constexpr int kPathPort = 1;

// "COM300", "com0", "300": a COM number, though not one there is.
bool LooksLikeComNumber(const std::string& port) {
  const auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
  size_t digits = 0;
  if (port.size() > 3 && lower(port[0]) == 'c' && lower(port[1]) == 'o' && lower(port[2]) == 'm') {
    digits = 3;
  }
  return digits < port.size() && std::all_of(port.begin() + std::ptrdiff_t(digits), port.end(),
                                             [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

NetworkPorts ConfiguredNetworkPorts(std::vector<std::string>* problems) {
  // The window's settings, where its network ports dialog keeps them.
  QSettings settings(QStringLiteral("kv27"), QStringLiteral("kv27"));
  return NetworkPorts::FromSettings(settings, problems);
}

std::unique_ptr<SerialLibrary> AllPortsLibrary() {
  return std::make_unique<RoutingSerialLibrary>(
      SystemSerialPorts(), std::make_unique<NetworkSerialLibrary>(ConfiguredNetworkPorts()));
}

Result<void> OpenCtlPort(const CtlPort& port, const LineFormat& line) {
  SerialLibrary& library = *port.library;
  const int result = OpenLine(library, port.com, line);
  if (result == kSioOk) return {};
  // A folder is named as one rather than as a system error with its code.
  if (result == kSioSystemError && !library.IsNetworkPort(port.com)) {
    const std::string device = library.DevicePath(port.com);
    std::error_code ec;
    if (!device.empty() && std::filesystem::is_directory(device, ec)) {
      return Problem{"cannot open " + port.name + ": it is a folder, not a serial device", 0,
                     result};
    }
  }
  return Problem{OpenFailureText(port.name, result, line, library.SystemReason(port.com)), 0,
                 result};
}

bool IsComNumber(const std::string& port) {
  return ParseComNumber(port).ok() && port.find('/') == std::string::npos;
}

Result<CtlPort> CtlPortOf(const std::string& port) {
  CtlPort p;
  if (HasNetworkScheme(port)) {
    const Result<NetworkAddress> address = ParseNetworkAddress(port);
    if (!address) return address.problem();
    p.library = std::make_unique<NetworkSerialLibrary>(NetworkPorts({{kPathPort, *address}}));
    p.com = kPathPort;
    p.name = address->Text();
    return p;
  }
  if (IsComNumber(port)) {
    p.library = AllPortsLibrary();
    p.com = *ParseComNumber(port);
    p.name = PortName(p.com, p.library->DevicePath(p.com));
    return p;
  }
  if (LooksLikeComNumber(port)) {
    return Problem{port + " is no port: the COM numbers are COM1 ... COM" +
                   std::to_string(kLastComPort)};
  }
  auto device = SystemSerialDevice(kPathPort, port);
  if (!device) return device.problem();
  p.library = std::move(*device);
  p.com = kPathPort;
  std::error_code ec;
  const auto target = std::filesystem::canonical(port, ec);
  p.name = port + (!ec && target.string() != port ? " (" + target.string() + ")" : "");
  return p;
}

}  // namespace kv27
