#pragma once
// The command line of kv27ctl.
//
//   kv27ctl [options] COMMAND [ARGS...]
//
// Options may stand anywhere on the line; a value as the next argument or
// after '=' (-p/dev/ttyUSB0 and --csv=log.csv too). The global options (the
// line, the station, timeouts, --json, -v) go with every command; the
// others only with the commands whose row names them. The options are the
// rows of CtlOptionTable.cpp, the commands those of ctl/commands/; the
// usage is made from both (CtlUsage()).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "ctl/PublishOptions.h"
#include "device/LineSettings.h"
#include "device/RegisterMap.h"
#include "serial/Rs485.h"

namespace kv27 {

// How read and write show register values: unsigned, signed (two's
// complement) or hexadecimal ("0x007D").
enum class RegisterFormat { kU16, kS16, kHex };

struct CtlOptions {
  std::string port = "COM1";       // the last -p
  std::vector<std::string> lines;  // every -p, in order (get, watch and scan take several)
  LineFormat line;
  int address = kDefaultStationAddress;
  std::optional<int> timeoutMs;      // -t given
  std::optional<int> byteTimeoutMs;  // --byte-timeout given
  std::optional<int> copyWindowMs;   // --copy-window given
  Rs485Settings rs485;               // --rs485, --rts-delay-before, --rts-delay-after
  int retries = 0;
  bool retriesGiven = false;  // -r was given (commission has a default of its own)
  bool json = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
  // help COMMAND, help settings, COMMAND -h: what the help is about; "" for
  // the usage.
  std::string helpTopic;
  // completion bash|zsh (not in the usage): the shell whose completion
  // script is asked for.
  std::string completion;

  std::string command;
  std::vector<std::string> args;   // the command's arguments (not options)
  std::vector<std::string> given;  // the flags of the options given, in order

  // watch
  int intervalMs = 1000;
  std::optional<long> count;
  std::string csv;
  // A lost line ends its watch instead of being opened again.
  bool noReconnect = false;
  // set and restore: write a rate that this program cannot open
  bool force = false;
  // restore
  bool dryRun = false;
  bool withLineSettings = false;
  // scan
  int from = kMinStationAddress;
  int to = kMaxStationAddress;
  // find
  std::vector<int> ports;      // default COM1 ... COM16; none when -p names the ports
  std::vector<int32_t> rates;  // default: the search's rates
  // The character formats, each parity with each stop bits; default the
  // line's (-P, -s), every one a PC port can set with --all-formats.
  std::vector<Parity> parities;
  std::vector<StopBits> stopBitsList;
  bool allFormats = false;
  bool all = false;  // every port with a module, not only the first
  // commission (and --count, --dry-run, --with-line-settings)
  std::optional<int> firstAddress;
  std::optional<int> fromAddress;
  std::string report;
  std::optional<int32_t> setRate;
  std::optional<StopBits> setStopBits;
  std::optional<Parity> setParity;
  bool reuseFailed = false;
  std::optional<int> restartWaitMs;
  // read and write
  bool inputRegisters = false;  // read: function 04
  RegisterFormat registerFormat = RegisterFormat::kU16;
  bool registerFormatGiven = false;
  // -a as a list ("1,2,5-8"): every station, in order (publish takes
  // several; the others one, the first of them in `address`).
  std::vector<int> stations;
  PublishOptions publish;
};

// Parses the arguments after the program name. Checks every option value,
// that the command is known, takes every option given (a global one, or
// one its row names: "--csv belongs to watch, not to get") and has the
// arguments it needs. The problem is one English line.
Result<CtlOptions> ParseCtlOptions(const std::vector<std::string>& args);

// The usage text, ending in a newline: every command with its synopsis and
// help, every listed option.
std::string CtlUsage();

// The help on `topic`, ending in a newline: a command's synopsis, its help
// and its options and the global ones; "settings": every setting and
// reading with its unit, what may be written and its description; the
// usage for "".
std::string CtlHelp(const std::string& topic);

// The names kv27ctl takes for a setting (NAME.ch1, NAME.ch2, NAME), the
// commands and the options, as a mistyped one is compared with them.
std::vector<std::string> CtlCommandNames();
std::vector<std::string> CtlOptionNames();

}  // namespace kv27
