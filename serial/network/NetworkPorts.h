#pragma once
// The network ports: COM numbers that lead to a network address instead of
// a serial device. The tool's settings hold them in the group
// [NetworkPorts], one entry per port: COM21=tcp://10.0.0.5:4001.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "serial/ComPortMap.h"
#include "serial/network/NetworkAddress.h"

class QSettings;

namespace kv27 {

class NetworkPorts {
 public:
  NetworkPorts() = default;
  explicit NetworkPorts(std::map<int, NetworkAddress> ports) : ports_(std::move(ports)) {}

  // An entry of [NetworkPorts] that is not COM<n>=<address>.
  struct Skipped {
    std::string key;
    std::string value;
    bool badName = false;  // the name is not COM1 ... COM<kMaxNetworkCom>
    std::string why;       // one English line
    // "[NetworkPorts] COM0=tcp://10.0.0.5:4001: the name is not COM1 ... COM100"
    std::string Text() const;
  };

  // The entries of [NetworkPorts] in `settings`. An entry that is not
  // COM<n>=<address> is skipped and described in `problems` (one English
  // line each) when given.
  static NetworkPorts FromSettings(QSettings& settings,
                                   std::vector<std::string>* problems = nullptr);
  // The same, with each skipped entry in `skipped`.
  static NetworkPorts FromSettings(QSettings& settings, std::vector<Skipped>& skipped);
  // Replaces the group [NetworkPorts] in `settings` with these ports.
  void Save(QSettings& settings) const;

  std::optional<NetworkAddress> Find(int port) const;
  bool Has(int port) const { return ports_.count(port) != 0; }
  const std::map<int, NetworkAddress>& All() const { return ports_; }
  void Set(int port, const NetworkAddress& address) { ports_[port] = address; }
  void Remove(int port) { ports_.erase(port); }
  bool operator==(const NetworkPorts&) const = default;

  // Network ports are COM1 ... COM100, as the serial ports a port list shows.
  static constexpr int kMaxNetworkCom = kListedComPorts;
  // The settings group's name.
  static constexpr const char* kGroup = "NetworkPorts";

 private:
  std::map<int, NetworkAddress> ports_;
};

}  // namespace kv27
