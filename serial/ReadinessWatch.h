#pragma once
// The readiness of open ports by their descriptors, as
// SerialLibrary::WatchReadable promises it: one watcher per COM number, and a
// socket notifier on its descriptor that calls the watcher on the window
// thread while bytes wait (level-triggered). The kinds of line whose ports
// are descriptors (posix/ and network/) keep one each.
#include <QPointer>
#include <QSocketNotifier>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kv27 {

class ReadinessWatch {
 public:
  // `activated` is called with the COM number when a descriptor is ready;
  // without it the port's watcher is called (Call).
  explicit ReadinessWatch(std::function<void(int port)> activated = {});
  ~ReadinessWatch();
  ReadinessWatch(const ReadinessWatch&) = delete;
  ReadinessWatch& operator=(const ReadinessWatch&) = delete;

  // Sets the watcher of COM `port`, open on `fd`; an empty function keeps
  // the port's notifier but calls nothing until a watcher is set again.
  void Set(int port, int fd, std::function<void()> onReadable);
  // Removes the watcher of `port`, before its descriptor is closed. The
  // port may be closed from inside the notifier's own signal: the notifier
  // goes once that has returned.
  void Remove(int port);
  // True while `port` has a watcher set.
  bool Watching(int port) const;
  // Calls the watcher of `port`; false when it has none. The watcher is
  // called through a copy: it may replace or remove itself, or close the
  // port.
  bool Call(int port);
  // Deletes every notifier now, those still to go included.
  void Clear();

 private:
  struct Watch {
    std::unique_ptr<QSocketNotifier> notifier;  // enabled while a watcher is set
    std::function<void()> callback;
  };
  std::function<void(int)> activated_;
  std::map<int, Watch> watches_;
  std::vector<QPointer<QSocketNotifier>> retired_;  // released with deleteLater
};

}  // namespace kv27
