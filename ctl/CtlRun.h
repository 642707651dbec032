#pragma once
// kv27ctl's commands, on the real serial layer and Qt's event loop.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ctl/CtlOptions.h"
#include "device/ModuleSettings.h"

namespace kv27 {

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitModule = 1;   // the module did not answer as asked
inline constexpr int kExitOutput = 1;   // the output (standard output, the CSV) could not be written
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPort = 3;     // the port could not be opened

// Runs the parsed command line; needs a QCoreApplication. `stopFd` is a
// descriptor that becomes readable when the user asks to stop (a signalfd
// for SIGINT, SIGTERM and SIGHUP), or -1. SIGPIPE must be ignored: a reader
// that has gone is then seen at the write, and the program ends by SIGPIPE
// after it has released the port. Every way out, by a signal too, leaves
// the port without its exclusive flag and its lock file.
int RunCtl(const CtlOptions& options, int stopFd);

// get, watch and scan with several -p: every line at once (ctl/CtlLines.cpp).
int RunCtlOnLines(const CtlOptions& options, int stopFd);

// What the commands share. The settings a get argument names: NAME.chN, or
// NAME alone for both channels of a per-channel row; no value, with the
// reason in `problem`, for a name that is neither.
std::optional<std::vector<SettingRef>> RefsOfName(const std::string& name, std::string& problem);
// The settings of get's arguments (names, or all) appended to `refs`; false,
// after handing each unknown name's reason to `problem`.
bool RefsOfGetArgs(const std::vector<std::string>& args, std::vector<SettingRef>& refs,
                   const std::function<void(const std::string&)>& problem);

}  // namespace kv27
