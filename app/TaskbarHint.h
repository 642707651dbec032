#pragma once

class QWidget;

namespace kv27 {

// Keeping a window out of the desktop's taskbar and pager.

// On X11 (TaskbarHintPosix.cpp), marks `window` with the EWMH states
// _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER, which every EWMH
// taskbar honours whatever it makes of the window's type. Call before the
// window is first shown (window managers read the states when the window is
// mapped). On Windows (TaskbarHintWin.cpp), makes it a tool window without
// the application-window style, which the taskbar leaves out. Returns whether
// the hint was set; on other platforms (offscreen, Wayland) it does nothing
// and returns false.
bool KeepOutOfTaskbar(QWidget* window);

}  // namespace kv27
