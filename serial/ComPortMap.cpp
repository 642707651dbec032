/*
 * Turns COM numbers into device paths, either from a folder of COM<n> entries or from a table of
 * numbered devices. The factories settle which: with a non-empty directory_, OpenPath asks the
 * file system at each call, otherwise it looks in devices_. A scanned map also keeps its two
 * search roots, and a non-empty devDir_ is what lets Rescan add to the table. Describe starts from
 * OpenPath, so both agree on which ports exist.
 */
#include "serial/ComPortMap.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace kv27 {

std::string PortName(int port, const std::string& devicePath) {
  std::string name = "COM" + std::to_string(port);
  if (!devicePath.empty()) name += " (" + devicePath + ")";
  return name;
}

namespace fs = std::filesystem;

namespace {

// Devices named prefix<number>, sorted by number.
std::vector<std::string> NumberedDevices(const std::string& devDir, const std::string& prefix) {
  std::vector<std::pair<long, std::string>> found;
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an end iterator, so the result is empty
  // instead of an exception.
  for (const auto& entry : fs::directory_iterator(devDir, ec)) {
    const std::string name = entry.path().filename().string();
    // The size test also drops a bare prefix: all_of is true for an empty string, and stol would
    // then throw.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    // Nine digits, at most 999999999, fit even a 32-bit long, so stol cannot go out of range.
    if (digits.size() > 9) continue;
    found.emplace_back(std::stol(digits), name);
  }
  // The number leads each pair, so 2 sorts before 10, where comparing names would put ttyUSB10
  // first.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(f.second);
  return names;
}

// A ttyS device has a UART behind it when its tty class says so: the "type"
// attribute is the UART type, 0 for none. Ports without the attribute are
// taken when the class entry has a device behind it.
bool HasUart(const std::string& sysClassTty, const std::string& name) {
  const fs::path base = fs::path(sysClassTty) / name;
  std::ifstream type(base / "type");
  if (type) {
    int value = 0;
    type >> value;
    // An attribute that opens but does not parse counts as no UART; only one that cannot be opened
    // reaches the driver test below.
    return bool(type) && value != 0;
  }
  std::error_code ec;
  return fs::exists(base / "device" / "driver", ec);
}

}  // namespace

std::map<int, std::string> ScanSerialDevices(const std::string& devDir,
                                             const std::string& sysClassTty) {
  std::map<int, std::string> devices;
  // One counter runs through all three groups: after two ttyUSB and one ttyACM, the first ttyS
  // with a UART is COM4. A ttyS that is passed over uses up no number.
  int next = 1;
  for (const char* prefix : {"ttyUSB", "ttyACM"}) {
    for (const auto& name : NumberedDevices(devDir, prefix)) {
      devices[next++] = (fs::path(devDir) / name).string();
    }
  }
  for (const auto& name : NumberedDevices(devDir, "ttyS")) {
    if (HasUart(sysClassTty, name)) devices[next++] = (fs::path(devDir) / name).string();
  }
  return devices;
}

ComPortMap ComPortMap::FromEnvironment() {
  const char* dir = std::getenv("KV27_PORTS");
  if (dir && *dir) return ForDirectory(dir);
  return Scanned("/dev", "/sys/class/tty");
}

std::string ComPortMap::EnvironmentProblem() {
  const char* dir = std::getenv("KV27_PORTS");
  if (!dir || !*dir) return {};
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (fs::is_directory(status)) return {};
  return std::string("KV27_PORTS names ") + dir +
         (fs::exists(status) ? ", which is not a folder" : ", which does not exist");
}

ComPortMap ComPortMap::ForDirectory(std::string directory) {
  ComPortMap map;
  map.directory_ = std::move(directory);
  return map;
}

ComPortMap ComPortMap::ForDevices(std::map<int, std::string> devices) {
  ComPortMap map;
  map.devices_ = std::move(devices);
  return map;
}

ComPortMap ComPortMap::Scanned(std::string devDir, std::string sysClassTty) {
  // The scan must come before the moves below, which empty the strings it reads.
  ComPortMap map = ForDevices(ScanSerialDevices(devDir, sysClassTty));
  map.devDir_ = std::move(devDir);
  map.sysClassTty_ = std::move(sysClassTty);
  return map;
}

void ComPortMap::Rescan() {
  if (devDir_.empty()) return;
  std::set<std::string> known;
  for (const auto& [port, path] : devices_) known.insert(path);
  // With COM1 to COM3 taken, a new ttyUSB becomes COM4, although a fresh scan would put it ahead
  // of the ttyS ports.
  int next = devices_.empty() ? 1 : devices_.rbegin()->first + 1;
  for (const auto& [order, path] : ScanSerialDevices(devDir_, sysClassTty_)) {
    if (next > kLastComPort) break;
    if (known.count(path) == 0) devices_[next++] = path;
  }
}

std::optional<std::string> ComPortMap::OpenPath(int port) const {
  if (port < 1 || port > kLastComPort) return std::nullopt;
  if (!directory_.empty()) {
    const fs::path entry = fs::path(directory_) / ("COM" + std::to_string(port));
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is missing still yields a
    // path.
    if (!fs::exists(fs::symlink_status(entry, ec))) return std::nullopt;
    return entry.string();
  }
  const auto it = devices_.find(port);
  if (it == devices_.end()) return std::nullopt;
  return it->second;
}

std::string ComPortMap::Describe(int port) const {
  const auto path = OpenPath(port);
  if (!path) return {};
  if (directory_.empty()) return *path;
  std::error_code ec;
  const fs::path target = fs::canonical(*path, ec);
  // A link that cannot be resolved, or a path that resolves to itself, is shown without an arrow.
  if (ec || target == fs::path(*path)) return *path;
  return *path + " -> " + target.string();
}

}  // namespace kv27
