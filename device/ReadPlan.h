#pragma once
// Reads planned from the register map: the registers a command wants, as the
// fewest requests the module takes. Registers of one function that stand
// together in the map go in one request; a request never takes in a register
// the module lacks (it would refuse the whole read) and never asks for more
// than kMaxReadCount registers. A register between two wanted ones that the
// module has is read along, when that saves a request.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/ModuleSettings.h"
#include "device/RegisterMap.h"

namespace kv27 {

// One register to read, by the function that reads it (03 or 04).
struct RegisterRead {
  Function function = Function::kReadHolding;
  uint16_t reg = 0;
};

// True when the module has `reg` for `function`: the runs of `map`
// (kRegisterRuns unless another is given).
bool ModuleHasRegister(Function function, uint16_t reg,
                       std::span<const RegisterRun> map = kRegisterRuns);

// What a write (06) does to `reg`: its run's access in `map`; none for a
// register the module lacks.
std::optional<RegisterAccess> AccessOf(uint16_t reg,
                                       std::span<const RegisterRun> map = kRegisterRuns);

// One request of a plan: `count` registers from `first`, serving the wanted
// reads `wanted` (indices into the list given to PlanReads, in its order).
struct BlockRead {
  Function function = Function::kReadHolding;
  uint16_t first = 0;
  uint16_t count = 1;
  std::vector<size_t> wanted;
};

// The fewest requests that read every register of `wanted`, in the order of
// the first wanted read each serves. A register asked for twice is read
// once; one the map does not know is read alone (the module decides).
std::vector<BlockRead> PlanReads(std::span<const RegisterRead> wanted,
                                 std::span<const RegisterRun> map = kRegisterRuns);

// The wanted reads of `block` one request each, for a block the module
// refused: one refused register then does not hide the others.
std::vector<BlockRead> SingleReads(const BlockRead& block, std::span<const RegisterRead> wanted);

}  // namespace kv27
