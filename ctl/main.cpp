// kv27ctl: the KV27 from the command line. See CtlOptions.h for the command
// line and CtlRun.h for the exit statuses.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ctl/CtlOptions.h"
#include "ctl/CtlRun.h"
#include "ctl/OutputWrite.h"

namespace {

// The usage or the version on standard output: 0, or 1 after saying why it
// could not be written; a reader that has gone ends the program by SIGPIPE.
int Print(const std::string& text) {
  const kv27::WriteResult r = kv27::WriteOutput(STDOUT_FILENO, text, {});
  if (r.outcome == kv27::WriteOutcome::kReaderGone) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  if (r.outcome == kv27::WriteOutcome::kWritten) return kv27::kExitDone;
  std::fprintf(stderr, "kv27ctl: cannot write the output: %s\n", std::strerror(r.error));
  return kv27::kExitOutput;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that has gone shows as EPIPE at the write, so that the port is
  // released before the program ends by SIGPIPE (CtlRun.h); a file past the
  // size limit shows as EFBIG, a failed write like a full disk's.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  const kv27::CtlParse parsed =
      kv27::ParseCtlOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fprintf(stderr, "kv27ctl: %s\n(kv27ctl -h for the usage)\n", parsed.error.c_str());
    return kv27::kExitUsage;
  }
  const kv27::CtlOptions& options = *parsed.options;
  if (options.help) return Print(kv27::CtlUsage());
  if (options.version) return Print(std::string("kv27ctl ") + KV27_VERSION + "\n");

  // Ctrl-C, SIGTERM and SIGHUP (a terminal that closes) arrive through a
  // descriptor the event loop watches, so that watch ends with its summary
  // and nothing runs in a handler. They are blocked before any thread
  // starts, so every thread inherits it. A SIGHUP handed down as ignored
  // (nohup) stays ignored.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  struct sigaction hangup {};
  if (::sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN) {
    sigaddset(&stop, SIGHUP);
  }
  int stopFd = -1;
  if (sigprocmask(SIG_BLOCK, &stop, nullptr) == 0) stopFd = signalfd(-1, &stop, SFD_CLOEXEC);

  QCoreApplication app(argc, argv);
  int status = kv27::RunCtl(options, stopFd);
  if (stopFd >= 0) ::close(stopFd);
  // Some file systems report a failed write only when the file is closed.
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR && errno != EBADF &&
      status == kv27::kExitDone) {
    std::fprintf(stderr, "kv27ctl: cannot write the output: %s\n", std::strerror(errno));
    status = kv27::kExitOutput;
  }
  return status;
}
