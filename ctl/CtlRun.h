#pragma once
// kv27ctl's commands, on the real serial layer and Qt's event loop.
#include "ctl/CtlOptions.h"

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

}  // namespace kv27
