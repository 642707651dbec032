#include "serial/posix/TermiosSpeed.h"

#include "device/LineSettings.h"

namespace kv27 {

std::optional<speed_t> TermiosSpeedOf(int32_t bitRate) {
  if (!kv27::FindRate(bitRate)) return std::nullopt;
  // glibc's cfsetspeed takes a rate in bit/s as well as a B constant, and
  // fails with EINVAL for a rate without a constant; the constant is then
  // read back. No rate of the table equals a constant's own value (those are
  // below 50 or above 4096 and not a rate), so the two cannot be confused.
  termios t{};
  if (cfsetspeed(&t, speed_t(bitRate)) != 0) return std::nullopt;
  return cfgetospeed(&t);
}

int32_t RateOfTermiosSpeed(speed_t speed) {
  for (const kv27::RateRow& row : kv27::Rates()) {
    if (TermiosSpeedOf(row.bitRate) == speed) return row.bitRate;
  }
  return -1;
}

}  // namespace kv27
