#pragma once
// The character format and rate a module runs its line at, and the timing
// that follows from it.
#include <cstdint>
#include <optional>

struct ModuleLine {
  int32_t rate = 9600;  // bit/s, one of kv27::kModuleRates
  int stopCode = 0;     // 0 "1.0", 1 "1.5", 2 "2.0" stop bits
  int parityCode = 0;   // 0 none, 1 odd, 2 even

  bool operator==(const ModuleLine&) const = default;
};

// True when every field is one the module can run (rate in kModuleRates,
// codes in range).
bool IsValid(const ModuleLine& line);

// Milliseconds one character takes on the line: 1 start bit, 8 data bits, the
// parity bit if any and the stop bits (1.5 counts as 1.5), divided by the rate.
double CharTimeMs(const ModuleLine& line);

// The silence that ends a frame: 3.5 character times, but at least 1.75 ms
// above 19200 bit/s (the usual fixed value there, since 3.5 characters get
// shorter than a receiver can time reliably).
double FrameGapMs(const ModuleLine& line);

// The rate code (index into kv27::kModuleRates) of `rate`, or no value.
std::optional<int> ModuleRateCode(int32_t rate);

// "N", "O" or "E" for a parity code, as in "9600 8N1" (logs and messages).
const char* ParityLetter(int parityCode);
