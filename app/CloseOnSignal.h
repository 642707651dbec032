#pragma once

namespace kv27 {

// Ends the program the orderly way when it is asked to stop from outside
// (SIGINT, SIGTERM, SIGHUP): every window is closed, as if the operator had
// closed it, so the main window closes its port and restores the line
// settings before the program ends. A second such signal while windows are
// still open ends the event loop with 128 + the signal number. A signal that
// was ignored when the program started (under nohup, SIGHUP) stays ignored.
//
// Call once, after the QApplication exists.
void CloseWindowsOnSignals();

}  // namespace kv27
