/*
 * Plays a module on a fake port by turning each tool write into timed bytes, framing them, and
 * scheduling the reply bytes for delivery. OnToolWrite paces the request and feeds the framer;
 * Handle gets the slave's answer, applies scripted changes and faults, and delivers the rest. Both
 * work on one unwrapped millisecond time line, where toolFreeAt_ and moduleFreeAt_ keep bytes in
 * each direction from overlapping.
 */
#include "testing/SimulatedLine.h"

#include <utility>

#include <algorithm>
#include <cmath>

#include "codec/Crc16.h"
#include "serial/BaudTable.h"
#include "serial/SerialLibrary.h"

namespace kv27 {

SimulatedLine::SimulatedLine(FakeSerialLibrary& library, int comPort, Kv27Model& model)
    : SimulatedLine(library, comPort, model, Options{}) {}

SimulatedLine::SimulatedLine(FakeSerialLibrary& library, int comPort, Kv27Model& model,
                             Options options)
    : library_(library),
      comPort_(comPort),
      model_(model),
      options_(options),
      slave_(model),
      random_(options.faultSeed) {
  FakeSerialLibrary::PortState* port = library_.Port(comPort_);
  if (!port) port = &library_.AddPort(comPort_);
  port->peer = this;
}

SimulatedLine::~SimulatedLine() {
  FakeSerialLibrary::PortState* port = library_.Port(comPort_);
  if (port && port->peer == this) port->peer = nullptr;
}

void SimulatedLine::ClearLog() {
  requests_.clear();
  replies_.clear();
  unheard_.clear();
}

bool SimulatedLine::SettingsMatch() const {
  const FakeSerialLibrary::PortState* port = std::as_const(library_).Port(comPort_);
  if (!port) return false;
  const kv27::LineFormat& line = model_.ActiveLine();
  // A PC port cannot run 1.5 stop bits: two stand in for them.
  const kv27::StopBits stopBits =
      line.stopBits == kv27::StopBits::kOneAndHalf ? kv27::StopBits::kTwo : line.stopBits;
  return BaudRateOfCode(port->baudCode) == line.bitRate &&
         kv27::SioMode({line.bitRate, stopBits, line.parity}) == port->mode;
}

// Unsigned subtraction gives the step even across a wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
// Successive writes must be less than 2^32 ms apart.
double SimulatedLine::Unwrap(uint32_t tick) {
  if (!started_) {
    started_ = true;
    unwrapped_ = tick;
  } else {
    unwrapped_ += uint32_t(tick - lastTick_);
  }
  lastTick_ = tick;
  return double(unwrapped_);
}

void SimulatedLine::OnToolWrite(FakeSerialLibrary&, int port, const ByteFrame& bytes,
                                uint32_t tick) {
  if (port != comPort_) return;
  const double now = Unwrap(tick);
  if (!SettingsMatch()) {
    // Characters at another rate or format reach the module as noise.
    unheard_.push_back(bytes);
    framer_.Reset();
    return;
  }
  const kv27::LineFormat line = model_.ActiveLine();
  // Taken once per write, so a reply keeps the pace its request came in at even if handling that
  // request changes the model's active line.
  const double charMs = CharTimeMs(line);
  framer_.SetTiming(charMs, FrameGapMs(line));

  // A write made while earlier bytes are still leaving queues behind them.
  double sent = std::max(now, toolFreeAt_);
  for (uint8_t b : bytes) {
    sent += charMs;
    for (const auto& frame : framer_.Push(b, sent)) Handle(frame, charMs);
  }
  toolFreeAt_ = sent;
  if (framer_.WaitingForSilence()) {
    if (auto frame = framer_.Expire(*framer_.Deadline())) Handle(*frame, charMs);
  }
}

void SimulatedLine::Handle(const RtuFramer::Frame& frame, double charMs) {
  requests_.push_back(frame.bytes);
  // Going through a 64-bit integer lets the time wrap to a 32-bit tick; converting a too large
  // double directly would be undefined.
  auto reply = slave_.Answer(frame.bytes, uint32_t(uint64_t(std::llround(frame.endMs))));
  if (!reply) return;
  if (options_.changeReply && reply->size() > 2) {
    // The last two bytes are the CRC, removed before the callback and computed again after it.
    ByteFrame body(reply->begin(), reply->end() - 2);
    options_.changeReply(frame.bytes, body);
    reply = WithCRC(std::move(body));
  }
  // Logged before drops and faults, so Replies() also holds replies the tool never gets, and
  // garbled ones in their intact form.
  replies_.push_back(*reply);
  // This drop comes before the random draw, so it neither counts in faulted_ nor shifts the
  // sequence of later faults.
  if (options_.dropReplyTo && options_.dropReplyTo(frame.bytes)) return;
  double late = 0;
  if (options_.fault != ReplyFault::kNone && !reply->empty() &&
      std::uniform_real_distribution<double>(0, 1)(random_) < options_.faultProbability) {
    ++faulted_;
    switch (options_.fault) {
      case ReplyFault::kNone: break;
      case ReplyFault::kDrop: return;
      case ReplyFault::kGarble: {
        const size_t at = std::uniform_int_distribution<size_t>(0, reply->size() - 1)(random_);
        (*reply)[at] ^= uint8_t(1u << std::uniform_int_distribution<int>(0, 7)(random_));
        break;
      }
      case ReplyFault::kLate:
        late = std::uniform_int_distribution<uint32_t>(options_.lateMinMs,
                                                       options_.lateMaxMs)(random_);
        break;
    }
  }
  // A late reply also holds back the ones after it, through moduleFreeAt_.
  const double start = std::max(
      frame.endMs + options_.turnaroundMs + model_.faults().extraDelayMs + late, moduleFreeAt_);
  // With start at 113 and 1.04 ms a character, the first two bytes arrive at 114.04 and 115.08 and
  // are readable at 115 and 116.
  for (size_t i = 0; i < reply->size(); ++i) {
    const double arrived = start + double(i + 1) * charMs;
    // Readable from the first whole millisecond at or after its arrival; the
    // small margin keeps exact sums of fractions from rounding up a tick.
    const uint64_t at = uint64_t(std::ceil(arrived - 1e-6));
    library_.Deliver(comPort_, {(*reply)[i]}, uint32_t(at));
  }
  moduleFreeAt_ = start + double(reply->size()) * charMs;
}

}  // namespace kv27
