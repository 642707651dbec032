#pragma once
// The termios speed constants of the rates in kv27::Rates(), for the serial
// library and for the simulated module's pseudo-terminal.
#include <termios.h>

#include <cstdint>
#include <optional>

namespace kv27 {

// The termios constant of `bitRate` (B9600 for 9600), or no value when
// termios has none for it (7200, 43000, 56000) or the rate is not in
// kv27::Rates().
std::optional<speed_t> TermiosSpeedOf(int32_t bitRate);
// The rate in bit/s of a termios speed constant, or -1 when no rate of
// kv27::Rates() has that constant.
int32_t RateOfTermiosSpeed(speed_t speed);

}  // namespace kv27
