#pragma once
// Several modules on one line of the fake serial library, as on a real
// multidrop RS-485 bus: every module hears every write the tool makes on the
// port, and the one whose station address it names answers (address 0, which
// every KV27 answers, would make them all answer at once; a test that wants
// that collision gets it). Each module keeps its own simulated line (its
// framing, its pace, its log); their replies share the port.
//
// A module can be disconnected and connected again, as an operator pulls
// and plugs one: a disconnected module hears nothing and answers nothing
// (a reply already on its way still arrives, as its bytes left before).
#include <memory>
#include <vector>

#include "sim/Kv27Model.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/SimulatedLine.h"

namespace kv27 {

class SimulatedBus : public LinePeer {
 public:
  // The bus on COM `comPort` of `library` (added when the library lacks
  // it). The library and the port must outlive the bus; the bus detaches
  // itself when destroyed.
  SimulatedBus(FakeSerialLibrary& library, int comPort);
  ~SimulatedBus() override;
  SimulatedBus(const SimulatedBus&) = delete;
  SimulatedBus& operator=(const SimulatedBus&) = delete;

  // Puts `model` on the bus, connected; it must outlive the bus. Returns
  // its line. Modules are numbered in the order attached, from 0.
  SimulatedLine& Attach(Kv27Model& model,
                        SimulatedLine::Options options = SimulatedLine::Options{});
  SimulatedLine& Line(size_t index) { return *lines_.at(index).line; }
  size_t size() const { return lines_.size(); }

  // Module `index` leaves the line or comes back; it keeps its settings.
  void Disconnect(size_t index) { lines_.at(index).connected = false; }
  void Connect(size_t index) { lines_.at(index).connected = true; }
  bool Connected(size_t index) const { return lines_.at(index).connected; }

  void OnToolWrite(FakeSerialLibrary& library, int port, const ByteFrame& bytes,
                   uint32_t tick) override;

 private:
  FakeSerialLibrary& library_;
  int comPort_;
  struct Attached {
    std::unique_ptr<SimulatedLine> line;
    bool connected = true;
  };
  std::vector<Attached> lines_;
};

}  // namespace kv27
