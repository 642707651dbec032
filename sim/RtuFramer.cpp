/*
 * Cuts a stream of timed bytes into frames, by length where the function code gives one and by
 * silence for the rest. Push notices a silence only when the next byte comes, so the caller also
 * has to wake at Deadline and call Expire for a frame that nothing follows.
 */
#include "sim/RtuFramer.h"

#include "device/RegisterMap.h"

namespace kv27 {

std::optional<size_t> RequestLength(uint8_t function) {
  switch (function) {
    case kv27::kReadHolding:
    case kv27::kReadInput:
    case kv27::kWriteSingle:
      return 8;  // address, function, register (2), count or value (2), CRC (2)
    default: return std::nullopt;
  }
}

RtuFramer::RtuFramer(double charMs, double gapMs) : charMs_(charMs), gapMs_(gapMs) {}

void RtuFramer::SetTiming(double charMs, double gapMs) {
  charMs_ = charMs;
  gapMs_ = gapMs;
}

std::vector<RtuFramer::Frame> RtuFramer::Push(uint8_t byte, double atMs) {
  std::vector<Frame> done;
  // The silence before a byte runs from the end of the previous byte to the
  // start of this one.
  if (!bytes_.empty() && atMs - charMs_ - lastMs_ >= gapMs_) {
    // With a character time of 1 and a gap of 3.5, bytes at 10 and 14.5 leave 14.5 - 1 - 10 = 3.5
    // of silence: the old frame ends at 13.5 and the new byte starts another.
    done.push_back({std::move(bytes_), lastMs_ + gapMs_});
    bytes_.clear();
  }
  bytes_.push_back(byte);
  lastMs_ = atMs;
  if (bytes_.size() >= 2) {
    const auto length = RequestLength(bytes_[1]);
    if (length && bytes_.size() == *length) {
      done.push_back({std::move(bytes_), atMs});
      bytes_.clear();
    }
  }
  return done;
}

std::optional<RtuFramer::Frame> RtuFramer::Expire(double nowMs) {
  if (bytes_.empty() || nowMs < lastMs_ + gapMs_) return std::nullopt;
  Frame f{std::move(bytes_), lastMs_ + gapMs_};
  bytes_.clear();
  return f;
}

std::optional<double> RtuFramer::Deadline() const {
  if (bytes_.empty()) return std::nullopt;
  return lastMs_ + gapMs_;
}

bool RtuFramer::WaitingForSilence() const {
  return bytes_.size() >= 2 && !RequestLength(bytes_[1]);
}

}  // namespace kv27
