// kv27-sim: a simulated KV27 on a pseudo-terminal, or modules behind a TCP
// listener. See SimOptions.h for the command line, PtyModule.h and
// NetworkBus.h for how they behave on the line.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/NetworkBus.h"
#include "sim/PtyModule.h"
#include "sim/SimOptions.h"

using namespace kv27;

namespace {

// The modules behind a TCP listener; the ready line names the address that
// clients connect to, with the port the listener got.
int RunBus(const std::string& program, const SimOptions& options, int stopFd) {
  Result<std::unique_ptr<NetworkBus>> opened = NetworkBus::Open(options);
  if (!opened) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), opened.text().c_str());
    close(stopFd);
    return 1;
  }
  std::unique_ptr<NetworkBus> bus = std::move(opened).value();
  std::string addresses;
  std::string ids;
  for (size_t i = 0; i < bus->ModuleCount(); ++i) {
    addresses += (i ? "," : "") + std::to_string(options.addresses[i]);
    ids += (i ? "," : "") + std::to_string(bus->model(i).HardwareId());
  }
  const bool several = bus->ModuleCount() > 1;
  std::printf("kv27-sim: %s, %d bit/s, stop bits %s, parity %s, address%s %s, ID%s %s: ready\n",
              bus->Url().c_str(), options.line.bitRate,
              std::string(kv27::Row(options.line.stopBits).name).c_str(),
              std::string(kv27::Row(options.line.parity).name).c_str(), several ? "es" : "",
              addresses.c_str(), several ? "s" : "", ids.c_str());
  std::fflush(stdout);
  const int status = bus->Run(stopFd);
  bus.reset();
  close(stopFd);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = "kv27-sim";
  const Result<SimCommand> parsed =
      ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), parsed.text().c_str(),
                 SimUsage(program).c_str());
    return 2;
  }
  if (parsed->help) {
    std::fputs(SimUsage(program).c_str(), stdout);
    return 0;
  }
  const SimOptions& options = parsed->options;

  // The stop signals are taken through a descriptor, so that the loop's poll
  // wakes for them and the link is removed on the way out.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) {
    std::perror("kv27-sim: sigprocmask");
    return 1;
  }
  const int stopFd = signalfd(-1, &stop, SFD_CLOEXEC);
  if (stopFd < 0) {
    std::perror("kv27-sim: signalfd");
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  // On a pseudo-terminal, SIGUSR1 and SIGUSR2 pull and plug the module.
  sigset_t plug;
  sigemptyset(&plug);
  sigaddset(&plug, SIGUSR1);
  sigaddset(&plug, SIGUSR2);
  int plugFd = -1;
  if (options.listen == SimOptions::Listen::kNone) {
    if (sigprocmask(SIG_BLOCK, &plug, nullptr) != 0 ||
        (plugFd = signalfd(-1, &plug, SFD_CLOEXEC)) < 0) {
      std::perror("kv27-sim: signalfd");
      return 1;
    }
  }

  if (options.listen != SimOptions::Listen::kNone) return RunBus(program, options, stopFd);
  Result<std::unique_ptr<PtyModule>> opened = PtyModule::Open(options);
  if (!opened) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), opened.text().c_str());
    return 1;
  }
  std::unique_ptr<PtyModule> module = std::move(opened).value();
  std::printf("kv27-sim: %s%s%s, %d bit/s, stop bits %s, parity %s, address %d, ID %u: ready\n",
              options.link.empty() ? "" : options.link.c_str(), options.link.empty() ? "" : " -> ",
              module->TerminalPath().c_str(), options.line.bitRate,
              std::string(kv27::Row(options.line.stopBits).name).c_str(),
              std::string(kv27::Row(options.line.parity).name).c_str(), options.address,
              unsigned(module->model().HardwareId()));
  std::fflush(stdout);
  const int status = module->Run(stopFd, plugFd);
  module.reset();
  close(stopFd);
  close(plugFd);
  return status;
}
