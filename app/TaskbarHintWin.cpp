#include "app/TaskbarHint.h"

#include <windows.h>

#include <QGuiApplication>
#include <QWidget>

namespace kv27 {

bool KeepOutOfTaskbar(QWidget* window) {
  if (QGuiApplication::platformName() != QLatin1String("windows")) return false;
  const auto hwnd = reinterpret_cast<HWND>(window->winId());
  if (hwnd == nullptr) return false;
  // The taskbar shows a window with WS_EX_APPWINDOW, or any unowned window
  // that is not a tool window. Qt gives a Qt::Tool window WS_EX_TOOLWINDOW
  // already; this holds whatever flags the window has.
  const LONG_PTR styles = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, (styles | WS_EX_TOOLWINDOW) & ~LONG_PTR(WS_EX_APPWINDOW));
  return (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
}

}  // namespace kv27
