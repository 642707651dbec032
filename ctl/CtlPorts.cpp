/*
 * Turns the text given for a port into a serial library plus the port's number in it, then opens
 * that port and sets up RS-485 on it, wording failures for the user. CtlPortOf tries a network
 * address first, then a COM number, then a device path. Its CtlPort goes to OpenCtlPort or
 * OpenCtlPorts, and SetUpCtlRs485 needs the port already open. The CtlPort owns its library, so it
 * has to outlive any use of the open port.
 */
#include "ctl/CtlPorts.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <thread>

#include "ctl/CtlValues.h"
#include "master/LineOpener.h"
#include "serial/ComPortMap.h"
#include "serial/RoutingSerialLibrary.h"
#include "serial/ToolSettings.h"
#include "serial/network/NetworkSerialLibrary.h"
#include "serial/system/SystemSerialLibrary.h"

namespace kv27 {

namespace {
// The COM number a port given by its path or address gets inside kv27ctl.
constexpr int kPathPort = 1;

// "COM300", "com0", "300": a COM number, though not one there is.
bool LooksLikeComNumber(const std::string& port) {
  const auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
  // Index of the first character that must be a digit: 3 for "COM300", 0 for "300". Plain "com" is
  // too short for the prefix, so its letters fail the digit test, and an empty text fails the size
  // test.
  size_t digits = 0;
  if (port.size() > 3 && lower(port[0]) == 'c' && lower(port[1]) == 'o' && lower(port[2]) == 'm') {
    digits = 3;
  }
  return digits < port.size() && std::all_of(port.begin() + std::ptrdiff_t(digits), port.end(),
                                             [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

NetworkPorts ConfiguredNetworkPorts(std::vector<std::string>* problems) {
  // The window's settings, where its network ports dialog keeps them. A
  // settings file that is not a regular file is not read at all.
  ToolSettings settings;
  if (const auto& refused = settings.Refused()) {
    if (problems) problems->push_back(refused->Text());
    // No network ports then, and the serial ports stay usable.
    return {};
  }
  return NetworkPorts::FromSettings(settings.Settings(), problems);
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
    // The overload with an error code does not throw, so a path that cannot be examined falls
    // through to the general message.
    if (!device.empty() && std::filesystem::is_directory(device, ec)) {
      return Problem{"cannot open " + port.name + ": it is a folder, not a serial device", 0,
                     result};
    }
  }
  return Problem{OpenFailureText(port.name, result, line, library.SystemReason(port.com)), 0,
                 result};
}

std::vector<Result<void>> OpenCtlPorts(const std::vector<const CtlPort*>& ports,
                                       const LineFormat& line) {
  // Sized before any thread starts and not resized later, so each thread writes its own element
  // without a lock.
  std::vector<Result<void>> opened(ports.size());
  std::vector<std::thread> connecting;
  for (size_t i = 0; i < ports.size(); ++i) {
    if (!ports[i]->library->IsNetworkPort(ports[i]->com)) continue;
    connecting.emplace_back(
        [&opened, &ports, &line, i] { opened[i] = OpenCtlPort(*ports[i], line); });
  }
  // The other ports are opened here while the connects are still running.
  for (size_t i = 0; i < ports.size(); ++i) {
    if (!ports[i]->library->IsNetworkPort(ports[i]->com)) opened[i] = OpenCtlPort(*ports[i], line);
  }
  // The threads hold references to locals and parameters of this call, so they must end before it
  // returns.
  for (std::thread& t : connecting) t.join();
  return opened;
}

Result<Rs485Settings> SetUpCtlRs485(const CtlPort& port, const Rs485Settings& rs485) {
  SerialLibrary& library = *port.library;
  Rs485Settings drives;
  const int result = SetUpRs485(library, port.com, rs485, &drives);
  if (result == kSioOk) return drives;
  // Fetched before the close, since a further library call could replace the reason.
  const std::string why = library.SystemReason(port.com);
  library.sio_close(port.com);
  std::string text = Rs485FailureText(port.name, result, why);
  if (rs485.mode == Rs485Mode::kKernel && result == kSioBadParam) {
    text += " (--rs485 rts-on-send or rts-after-send has kv27ctl drive RTS itself)";
  }
  return Problem{text, 0, result};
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
  // Without this test "COM300" would go on as a device path and fail with a misleading message.
  if (LooksLikeComNumber(port)) {
    return Problem{port + " is no port: the COM numbers are COM1 ... COM" +
                   std::to_string(kLastComPort)};
  }
  auto device = SystemSerialDevice(kPathPort, port);
  if (!device) return device.problem();
  p.library = std::move(*device);
  p.com = kPathPort;
  std::error_code ec;
  // Follows links, so a link is shown with its target, as in "/tmp/kv27 (/dev/ttyUSB0)"; on an
  // error the name stays as given.
  const auto target = std::filesystem::canonical(port, ec);
  p.name = port + (!ec && target.string() != port ? " (" + target.string() + ")" : "");
  return p;
}

}  // namespace kv27
