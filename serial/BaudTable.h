#pragma once
// The rates the serial library knows, each with its library code (sio_ioctl's
// `baud`): the rows of kv27::Rates() that a PC port can run.
#include <cstdint>

namespace kv27 {

// The code of `rate` in bit/s, or -1 when the library lacks it (43000, 56000).
int32_t GetBaudCode(int32_t rate);

// The rate of a code, or -1 for an unknown code.
int32_t BaudRateOfCode(int code);

}  // namespace kv27
