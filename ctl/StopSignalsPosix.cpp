// Stop requests on POSIX: SIGINT, SIGTERM and SIGHUP blocked and read from a
// signalfd that the event loop watches, so that nothing runs in a handler.
// So are the other signals that end a program by default and come from
// outside it (SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the real-time ones, ...):
// the session lets go of its ports and then ends by the same signal.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#include <vector>

#include "ctl/StopSignals.h"

namespace kv27 {

namespace {

class PosixStopSignals : public StopSignals {
 public:
  explicit PosixStopSignals(int fd) : fd_(fd) {}
  ~PosixStopSignals() override {
    notifier_.reset();
    ::close(fd_);
  }
  int Descriptor() const override { return fd_; }
  int Take() override {
    signalfd_siginfo info{};
    if (::read(fd_, &info, sizeof info) != ssize_t(sizeof info)) return 0;
    return int(info.ssi_signo);
  }
  void Watch(QObject* context, std::function<void()> asked) override {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, context,
                     [asked = std::move(asked)] { asked(); });
  }

 private:
  int fd_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// True when `signo` ends the program unless caught, as it stands at the
// start: a signal handed down as ignored (nohup's SIGHUP) stays ignored,
// and one that has a handler already (a profiler's SIGPROF) keeps it.
bool EndsTheProgram(int signo) {
  struct sigaction now {};
  return ::sigaction(signo, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
         now.sa_handler == SIG_DFL;
}

}  // namespace

bool IsStopRequest(int signo) { return signo == SIGINT || signo == SIGTERM || signo == SIGHUP; }

std::unique_ptr<StopSignals> CatchStopSignals() {
  // Blocked before any thread starts, so every thread inherits it. Those
  // that a fault of the program raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
  // SIGTRAP, SIGSYS) are not: blocked, they would end it all the same,
  // past the handlers of a debugger or sanitizer. SIGPIPE and SIGXFSZ make
  // writes fail instead (LetWritesFailWithTheirError).
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  std::vector<int> ending = {SIGHUP,  SIGQUIT,   SIGABRT, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  ending.push_back(SIGSTKFLT);
#endif
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) ending.push_back(signo);
  for (const int signo : ending) {
    if (EndsTheProgram(signo)) sigaddset(&stop, signo);
  }
  if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) return nullptr;
  const int fd = signalfd(-1, &stop, SFD_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixStopSignals>(fd);
}

void LetWritesFailWithTheirError() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace kv27
