// Stop requests on Windows: the console's control events (Ctrl-C and
// Ctrl-Break, the console window closing, logoff, shutdown). The system
// runs the handler on a thread of its own; the handler only records the
// request and sets an event, which the event loop watches through a
// QWinEventNotifier, so that everything else runs on the program's thread.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QWinEventNotifier>
#include <atomic>
#include <csignal>

#include "ctl/StopSignals.h"

namespace kv27 {

namespace {

// How long the handler holds back the end that the system makes of the
// program after a close, logoff or shutdown event, so that the program
// releases its port and ends its output first. The system waits about
// 5 s for a handler before it ends the program anyway.
constexpr DWORD kReleaseWaitMs = 4500;

// The request as the program knows it from POSIX: Ctrl-C and Ctrl-Break
// interrupt (SIGINT); the console closing, logoff and shutdown ask the
// program to end (SIGTERM: Windows has no SIGHUP).
int SignalOfConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return SIGINT;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: return SIGTERM;
    default: return 0;
  }
}

// The handler's state: one per process, as the handler is.
std::atomic<int> requested{0};   // the signal of the request waiting, or 0
HANDLE requestEvent = nullptr;   // set while a request waits (manual reset)
HANDLE releasedEvent = nullptr;  // set once the program has let go of its port

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int signo = SignalOfConsoleEvent(event);
  if (signo == 0) return FALSE;  // the next handler's, or the system's
  requested.store(signo);
  SetEvent(requestEvent);
  // The system ends the program when the handler returns from these.
  if (signo == SIGTERM) WaitForSingleObject(releasedEvent, kReleaseWaitMs);
  return TRUE;
}

class WindowsStopSignals : public StopSignals {
 public:
  ~WindowsStopSignals() override {
    notifier_.reset();
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    SetEvent(releasedEvent);
  }
  int Descriptor() const override { return -1; }
  int Take() override {
    // Reset first: a request that comes after it sets the event again.
    ResetEvent(requestEvent);
    return requested.exchange(0);
  }
  void Watch(QObject* context, std::function<void()> asked) override {
    notifier_ = std::make_unique<QWinEventNotifier>(requestEvent);
    QObject::connect(notifier_.get(), &QWinEventNotifier::activated, context,
                     [asked = std::move(asked)] { asked(); });
  }

 private:
  std::unique_ptr<QWinEventNotifier> notifier_;
};

}  // namespace

// Every request of the console is one to stop.
bool IsStopRequest(int) { return true; }

std::unique_ptr<StopSignals> CatchStopSignals() {
  if (!requestEvent) requestEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!releasedEvent) releasedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!requestEvent || !releasedEvent) return nullptr;
  requested.store(0);
  ResetEvent(requestEvent);
  ResetEvent(releasedEvent);
  if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) return nullptr;
  return std::make_unique<WindowsStopSignals>();
}

void LetWritesFailWithTheirError() {
  // Nothing to do: on Windows a write to a reader that has gone, or past
  // what a file may hold, fails with its error and ends nothing.
}

}  // namespace kv27
