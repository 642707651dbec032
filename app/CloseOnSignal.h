#pragma once

namespace kv27 {

// Ends the program the orderly way when it is asked to stop from outside:
// every window is closed, as if the operator had closed it, so the main
// window closes its port and restores the line settings before the program
// ends.
// On Linux (CloseOnSignalPosix.cpp) the requests are SIGINT, SIGTERM and
// SIGHUP. A second such signal while windows are still open ends the event
// loop with 128 + the signal number. The other signals from outside that
// end a program by default (SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the
// real-time ones, ...) close every window and then end the program by that
// signal. A signal that was ignored when the program started (under nohup,
// SIGHUP) stays ignored.
// On Windows (CloseOnSignalWin.cpp) the request is the end of the session
// (logoff, shutdown): the windows are closed before the system is told that
// the program may end.
//
// Call once, after the QApplication exists.
void CloseWindowsOnSignals();

}  // namespace kv27
