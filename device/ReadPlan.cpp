/*
 * Turns a list of wanted registers into read requests by sorting it and growing blocks over it in
 * one pass, with the register map deciding how far a block may reach. Blocks carry indices into
 * the caller's list, not the registers themselves, so splitting a block needs the same, unchanged
 * list that planned it.
 */
#include "device/ReadPlan.h"

#include <algorithm>

namespace kv27 {

bool ModuleHasRegister(Function function, uint16_t reg, std::span<const RegisterRun> map) {
  if (function != Function::kReadHolding && function != Function::kReadInput) return false;
  return std::any_of(map.begin(), map.end(), [&](const RegisterRun& r) {
    // A run without the input flag answers function 03 only; one with it answers 03 and 04.
    return (r.input || function == Function::kReadHolding) && reg >= r.first &&
           reg - r.first < r.count;
  });
}

std::optional<RegisterAccess> AccessOf(uint16_t reg, std::span<const RegisterRun> map) {
  for (const RegisterRun& r : map) {
    if (reg >= r.first && reg - r.first < r.count) return r.access;
  }
  return std::nullopt;
}

namespace {

// True when the module has every register after `last` up to `reg`.
bool Bridgeable(Function function, uint16_t last, uint16_t reg, std::span<const RegisterRun> map) {
  // The counter is 32 bits wide because a 16-bit one would wrap at reg 0xFFFF and never end.
  for (uint32_t r = uint32_t(last) + 1; r <= reg; ++r) {
    if (!ModuleHasRegister(function, uint16_t(r), map)) return false;
  }
  return true;
}

}  // namespace

std::vector<BlockRead> PlanReads(std::span<const RegisterRead> wanted,
                                 std::span<const RegisterRun> map) {
  std::vector<size_t> order(wanted.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (wanted[a].function != wanted[b].function) return wanted[a].function < wanted[b].function;
    return wanted[a].reg < wanted[b].reg;
  });
  // Left to right, each block as long as the map and the limit allow: no
  // plan covers the registers with fewer.
  std::vector<BlockRead> plan;
  uint16_t last = 0;
  for (const size_t i : order) {
    const RegisterRead& w = wanted[i];
    if (!plan.empty()) {
      BlockRead& b = plan.back();
      // Tested before the map, so a repeated register shares its request even when the map lacks
      // it.
      if (b.function == w.function && w.reg == last) {
        b.wanted.push_back(i);
        continue;
      }
      // Bridgeable starts after last, so last is checked here; a block begun on an unknown
      // register never grows. Wanting 4 and 6 gives count 3 if the map has 4 to 6.
      if (b.function == w.function && ModuleHasRegister(b.function, last, map) &&
          w.reg - b.first < kMaxReadCount && Bridgeable(w.function, last, w.reg, map)) {
        b.count = uint16_t(w.reg - b.first + 1);
        b.wanted.push_back(i);
        last = w.reg;
        continue;
      }
    }
    plan.push_back({w.function, w.reg, 1, {i}});
    last = w.reg;
  }
  // Indices were added in register order; the next sort needs the smallest at wanted[0].
  for (BlockRead& b : plan) std::sort(b.wanted.begin(), b.wanted.end());
  std::sort(plan.begin(), plan.end(),
            [](const BlockRead& a, const BlockRead& b) { return a.wanted[0] < b.wanted[0]; });
  return plan;
}

std::vector<BlockRead> SingleReads(const BlockRead& block, std::span<const RegisterRead> wanted) {
  std::vector<BlockRead> singles;
  for (const size_t i : block.wanted) {
    const RegisterRead& w = wanted[i];
    auto same = std::find_if(singles.begin(), singles.end(),
                             [&](const BlockRead& s) { return s.first == w.reg; });
    if (same != singles.end()) {
      same->wanted.push_back(i);
    } else {
      singles.push_back({block.function, w.reg, 1, {i}});
    }
  }
  return singles;
}

}  // namespace kv27
