#pragma once
// Splits the bytes a module receives into request frames. A frame of a
// function whose request length the module knows (03, 04, 06: 8 bytes) ends
// with its last byte; any other frame ends when the line has been silent for
// the frame gap after its last byte. A gap also ends a frame of known length
// that stopped short (the fragment is handed out and fails its CRC check).
//
// Times are milliseconds on the caller's time line, as real numbers, each the
// moment a byte has been received completely.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "codec/ByteFrame.h"

namespace kv27 {

// The request length of `function` in bytes, CRC included; no value when the
// module does not know it (the frame then ends by silence).
std::optional<size_t> RequestLength(uint8_t function);

class RtuFramer {
 public:
  struct Frame {
    ByteFrame bytes;
    double endMs;  // when the module knew the frame was complete
  };

  // `charMs`: one character time; `gapMs`: the silence that ends a frame.
  RtuFramer(double charMs, double gapMs);
  void SetTiming(double charMs, double gapMs);

  // One byte received at `atMs`. Returns the frames this completes: the frame
  // in progress when the silence before this byte ended it, and the frame
  // this byte completes by its length.
  std::vector<Frame> Push(uint8_t byte, double atMs);
  // The frame in progress, when its silence has run out by `nowMs`.
  std::optional<Frame> Expire(double nowMs);
  // When the frame in progress ends by silence, if one is in progress.
  std::optional<double> Deadline() const;
  // True when a frame is in progress whose function the module does not
  // know, so that only silence can end it.
  bool WaitingForSilence() const;
  // Drops the frame in progress (garbage on the line).
  void Reset() { bytes_.clear(); }
  // The bytes of the frame in progress.
  size_t Pending() const { return bytes_.size(); }

 private:
  double charMs_;
  double gapMs_;
  ByteFrame bytes_;
  double lastMs_ = 0;
};

}  // namespace kv27
