/*
 * Maps a serial library result to its operator-facing reason by searching a small constant table.
 */
#include "serial/PortFailure.h"

#include <array>
#include <utility>

#include "serial/SerialLibrary.h"

namespace kv27 {

namespace {

// The size must match the entries: a larger one would add pairs of 0 and kAbsent, giving result 0
// a reason.
constexpr std::array<std::pair<int, PortFailure>, 11> kReasons = {{
    {kSioNoDevice, PortFailure::kAbsent},
    {kSioBadPort, PortFailure::kAbsent},
    {kSioInUse, PortFailure::kInUse},
    {kSioNoPermission, PortFailure::kNoPermission},
    {kSioBadParam, PortFailure::kFormatRefused},
    {kSioNotSerial, PortFailure::kNotSerial},
    {kSioDeviceGone, PortFailure::kDisconnected},
    {kSioSystemError, PortFailure::kSystemError},
    {kSioRefused, PortFailure::kRefused},
    {kSioTimedOut, PortFailure::kTimedOut},
    {kSioUnreachable, PortFailure::kUnreachable},
}};

}  // namespace

// Call it for failures only: kSioOk has no entry and would come back as kSystemError.
PortFailure PortFailureOf(int sioResult) {
  for (const auto& [result, reason] : kReasons) {
    if (result == sioResult) return reason;
  }
  // A result the library may add later is still told, with its code.
  return PortFailure::kSystemError;
}

}  // namespace kv27
