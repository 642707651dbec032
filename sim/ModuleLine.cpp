/*
 * Works out the character time, frame gap and rate code that follow from a line's settings.
 */
#include "sim/ModuleLine.h"

#include <algorithm>

#include "device/RegisterMap.h"

bool IsValid(const ModuleLine& line) {
  return ModuleRateCode(line.rate).has_value() && line.stopCode >= 0 &&
         line.stopCode < kv27::kStopBitCodeCount && line.parityCode >= 0 &&
         line.parityCode < kv27::kParityCodeCount;
}

double CharTimeMs(const ModuleLine& line) {
  static constexpr double kStopBits[kv27::kStopBitCodeCount] = {1.0, 1.5, 2.0};
  // At 8N1 this gives 10 bits, so 9600 bit/s takes 1.042 ms a character. The clamp keeps an
  // unchecked stopCode inside the table.
  const double bits = 1 + 8 + (line.parityCode != 0 ? 1 : 0) +
                      kStopBits[std::clamp(line.stopCode, 0, kv27::kStopBitCodeCount - 1)];
  return bits * 1000.0 / double(line.rate);
}

double FrameGapMs(const ModuleLine& line) {
  const double gap = 3.5 * CharTimeMs(line);
  // At 9600 8N1 the gap is 3.65 ms; at 38400 8N1, 0.91 ms is raised to 1.75.
  return line.rate > 19200 ? std::max(gap, 1.75) : gap;
}

std::optional<int> ModuleRateCode(int32_t rate) {
  const auto& rates = kv27::kModuleRates;
  const auto it = std::find(rates.begin(), rates.end(), rate);
  if (it == rates.end()) return std::nullopt;
  return int(it - rates.begin());
}

const char* ParityLetter(int parityCode) {
  switch (parityCode) {
    case 1: return "O";
    case 2: return "E";
    default: return "N";
  }
}
