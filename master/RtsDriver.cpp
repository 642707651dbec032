/*
 * Moves RTS between its idle and sending levels as a state machine on one timer. A frame leads
 * from kIdle through kRaised, kSending and, with a delay after, kAfter back to kIdle. The caller
 * waits the ticks Raise returns, writes, then calls Written, or Drop if nothing was written.
 */
#include "master/RtsDriver.h"

#include <algorithm>
#include <cmath>

namespace kv27 {

RtsDriver::RtsDriver(SerialLibrary& library, Runtime& runtime, int port, QObject* parent)
    : QObject(parent), library_(library), runtime_(runtime), port_(port) {
  timer_ = runtime_.CreateTimer(this);
  connect(timer_.get(), &Timer::Tick, this, &RtsDriver::OnTimer);
}

RtsDriver::~RtsDriver() {
  timer_->Stop();
  if (Active() && state_ != State::kIdle) Lower();
}

uint32_t RtsDriver::Now() const { return runtime_.clock().GetTickCount(); }

void RtsDriver::Set(const Rs485Settings& settings) {
  // Lowered under the old settings first, since the new mode may not drive RTS at all.
  if (Active() && state_ != State::kIdle) Lower();
  settings_ = settings;
  timer_->Stop();
  state_ = State::kIdle;
  if (Active()) library_.sio_RTS(port_, settings_.IdleLevel());
}

int RtsDriver::Raise() {
  if (!Active()) return 0;
  if (state_ == State::kIdle) {
    library_.sio_RTS(port_, settings_.SendingLevel());
    raisedTick_ = Now();
  }
  // A frame that follows before the last one's RTS dropped finds it up
  // already, up for at least as long as since that one was raised.
  timer_->Stop();
  state_ = State::kRaised;
  if (settings_.delayBeforeMs <= 0) return 0;
  // The unsigned difference stays right when the tick count wraps. With a delay of 5 ms and RTS up
  // for 2 ticks, 5 + 1 - 2 = 4 ticks remain.
  const int up = int(std::min<uint32_t>(Now() - raisedTick_, 1u << 20));
  return std::max(settings_.delayBeforeMs + 1 - up, 0);
}

void RtsDriver::Written(uint32_t writeTick, double lineMs) {
  if (!Active() || state_ == State::kIdle) return;
  state_ = State::kSending;
  // The small subtraction keeps rounding noise from costing a tick: 10.0000000001 gives 10, 10.2
  // gives 11.
  const int lineTicks = int(std::ceil(lineMs - 1e-9));
  const int since = int(std::min<uint32_t>(Now() - writeTick, 1u << 20));
  if (since >= lineTicks) return OnTimer();
  timer_->SetInterval(lineTicks - since);
  timer_->Start();
}

void RtsDriver::Drop() {
  if (!Active() || state_ == State::kIdle) return;
  timer_->Stop();
  Lower();
}

void RtsDriver::Forget() {
  timer_->Stop();
  gone_ = true;
  state_ = State::kIdle;
}

void RtsDriver::OnTimer() {
  timer_->Stop();
  if (state_ == State::kSending) {
    // What the driver still holds of the frame leaves now; then the delay.
    library_.DrainOutput(port_);
    if (settings_.delayAfterMs > 0) {
      state_ = State::kAfter;
      timer_->SetInterval(settings_.delayAfterMs + 1);
      timer_->Start();
      return;
    }
  }
  if (state_ == State::kSending || state_ == State::kAfter) Lower();
}

void RtsDriver::Lower() {
  state_ = State::kIdle;
  library_.sio_RTS(port_, settings_.IdleLevel());
}

}  // namespace kv27
