#pragma once
// The user's request to stop kv27ctl (Ctrl-C, a terminate request, a
// terminal that closes), delivered to the event loop instead of ending the
// program where it stands: watch then ends with its summary, and every way
// out releases the port. With it, the platform's say over a write that
// fails. One file per platform gives both, chosen by CMake
// (StopSignalsPosix.cpp: SIGINT, SIGTERM and SIGHUP through a signalfd;
// SIGPIPE and SIGXFSZ ignored. StopSignalsWin.cpp: the console's Ctrl-C
// and Ctrl-Break as SIGINT, its closing, logoff and shutdown as SIGTERM,
// through a console control handler; writes fail with their error as
// they are).
#include <QObject>
#include <functional>
#include <memory>

namespace kv27 {

class StopSignals {
 public:
  virtual ~StopSignals() = default;
  // A descriptor that is readable while a stop request waits to be taken,
  // for a write that waits for room to give way (OutputWrite.h); -1 when
  // the platform has none.
  virtual int Descriptor() const = 0;
  // The stop request waiting, taken: the number of the signal that asked
  // (SIGINT, SIGTERM, SIGHUP, or another, see IsStopRequest); 0 when none
  // waits.
  virtual int Take() = 0;
  // Calls `asked` on `context`'s event loop whenever a request waits (it
  // is to Take() it). Needs the QCoreApplication.
  virtual void Watch(QObject* context, std::function<void()> asked) = 0;
};

// True for a stop request (watch ends with its summary); false for another
// signal that ends the program by default (SIGQUIT, SIGUSR1, ...): the
// ports are let go and the program then ends by it as it would have.
bool IsStopRequest(int signo);

// Takes the stop requests of this platform from their default ends, and on
// POSIX the other signals from outside that end the program by default. Call
// before any thread starts (every thread then leaves them to it). Null when
// they cannot be taken: then they end the program as they always do.
std::unique_ptr<StopSignals> CatchStopSignals();

// A write to a reader that has gone, or past the size limit of a file,
// fails with its error (EPIPE, EFBIG) instead of ending the program, so
// that the port is released before the program ends as it would have.
void LetWritesFailWithTheirError();

}  // namespace kv27
