#include "detect/StepTiming.h"

#include <algorithm>
#include <cmath>

#include "device/RegisterMap.h"

namespace kv27 {

namespace {

// Bits of one character of a step: start bit, 8 data bits, stop bit.
int BitsPerByte(int32_t rate) { return int(kv27::CharBits(ScanLine(rate))); }

}  // namespace

int LineTimeCeilMs(int bytes, int32_t rate) {
  const int64_t bitMs = int64_t(bytes) * BitsPerByte(rate) * 1000;
  return int((bitMs + rate - 1) / rate);
}

int FixedReplyTimeoutMs(int probeBytes, int32_t rate) {
  const int32_t bits = probeBytes * BitsPerByte(rate);
  // nearbyint rounds halves to even in the default rounding mode.
  const int ms = int(std::nearbyint(double(bits) / double(rate) * 4.5 * 1000.0));
  return std::max(ms, 100);
}

int ExpectedReplyBytes(const ByteFrame& probe) {
  const bool isRead =
      probe.size() >= 6 && (probe[1] == kv27::kReadHolding || probe[1] == kv27::kReadInput);
  if (!isRead) return int(probe.size());
  const int count = probe[4] * 256 + probe[5];
  return 5 + 2 * count;  // address, function, byte count, data, CRC
}

StepWaits WaitsForRate(StepTimingPolicy policy, int probeBytes, int replyBytes, int32_t rate) {
  const int fixed = FixedReplyTimeoutMs(probeBytes, rate);
  if (policy == StepTimingPolicy::kFixedTimeout) return {fixed, fixed};

  // Whole milliseconds, rounded up, in integer arithmetic so that a time
  // that is exact (9 bytes at 1200 bit/s: 75 ms) stays exact.
  const int beginMs = LineTimeCeilMs(probeBytes + 1, rate) + kTurnaroundAllowanceMs +
                      kPollPeriodMs + kReplyBeginMarginMs;
  const int endMs = std::max({fixed,
                              LineTimeCeilMs(probeBytes + replyBytes, rate) +
                                  kTurnaroundAllowanceMs + kFrameEndReportMs + kReplyEndMarginMs,
                              beginMs});
  return {beginMs, endMs};
}

}  // namespace kv27
