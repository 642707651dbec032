/*
 * Maps each direction mode to its name and back; the lookup by name compares against the forward
 * switch, so the two directions share one spelling.
 */
#include "serial/Rs485.h"

namespace kv27 {

std::string_view Rs485ModeName(Rs485Mode mode) {
  switch (mode) {
    case Rs485Mode::kOff: return "off";
    case Rs485Mode::kKernel: return "kernel";
    case Rs485Mode::kRtsOnSend: return "rts-on-send";
    case Rs485Mode::kRtsAfterSend: return "rts-after-send";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

std::optional<Rs485Mode> Rs485ModeOfName(std::string_view name) {
  for (const Rs485Mode mode : kRs485Modes) {
    if (Rs485ModeName(mode) == name) return mode;
  }
  return std::nullopt;
}

}  // namespace kv27
