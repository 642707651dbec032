/*
 * Turns udev's tty events into Changed signals on the event loop. The constructor builds a chain
 * of context, monitor and socket notifier; the notifier's activation runs Receive, which drains
 * the socket and passes each event through UdevPortChange. If a step fails, notifier_ stays null,
 * and Watching() reports just that.
 */
#include <libudev.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "serial/system/SystemPortArrivals.h"
#include "serial/system/UdevPortArrivals.h"

namespace kv27 {

std::optional<PortChange> UdevPortChange(std::string_view action, const char* devnode) {
  if (!devnode || !*devnode) return std::nullopt;
  if (action == "add") return PortChange{PortChange::Kind::kArrived, devnode};
  if (action == "remove") return PortChange{PortChange::Kind::kRemoved, devnode};
  return std::nullopt;
}

UdevPortArrivals::UdevPortArrivals(const std::string& control, QObject* parent)
    : PortArrivals(parent) {
  if (::access(control.c_str(), F_OK) != 0) return;
  udev_ = udev_new();
  if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  // A failed udev_new also ends here, since monitor_ then keeps its initial null. The filter goes
  // in before receiving is enabled, so no event of another subsystem gets queued first.
  if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    Release();
    return;
  }
  const int fd = udev_monitor_get_fd(monitor_);
  if (fd < 0) {
    Release();
    return;
  }
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &UdevPortArrivals::Receive);
}

UdevPortArrivals::~UdevPortArrivals() { Release(); }

// Each pointer is nulled after its release, so the destructor may run this again after a failed
// set-up.
void UdevPortArrivals::Release() {
  // The notifier goes before the socket it watches.
  delete notifier_;
  notifier_ = nullptr;
  if (monitor_) udev_monitor_unref(monitor_);
  monitor_ = nullptr;
  if (udev_) udev_unref(udev_);
  udev_ = nullptr;
}

void UdevPortArrivals::Receive() {
  // The socket does not block: the loop ends when nothing more waits.
  while (monitor_) {
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (!device) return;
    const char* action = udev_device_get_action(device);
    // The node's name belongs to the device, so it is read before the unref.
    const auto change = UdevPortChange(action ? action : "", udev_device_get_devnode(device));
    udev_device_unref(device);
    if (change) emit Changed(*change);
  }
}

std::unique_ptr<PortArrivals> SystemPortArrivals() { return std::make_unique<UdevPortArrivals>(); }

}  // namespace kv27
