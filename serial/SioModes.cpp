/*
 * Translates stop bits and parity between the line settings and the bits of one mode word.
 */
#include "serial/SioModes.h"

namespace kv27 {

std::optional<int> SioStopBits(StopBits s) {
  switch (s) {
    case StopBits::kOne: return kSioStop1;
    case StopBits::kTwo: return kSioStop2;
    case StopBits::kOneAndHalf: break;
  }
  return std::nullopt;
}

int SioParityBits(Parity p) {
  switch (p) {
    case Parity::kOdd: return kSioParityOdd;
    case Parity::kEven: return kSioParityEven;
    case Parity::kNone: break;
  }
  return kSioParityNone;
}

StopBits StopBitsOfSioBits(int mode) {
  return (mode & kSioStopMask) == kSioStop2 ? StopBits::kTwo : StopBits::kOne;
}

// Compares the whole parity field, since even (24) contains odd's bit (8); a field of 16 matches
// no row and gives none.
std::optional<Parity> ParityOfSioBits(int mode) {
  for (const ParityRow& r : ParityRows()) {
    if (SioParityBits(r.value) == (mode & kSioParityMask)) return r.value;
  }
  return std::nullopt;
}

bool SioModeIsKnown(int mode) {
  return (mode & ~kSioModeMask) == 0 && ParityOfSioBits(mode).has_value();
}

// 8 data bits, even parity and two stop bits give 3 | 4 | 24 = 31.
std::optional<int> SioMode(const LineFormat& f) {
  const auto stop = SioStopBits(f.stopBits);
  if (!stop) return std::nullopt;
  return kSioData8 | *stop | SioParityBits(f.parity);
}

}  // namespace kv27
