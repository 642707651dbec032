#include "app/CloseOnSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <vector>

namespace kv27 {

namespace {

// A signal handler may only write to a pipe; the window thread reads it.
int signalPipe[2] = {-1, -1};

void OnSignal(int signo) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

bool IsStopRequest(int signo) { return signo == SIGINT || signo == SIGTERM || signo == SIGHUP; }

// The stop requests, and the other signals from outside that end a program
// by default. Not those that a fault of the program raises (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS): a handler cannot close windows
// then. SIGPIPE and SIGXFSZ: the window's writes fail with their error.
std::vector<int> CaughtSignals() {
  std::vector<int> caught = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  caught.push_back(SIGSTKFLT);
#endif
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) caught.push_back(signo);
  return caught;
}

}  // namespace

void CloseWindowsOnSignals() {
  if (signalPipe[0] >= 0) return;
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    qWarning("kv27: cannot watch for stop signals; they will end the program at once");
    return;
  }
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    static int received = 0;
    unsigned char signo = 0;
    while (::read(signalPipe[0], &signo, 1) == 1) {
      if (!IsStopRequest(signo)) {
        // Any other signal ends the program as it would have, once every
        // window has closed (and with it the port).
        QApplication::closeAllWindows();
        ::signal(signo, SIG_DFL);
        ::raise(signo);
        continue;
      }
      if (++received == 1) {
        QApplication::closeAllWindows();
        // A handler that was waiting in a message box when the signal came
        // (the start-up's "no ports" notice) goes on once the box is closed
        // and may show a window after all; back in the main loop, the
        // program ends whatever is still open.
        QTimer::singleShot(0, qApp, [] {
          QApplication::closeAllWindows();
          QCoreApplication::quit();
        });
      } else {
        QCoreApplication::exit(128 + signo);
      }
    }
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signo : CaughtSignals()) {
    // A signal handed down as ignored (nohup, a background job of a shell)
    // stays ignored, as the one who started the program asked.
    struct sigaction inherited {};
    if (::sigaction(signo, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    ::sigaction(signo, &action, nullptr);
  }
}

}  // namespace kv27
