#pragma once
// kv27ctl's commands, on the real serial layer and Qt's event loop.
#include "ctl/CtlOptions.h"

namespace kv27 {

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitModule = 1;   // the module did not answer as asked
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPort = 3;     // the port could not be opened

// Runs the parsed command line; needs a QCoreApplication. `stopFd` is a
// descriptor that becomes readable when the user asks to stop (a signalfd
// for SIGINT and SIGTERM), or -1.
int RunCtl(const CtlOptions& options, int stopFd);

}  // namespace kv27
