// Stop requests on POSIX: SIGINT, SIGTERM and SIGHUP blocked and read from a
// signalfd that the event loop watches, so that nothing runs in a handler.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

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

}  // namespace

std::unique_ptr<StopSignals> CatchStopSignals() {
  // Blocked before any thread starts, so every thread inherits it. A SIGHUP
  // handed down as ignored (nohup) stays ignored.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  struct sigaction hangup {};
  if (::sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN) {
    sigaddset(&stop, SIGHUP);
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
