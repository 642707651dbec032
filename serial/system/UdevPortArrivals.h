#pragma once
// The serial ports' arrivals on Linux: a udev monitor of the tty devices,
// its socket watched on the event loop by a socket notifier (no thread).
// It listens to udev's own events, sent once udev has made the device node
// and set its owner and mode, so a port told as arrived can be opened.
//
// udev runs where its control socket is; without it (a container) nothing
// would ever come, and the arrivals do not watch.
#include <optional>
#include <string>
#include <string_view>

#include "serial/PortArrivals.h"

struct udev;
struct udev_monitor;
class QSocketNotifier;

namespace kv27 {

// Where udev's control socket is while udev runs.
inline constexpr const char* kUdevControl = "/run/udev/control";

// What a udev event of a tty device tells: an arrival ("add") or a removal
// ("remove") of the device node `devnode`; nothing for the other actions
// and for a device without a node.
std::optional<PortChange> UdevPortChange(std::string_view action, const char* devnode);

class UdevPortArrivals : public PortArrivals {
 public:
  // Watches when `control` exists (udev runs) and udev's monitor could be
  // set up.
  explicit UdevPortArrivals(const std::string& control = kUdevControl, QObject* parent = nullptr);
  ~UdevPortArrivals() override;
  UdevPortArrivals(const UdevPortArrivals&) = delete;
  UdevPortArrivals& operator=(const UdevPortArrivals&) = delete;

  bool Watching() const override { return notifier_ != nullptr; }

 private:
  // Takes every event waiting on the monitor's socket.
  void Receive();
  void Release();

  struct udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kv27
