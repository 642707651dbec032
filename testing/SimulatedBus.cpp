/*
 * Makes one port's single peer stand for several simulated lines by taking the peer's place and
 * passing each tool write, with its tick, to the connected lines in the order attached.
 */
#include "testing/SimulatedBus.h"

namespace kv27 {

SimulatedBus::SimulatedBus(FakeSerialLibrary& library, int comPort)
    : library_(library), comPort_(comPort) {
  FakeSerialLibrary::PortState* port = library_.Port(comPort_);
  if (!port) port = &library_.AddPort(comPort_);
  port->peer = this;
}

SimulatedBus::~SimulatedBus() {
  lines_.clear();
  // A line's destructor clears the peer only if it is that line, so the bus detaches itself here,
  // and leaves a peer set since then in place.
  FakeSerialLibrary::PortState* port = library_.Port(comPort_);
  if (port && port->peer == this) port->peer = nullptr;
}

SimulatedLine& SimulatedBus::Attach(Kv27Model& model, SimulatedLine::Options options) {
  lines_.push_back({std::make_unique<SimulatedLine>(library_, comPort_, model, options), true});
  // The line attached itself to the port; the bus hears for all of them.
  library_.Port(comPort_)->peer = this;
  return *lines_.back().line;
}

void SimulatedBus::OnToolWrite(FakeSerialLibrary& library, int port, const ByteFrame& bytes,
                               uint32_t tick) {
  for (const Attached& a : lines_) {
    if (a.connected) a.line->OnToolWrite(library, port, bytes, tick);
  }
}

}  // namespace kv27
