#pragma once
// Start-up of the tool: the splash window first, which later shows the main
// window. The program runs as long as one of its windows is open and ends when
// the last one closes.
#include "app/frmSplash.h"

namespace kv27 {

// Whether the splash timer may run. Set by Main, cleared when the splash shows
// the main window; every activation of the splash re-applies it to the timer.
extern bool SplashTimerOn;

// Sets SplashTimerOn and shows the splash window (not modal), then returns.
// The splash deletes itself when it closes; the returned pointer is for the
// caller to watch, not to own. `createMainWindow` is called once, at the
// splash's 15th tick, and must return a new top-level window.
frmSplash* Main(Runtime& runtime, frmSplash::MainWindowFactory createMainWindow,
                frmSplash::LinkOpener openLink);

}  // namespace kv27
