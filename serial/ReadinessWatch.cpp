/*
 * Keeps one read notifier per COM number and passes its signal to activated_ or, without that,
 * straight to the port's callback. Remove parks a notifier in retired_ until the event loop
 * deletes it. Clear, which the destructor also runs, deletes them all at once, since their
 * handlers capture this object.
 */
#include "serial/ReadinessWatch.h"

namespace kv27 {

ReadinessWatch::ReadinessWatch(std::function<void(int port)> activated)
    : activated_(std::move(activated)) {}

ReadinessWatch::~ReadinessWatch() { Clear(); }

void ReadinessWatch::Set(int port, int fd, std::function<void()> onReadable) {
  Watch& w = watches_[port];
  w.callback = std::move(onReadable);
  // An existing notifier stays on its first descriptor and `fd` is ignored, so a port reopened on
  // another descriptor needs Remove first.
  if (!w.notifier) {
    w.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(w.notifier.get(), &QSocketNotifier::activated, w.notifier.get(), [this, port] {
      if (activated_) {
        activated_(port);
      } else {
        Call(port);
      }
    });
  }
  w.notifier->setEnabled(bool(w.callback));
}

void ReadinessWatch::Remove(int port) {
  auto it = watches_.find(port);
  if (it == watches_.end()) return;
  // Released before the erase, which would otherwise delete a notifier that may still be emitting.
  QSocketNotifier* n = it->second.notifier.release();
  watches_.erase(it);
  if (!n) return;
  n->setEnabled(false);
  n->deleteLater();
  // Entries whose notifier is already deleted read as null; dropping them keeps the list from
  // growing.
  std::erase_if(retired_, [](const QPointer<QSocketNotifier>& r) { return r.isNull(); });
  retired_.emplace_back(n);
}

bool ReadinessWatch::Watching(int port) const {
  const auto it = watches_.find(port);
  return it != watches_.end() && bool(it->second.callback);
}

bool ReadinessWatch::Call(int port) {
  const auto it = watches_.find(port);
  if (it == watches_.end() || !it->second.callback) return false;
  const auto callback = it->second.callback;
  callback();
  return true;
}

void ReadinessWatch::Clear() {
  watches_.clear();
  for (const QPointer<QSocketNotifier>& n : retired_) delete n.data();
  retired_.clear();
}

}  // namespace kv27
