// The serial ports' arrivals on Windows: the system broadcasts a COM port's
// arrival and removal (WM_DEVICECHANGE with a port's broadcast) to every
// top-level window; a native event filter takes them from the program's
// windows. The broadcast waits for each window's answer, so the change is
// told afterwards from the event loop, and once however many of the
// program's windows had it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first.
#include <dbt.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <algorithm>
#include <vector>

#include "serial/system/SystemPortArrivals.h"

namespace kv27 {

namespace {

std::string Utf8(const wchar_t* text) { return QString::fromWCharArray(text).toStdString(); }

class WinPortArrivals : public PortArrivals, public QAbstractNativeEventFilter {
 public:
  WinPortArrivals() { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~WinPortArrivals() override {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }

  bool Watching() const override { return true; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
    (void)result;
    if (eventType != "windows_generic_MSG") return false;
    const auto* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_DEVICECHANGE) return false;
    if (msg->wParam != DBT_DEVICEARRIVAL && msg->wParam != DBT_DEVICEREMOVECOMPLETE) return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(msg->lParam);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_PORT) return false;
    const auto* port = reinterpret_cast<const DEV_BROADCAST_PORT_W*>(header);
    const PortChange change{
        msg->wParam == DBT_DEVICEARRIVAL ? PortChange::Kind::kArrived : PortChange::Kind::kRemoved,
        Utf8(port->dbcp_name)};
    const bool known = std::any_of(pending_.begin(), pending_.end(), [&](const PortChange& c) {
      return c.kind == change.kind && c.device == change.device;
    });
    if (!known) pending_.push_back(change);
    if (!posted_) {
      posted_ = true;
      QMetaObject::invokeMethod(
          this, [this] { Tell(); }, Qt::QueuedConnection);
    }
    // The other windows and Qt have their say too.
    return false;
  }

 private:
  void Tell() {
    posted_ = false;
    const std::vector<PortChange> changes = std::move(pending_);
    pending_.clear();
    for (const PortChange& change : changes) emit Changed(change);
  }

  std::vector<PortChange> pending_;
  bool posted_ = false;
};

}  // namespace

std::unique_ptr<PortArrivals> SystemPortArrivals() { return std::make_unique<WinPortArrivals>(); }

}  // namespace kv27
