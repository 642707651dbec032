/*
 * Runs the retry loop for a lost line: Lose arms a timer, its tick calls Try, and Tried either
 * ends the loop with Back or arms the timer again with the next wait. Lose and Stop each advance
 * the generation, so the outcome of a try begun before them is ignored.
 */
#include "jobs/LineKeeper.h"

#include <QPointer>
#include <algorithm>

#include "runtime/Clock.h"

namespace kv27 {

int LineKeeper::BackoffMs(int attempt) {
  int ms = kFirstBackoffMs;
  // Attempt 4 doubles three times, to 4000; attempt 5 reaches 8000, which the cap cuts to 5000.
  for (int i = 1; i < attempt && ms < kMostBackoffMs; ++i) ms *= 2;
  return std::min(ms, kMostBackoffMs);
}

LineKeeper::LineKeeper(Runtime& runtime, Reopen reopen, QObject* parent)
    : QObject(parent), runtime_(runtime), reopen_(std::move(reopen)), next_(runtime.CreateTimer()) {
  connect(next_.get(), &Timer::Tick, this, [this] {
    next_->Stop();
    Try();
  });
}

LineKeeper::~LineKeeper() = default;

void LineKeeper::Lose() {
  if (keeping()) return;
  away_ = true;
  stopped_ = false;
  ++losses_;
  failed_ = 0;
  ++generation_;
  lostAt_ = runtime_.clock().GetTickCount();
  next_->SetInterval(BackoffMs(1));
  next_->Start();
}

void LineKeeper::Stop() {
  ++generation_;
  next_->Stop();
  trying_ = false;
  stopped_ = true;
}

void LineKeeper::Try() {
  if (!keeping() || trying_) return;
  trying_ = true;
  const uint64_t generation = generation_;
  QPointer<LineKeeper> self(this);
  // The outcome may come after the keeper is deleted, hence the guarded pointer.
  reopen_([self, generation](Result<void> outcome) {
    if (self) self->Tried(generation, outcome);
  });
}

void LineKeeper::Tried(uint64_t generation, const Result<void>& outcome) {
  if (generation != generation_) return;
  trying_ = false;
  if (outcome) {
    away_ = false;
    emit Back(ElapsedMs(runtime_.clock().GetTickCount(), lostAt_));
    return;
  }
  ++failed_;
  const int next = BackoffMs(failed_ + 1);
  next_->SetInterval(next);
  next_->Start();
  emit Failed(failed_, outcome.text(), next);
}

}  // namespace kv27
