#pragma once
// A tool's hold on the window's port: a ToolSession for as long as the tool
// works, and only then.
//
// The master calls back from its event loop, perhaps after the tool has
// stopped or its window has gone; so every callback the tool hands to the
// session's master or module client goes through Guard, which drops it once
// the work it was made in has ended. Ending cancels what the tool queued
// (ModbusMaster::CancelAll: a read, write or scan of the module client
// stops there) before the session goes.
#include <functional>
#include <memory>
#include <utility>

#include "runtime/Timer.h"
#include "ui/ToolHost.h"

namespace kv27 {

class ToolWork {
 public:
  explicit ToolWork(ToolHost& host) : host_(host) {}
  ~ToolWork() { End(); }
  ToolWork(const ToolWork&) = delete;
  ToolWork& operator=(const ToolWork&) = delete;

  ToolHost& host() { return host_; }

  // Takes a session of the host; false when it refused (it has told the
  // operator why). A work already going on is ended first.
  bool Begin();
  // Cancels what the tool queued and gives the port back now. Not from
  // within a callback of the master: use EndSoon there.
  void End();
  // For work that has ended by itself, found in a callback of the master
  // (which must not lose its master while it runs): gives the port back
  // from the event loop shortly after, cancelling nothing. Guarded
  // callbacks are dropped from now on.
  void EndSoon();
  bool Working() const { return session_ != nullptr; }
  // The session; only while Working().
  ToolSession& session() { return *session_; }

  // `f`, called only while the work it was made in goes on.
  template <class F>
  auto Guard(F f) {
    return [live = live_, f = std::move(f)](auto&&... args) {
      if (*live) f(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  ToolHost& host_;
  std::unique_ptr<ToolSession> session_;
  std::shared_ptr<bool> live_ = std::make_shared<bool>(false);
  std::unique_ptr<Timer> endTimer_;
};

// A tool started from the menu: true while the window has a port open;
// otherwise tells the operator so, under the tool's `title`, and false (the
// tool then offers nothing else).
bool RequireOpenPort(ToolHost& host, const QString& title);

}  // namespace kv27
