// The stop requests of Windows: a window program has no console and gets no
// signals. It is asked to end by the end of the session (logoff, shutdown,
// restart), as WM_QUERYENDSESSION and then WM_ENDSESSION to each top-level
// window; the process is ended once WM_ENDSESSION has been answered. A
// "close" from outside (taskkill without /F) is a WM_CLOSE, which the
// window takes as the operator's own close.
#include "app/CloseOnSignal.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>

namespace kv27 {

namespace {

class SessionEnd : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
    if (type != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_ENDSESSION || msg->wParam == FALSE || ended_) return false;
    // Every window is closed now, as the operator would close it, before
    // the message is answered: the main window closes its port and gives
    // the line back its settings. The message comes once per window; the
    // first one does it.
    ended_ = true;
    QApplication::closeAllWindows();
    (void)result;
    return false;
  }

 private:
  bool ended_ = false;
};

}  // namespace

void CloseWindowsOnSignals() {
  static SessionEnd* filter = nullptr;
  if (filter != nullptr) return;
  filter = new SessionEnd;
  qApp->installNativeEventFilter(filter);
}

}  // namespace kv27
