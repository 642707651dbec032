#pragma once
// The command line of kv27ctl.
//
//   kv27ctl [options] COMMAND [ARGS...]
//
// Options (anywhere on the line; a value as the next argument or after '='):
//   -p PORT     COM3, a device path or a link, tcp://HOST:PORT or
//               mbtcp://HOST:PORT (default COM1); several for get, watch, scan
//   -b RATE     bit/s (default 9600)
//   -s STOP     stop bits, 1 or 2 (default 1)
//   -P PARITY   none, odd or even (default none)
//   -a ADDR     station address, 0 ... 247 (default 1)
//   -t TIME     response timeout: seconds ("0.5") or milliseconds ("500ms");
//               default 1 s
//   --byte-timeout TIME
//               the longest pause between two bytes of one reply (default
//               50 ms), 1 ms to 10 s
//   -r N        retries (default 0)
//   --json      machine-readable output
//   -v          every frame on stderr, with a timestamp and its direction
//   -h, --help  the usage; --version the version
// Commands and their own options: see CtlUsage().
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/LineSettings.h"

namespace kv27 {

struct CtlOptions {
  std::string port = "COM1";       // the last -p
  std::vector<std::string> lines;  // every -p, in order (get, watch and scan take several)
  LineFormat line;
  int address = 1;
  std::optional<int> timeoutMs;  // -t given
  std::optional<int> byteTimeoutMs;  // --byte-timeout given
  int retries = 0;
  bool json = false;
  bool verbose = false;
  bool help = false;
  bool version = false;

  std::string command;
  std::vector<std::string> args;  // the command's arguments (not options)

  // watch
  int intervalMs = 1000;
  std::optional<long> count;
  std::string csv;
  // set and restore: write a rate that this program cannot open
  bool force = false;
  // restore
  bool dryRun = false;
  bool withLineSettings = false;
  // scan
  int from = 1;
  int to = 247;
  // find
  std::vector<int> ports;        // default COM1 ... COM16
  std::vector<int32_t> rates;    // default: the search's rates
  // The character formats, each parity with each stop bits; default the
  // line's (-P, -s), every one a PC port can set with --all-formats.
  std::vector<Parity> parities;
  std::vector<StopBits> stopBitsList;
  bool allFormats = false;
  bool all = false;  // every port with a module, not only the first
};

struct CtlParse {
  std::optional<CtlOptions> options;
  std::string error;  // one English line, when options has no value
};

// Parses the arguments after the program name. Checks every option value
// and that the command is known and has the arguments it needs.
CtlParse ParseCtlOptions(const std::vector<std::string>& args);

// The usage text, ending in a newline.
std::string CtlUsage();

// A COM number from "COM3" / "com3" / "3"; none otherwise.
std::optional<int> ParseComNumber(const std::string& text);

}  // namespace kv27
