#pragma once
// Keeps a long run's line when it is lost: tries to open the same port
// again, after a back-off that starts at 0.5 s and doubles up to 5 s
// (0.5, 1, 2, 4, 5, 5, ... s between the tries), on the runtime's timers,
// until a try succeeds or the keeper is stopped.
//
// The keeper knows no port: its owner gives the try (`Reopen`), which opens
// the port again and calls its `done` with the outcome, at once or later
// (a network connect that runs elsewhere). What the owner does with a line
// that is back (a fresh master on the reopened port) it does on Back.
//
// Use:
//   LineKeeper keeper(runtime, [&](LineKeeper::Reopened done) { done(OpenAgain()); });
//   connect(&master, &ModbusMaster::LineLost, &keeper, &LineKeeper::Lose);
//   connect(&keeper, &LineKeeper::Failed, ...);  // a try failed: why, and when the next is
//   connect(&keeper, &LineKeeper::Back, ...);    // open again: make a fresh master
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Result.h"
#include "runtime/Runtime.h"

namespace kv27 {

class LineKeeper : public QObject {
  Q_OBJECT
 public:
  using Reopened = std::function<void(Result<void>)>;
  using Reopen = std::function<void(Reopened done)>;

  static constexpr int kFirstBackoffMs = 500;
  static constexpr int kMostBackoffMs = 5000;
  // The wait before try `attempt` (1, 2, ...): 500, 1000, 2000, 4000, 5000,
  // 5000, ... ms.
  static int BackoffMs(int attempt);

  LineKeeper(Runtime& runtime, Reopen reopen, QObject* parent = nullptr);
  ~LineKeeper() override;

  // The line was lost: the first try follows after the first back-off. A
  // line already away and kept stays as it is.
  void Lose();
  // No more tries (the run ends, or pauses); a try under way is not waited
  // for, and its outcome is dropped. The line stays away until lost anew.
  void Stop();

  // Lost and not back yet.
  bool away() const { return away_; }
  // Away, and tries are made.
  bool keeping() const { return away_ && !stopped_; }
  // How often the line was lost.
  int losses() const { return losses_; }
  // The tries that failed since the line was last lost.
  int failedTries() const { return failed_; }
  // The runtime's tick at the last loss.
  uint32_t lostAt() const { return lostAt_; }

 signals:
  // Try `attempt` failed for `problem`; the next follows in `nextInMs`.
  void Failed(int attempt, const std::string& problem, int nextInMs);
  // The port is open again, `awayMs` after the loss.
  void Back(uint32_t awayMs);

 private:
  void Try();
  void Tried(uint64_t generation, const Result<void>& outcome);

  Runtime& runtime_;
  Reopen reopen_;
  std::unique_ptr<Timer> next_;
  bool away_ = false;
  bool trying_ = false;
  bool stopped_ = false;
  int losses_ = 0;
  int failed_ = 0;
  uint32_t lostAt_ = 0;
  // Guards the outcome of a try made before a Stop or a later loss.
  uint64_t generation_ = 0;
};

}  // namespace kv27
