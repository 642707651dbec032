#pragma once
// The serial library's character-format mode bits (sio_ioctl's `mode`) and
// flow-control modes (sio_flowctrl's), and how the line settings of
// device/LineSettings.h are told in them. Every kind of line takes them from
// here.
#include <optional>

#include "device/LineSettings.h"

namespace kv27 {

// Mode bits: data bits | parity | stop bits.
inline constexpr int kSioData5 = 0, kSioData6 = 1, kSioData7 = 2, kSioData8 = 3;
inline constexpr int kSioDataMask = 0x03;
inline constexpr int kSioStop1 = 0, kSioStop2 = 4;
inline constexpr int kSioStopMask = 0x04;
inline constexpr int kSioParityNone = 0, kSioParityOdd = 8, kSioParityEven = 24;
inline constexpr int kSioParityMask = 0x38;
inline constexpr int kSioModeMask = kSioDataMask | kSioStopMask | kSioParityMask;

// The stop-bit bits of `s`, or none when a PC port cannot set it (1.5).
std::optional<int> SioStopBits(StopBits s);
// The parity bits of `p`.
int SioParityBits(Parity p);
StopBits StopBitsOfSioBits(int mode);             // from the mode's stop bit
std::optional<Parity> ParityOfSioBits(int mode);  // none for an unknown pattern
// True when `mode` has no bits outside kSioModeMask and a parity pattern of
// a Parity (the data bits and the stop bit take every value).
bool SioModeIsKnown(int mode);
// The mode bits for `f` (8 data bits), or none when a PC port cannot set its
// stop bits (1.5).
std::optional<int> SioMode(const LineFormat& f);

// sio_flowctrl modes.
inline constexpr int kSioFlowNone = 0, kSioFlowRtsCts = 3, kSioFlowXonXoff = 12;
// True when `mode` is none, RTS/CTS, XON/XOFF or both: RTS/CTS is both bits
// of 3, XON/XOFF both bits of 12; half of a pair means nothing.
inline constexpr bool SioFlowModeIsKnown(int mode) {
  const int hardware = mode & kSioFlowRtsCts;
  const int software = mode & kSioFlowXonXoff;
  return (mode & ~(kSioFlowRtsCts | kSioFlowXonXoff)) == 0 &&
         (hardware == 0 || hardware == kSioFlowRtsCts) &&
         (software == 0 || software == kSioFlowXonXoff);
}

}  // namespace kv27
