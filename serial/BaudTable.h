#pragma once
// The rates the serial library knows, each with its library code (sio_ioctl's
// `baud`): 50 ... 921600 bit/s, codes 0 ... 19, each one of kv27::Rates().
#include <cstdint>
#include <span>

namespace kv27 {

// The library's rates in code order: a rate's code is its index.
std::span<const int32_t> LibraryRates();

// The code of `rate` in bit/s, or -1 when the library lacks it (43000, 56000).
int32_t GetBaudCode(int32_t rate);

// The rate of a code, or -1 for an unknown code.
int32_t BaudRateOfCode(int code);

}  // namespace kv27
