#pragma once
// A whole virtual bench for tests: virtual time, the fake serial library on
// its clock, one module and its line on COM `comPort` (added to the library).
//
//   SimBench bench;                       // COM1, seed 1, turnaround 5 ms
//   cComm comm(bench.lib); ...            // the tool's side
//   bench.rt.Advance(500);
//   EXPECT_EQ(bench.line.Requests().size(), 1u);
//
// Members are declared in construction order; the line detaches before the
// library goes.
#include <cstdint>

#include "sim/Kv27Model.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/SimulatedLine.h"
#include "testing/VirtualRuntime.h"

namespace kv27 {

struct SimBench {
  explicit SimBench(int comPort = 1, uint32_t seed = 1, SimulatedLine::Options options = {})
      : model(seed), line(lib, comPort, model, options) {}

  VirtualRuntime rt;
  FakeSerialLibrary lib{static_cast<Runtime&>(rt)};  // with readiness, on virtual timers
  Kv27Model model;
  SimulatedLine line;
};

}  // namespace kv27
