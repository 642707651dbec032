#pragma once
// Port arrivals a test tells: the system's word on its serial ports, on
// cue. It watches unless told it does not (a system without that word).
#include <string>

#include "serial/PortArrivals.h"

namespace kv27 {

class FakePortArrivals : public PortArrivals {
 public:
  using PortArrivals::PortArrivals;

  bool Watching() const override { return watching_; }
  void SetWatching(bool watching) { watching_ = watching; }

  // The system says `device` came or went. Nothing is told while the
  // arrivals do not watch.
  void Arrive(const std::string& device) { Tell(PortChange::Kind::kArrived, device); }
  void Remove(const std::string& device) { Tell(PortChange::Kind::kRemoved, device); }

 private:
  void Tell(PortChange::Kind kind, const std::string& device) {
    if (watching_) emit Changed(PortChange{kind, device});
  }

  bool watching_ = true;
};

}  // namespace kv27
