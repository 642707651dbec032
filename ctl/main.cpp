// kv27ctl: the KV27 from the command line. See CtlOptions.h for the command
// line, ctl/commands/ for the commands and CtlStatus.h for the exit
// statuses.
#include <unistd.h>
#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ctl/CtlCompletion.h"
#include "ctl/CtlOptions.h"
#include "ctl/CtlSession.h"
#include "ctl/CtlStatus.h"
#include "ctl/OutputWrite.h"
#include "ctl/PublishConfig.h"
#include "ctl/StopSignals.h"

namespace {

// The usage or the version on standard output: 0, or 1 after saying why it
// could not be written; a reader that has gone ends the program by SIGPIPE.
int Print(const std::string& text) {
  const kv27::WriteResult r = kv27::WriteOutput(STDOUT_FILENO, text, {});
  if (r.outcome == kv27::WriteOutcome::kReaderGone) kv27::EndBySignal(r.outcome, 0, [] {});
  if (r.outcome == kv27::WriteOutcome::kWritten) return kv27::kExitDone;
  std::fprintf(stderr, "kv27ctl: cannot write the output: %s\n", std::strerror(r.error));
  return kv27::kExitOutput;
}

}  // namespace

int main(int argc, char** argv) {
  kv27::LetWritesFailWithTheirError();
  const auto parsed = kv27::ParseCtlOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    std::fprintf(stderr, "kv27ctl: %s\n(kv27ctl -h for the usage)\n", parsed.text().c_str());
    return kv27::kExitUsage;
  }
  kv27::CtlOptions options = *parsed;
  if (options.help) return Print(kv27::CtlHelp(options.helpTopic));
  if (!options.completion.empty()) return Print(kv27::CtlCompletion(options.completion));
  if (options.version) return Print(std::string("kv27ctl ") + KV27_VERSION + "\n");
  // publish --config FILE: the file's options beside the command line's.
  if (const auto configured = kv27::ApplyPublishConfig(options); !configured) {
    std::fprintf(stderr, "kv27ctl: %s\n", configured.text().c_str());
    return kv27::kExitUsage;
  }

  // Before the application starts any thread.
  std::unique_ptr<kv27::StopSignals> stops = kv27::CatchStopSignals();
  QCoreApplication app(argc, argv);
  int status = kv27::RunCtl(options, stops.get());
  stops.reset();
  // Some file systems report a failed write only when the file is closed.
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR && errno != EBADF &&
      status == kv27::kExitDone) {
    std::fprintf(stderr, "kv27ctl: cannot write the output: %s\n", std::strerror(errno));
    status = kv27::kExitOutput;
  }
  return status;
}
