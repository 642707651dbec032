#pragma once
// kv27ctl publish's own options (and its configuration file's, which are
// the same by name: PublishConfig.h).
#include <cstddef>
#include <string>
#include <vector>

namespace kv27 {

struct PublishOptions {
  std::string broker;  // mqtt://HOST:PORT or mqtts://HOST:PORT
  std::string config;  // --config FILE
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  bool insecure = false;
  std::string username;
  std::string passwordFile;
  std::string name;            // the publisher's name; the host's by default
  std::string group = "kv27";  // the Sparkplug B group id
  std::string prefix = "kv27";
  std::string format = "json";  // json, sparkplug
  bool formatGiven = false;
  // Each line's name in topics and its stations, in the order of -p (from
  // --line-name and the configuration file); a line without its own takes
  // a name made from its port and the stations of -a.
  std::vector<std::string> lineNames;
  std::vector<std::vector<int>> lineStations;
  double deadband = 0;
  int heartbeatMs = 0;
  size_t queueSamples = 100000;
  size_t queueBytes = 0;  // a bound in bytes instead (--queue 64MiB)
  bool allowWrites = false;
};

}  // namespace kv27
