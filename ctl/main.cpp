// kv27ctl: the KV27 from the command line. See CtlOptions.h for the command
// line and CtlRun.h for the exit statuses.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "ctl/CtlOptions.h"
#include "ctl/CtlRun.h"

int main(int argc, char** argv) {
  const kv27::CtlParse parsed =
      kv27::ParseCtlOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fprintf(stderr, "kv27ctl: %s\n(kv27ctl -h for the usage)\n", parsed.error.c_str());
    return kv27::kExitUsage;
  }
  const kv27::CtlOptions& options = *parsed.options;
  if (options.help) {
    std::fputs(kv27::CtlUsage().c_str(), stdout);
    return kv27::kExitDone;
  }
  if (options.version) {
    std::printf("kv27ctl %s\n", KV27_VERSION);
    return kv27::kExitDone;
  }

  // Ctrl-C and SIGTERM arrive through a descriptor the event loop watches,
  // so that watch ends with its summary and nothing runs in a handler. They
  // are blocked before any thread starts, so every thread inherits it.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  int stopFd = -1;
  if (sigprocmask(SIG_BLOCK, &stop, nullptr) == 0) stopFd = signalfd(-1, &stop, SFD_CLOEXEC);

  QCoreApplication app(argc, argv);
  const int status = kv27::RunCtl(options, stopFd);
  if (stopFd >= 0) ::close(stopFd);
  return status;
}
