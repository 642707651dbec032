#pragma once
// How long one detection step waits for the module, per line rate.
//
// A step sends the probe and then waits for three things in turn: the probe
// to leave the line, the module to turn around and its reply to arrive, and
// cComm to report the end of that reply (it does so at a poll more than 100 ms
// after the last poll that brought bytes: up to 200 ms after the last byte).
// Every byte is 10 bits on the line (8 data bits, no parity, one stop bit: the
// scan always opens the port that way, ScanLine).
#include <cstdint>

#include "codec/ByteFrame.h"
#include "comm/cComm.h"
#include "device/LineSettings.h"

namespace kv27 {

// The character format of every step, at the step's rate.
inline constexpr kv27::LineFormat ScanLine(int32_t rate) {
  return kv27::LineFormat{rate, kv27::StopBits::kOne, kv27::Parity::kNone};
}

// cComm's poll period, and the time from a reply's last byte to its OnComm
// at worst: one poll to collect the byte, then the first poll more than
// cComm::kFrameGapMs later (three polls of 50 ms: 200 ms).
inline constexpr int kPollPeriodMs = cComm::kPollIntervalMs;
inline constexpr int kFrameEndReportMs =
    kPollPeriodMs + (cComm::kFrameGapMs / kPollPeriodMs + 1) * kPollPeriodMs;
// Room for timers that fire late on a busy machine.
inline constexpr int kReplyBeginMarginMs = 30;
inline constexpr int kReplyEndMarginMs = 50;

// How a step's waits are chosen.
enum class StepTimingPolicy {
  // The waits below, tied to the probe and its reply (the default).
  kTiedToProbe,
  // One fixed reply timeout per step, whatever the reply's length; kept to
  // compare figures (bench). A frame still belongs only to its own step.
  kFixedTimeout,
};

struct StepWaits {
  // Milliseconds after the probe was sent: if nothing has arrived by then no
  // reply is coming and the step ends.
  int replyBeginMs;
  // Milliseconds after the probe was sent: a reply that has begun but whose
  // end cComm has not reported by then is dropped and the step ends.
  int stepEndMs;
};

// Milliseconds that `bytes` bytes take on the line at `rate` bit/s in the
// scan's format (kv27::LineTimeMs of ScanLine(rate)), rounded up to whole
// milliseconds.
int LineTimeCeilMs(int bytes, int32_t rate);

// The fixed reply timeout: (probeBytes * 10) / rate * 4.5 * 1000 ms, rounded
// to the nearest integer with halves to even, at least 100 ms. 1200 ms for
// the 8-byte probe at 300 bit/s, 100 ms from 4800 bit/s up.
int FixedReplyTimeoutMs(int probeBytes, int32_t rate);

// Length in bytes of a regular reply to `probe`: 5 + 2 * count for a read of
// holding or input registers (15 for a read of five), the probe's own length
// for anything else (a write is echoed).
int ExpectedReplyBytes(const ByteFrame& probe);

// The waits of one step at `rate` (> 0):
//   replyBeginMs = ceil(line(probe + 1 byte)) + turnaround 100 + poll 50 + 30
//   stepEndMs    = max(fixed timeout,
//                      ceil(line(probe + reply)) + turnaround 100 + 200 + 50)
// With kFixedTimeout both are the fixed timeout.
StepWaits WaitsForRate(StepTimingPolicy policy, int probeBytes, int replyBytes, int32_t rate);

}  // namespace kv27
