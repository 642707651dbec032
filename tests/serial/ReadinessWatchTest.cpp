/*
 * Checks the watch that calls a function when a descriptor has bytes to read, using socket pairs
 * and the Qt event loop. A test writes to one end, lets events run, and the watcher reads from the
 * other end. Because readiness is reported for as long as bytes wait, each callback reads just one
 * byte, which makes the number of calls predictable.
 */
#include "serial/ReadinessWatch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <vector>

namespace kv27 {
namespace {

// Lets events run until `done` or a generous bound.
bool RunUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(10000);
  // Each pass waits at most 20 ms for events, so the condition and the deadline are looked at
  // again even when nothing arrives.
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

struct SocketPair {
  int fds[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

TEST(ReadinessWatch, CallsTheWatcherWhileBytesWaitAndLetsItRemoveItselfFromInside) {
  SocketPair pair;
  // Declared after the pair and therefore destroyed first, while the descriptor it watches is
  // still open.
  ReadinessWatch watch;
  int calls = 0;
  watch.Set(3, pair.fds[0], [&] {
    char byte = 0;
    ASSERT_EQ(::read(pair.fds[0], &byte, 1), 1);
    // Level-triggered: the second byte is told again, and the watcher goes
    // from inside its own call.
    if (++calls == 2) watch.Remove(3);
  });
  EXPECT_TRUE(watch.Watching(3));
  EXPECT_FALSE(watch.Watching(4));
  EXPECT_FALSE(watch.Call(4));
  ASSERT_EQ(::write(pair.fds[1], "ab", 2), 2);
  ASSERT_TRUE(RunUntil([&] { return calls == 2; }));
  EXPECT_FALSE(watch.Watching(3));
  EXPECT_FALSE(watch.Call(3));
  QCoreApplication::processEvents();  // the retired notifier goes
  EXPECT_EQ(calls, 2);
}

TEST(ReadinessWatch, AnEmptyWatcherPausesThePortAndANewOneTakesOver) {
  SocketPair pair;
  int first = 0, second = 0;
  ReadinessWatch watch;
  watch.Set(1, pair.fds[0], [&] { ++first; });
  // An empty function counts as no watcher, so Call() has nothing to run and says so with false.
  watch.Set(1, pair.fds[0], {});
  EXPECT_FALSE(watch.Watching(1));
  EXPECT_FALSE(watch.Call(1));
  watch.Set(1, pair.fds[0], [&] {
    char byte = 0;
    ASSERT_EQ(::read(pair.fds[0], &byte, 1), 1);
    ++second;
  });
  ASSERT_EQ(::write(pair.fds[1], "x", 1), 1);
  ASSERT_TRUE(RunUntil([&] { return second == 1; }));
  EXPECT_EQ(first, 0);
}

TEST(ReadinessWatch, AnOwnerThatTakesTheReadinessIsToldThePortAndCallsTheWatcherItself) {
  SocketPair pair;
  std::vector<int> told;
  int calls = 0;
  // The callback is handed to the constructor before the watch exists, so it reaches the watch
  // through this pointer, which is set before any event can run.
  ReadinessWatch* self = nullptr;
  ReadinessWatch watch([&](int port) {
    told.push_back(port);
    char byte = 0;
    ASSERT_EQ(::read(pair.fds[0], &byte, 1), 1);
    // Only the first of the two reports is passed on. With told at 2 and calls at 1, the watch
    // cannot have called the watcher by itself.
    if (told.size() == 1) {
      EXPECT_TRUE(self->Call(port));
    }
  });
  self = &watch;
  watch.Set(7, pair.fds[0], [&] { ++calls; });
  ASSERT_EQ(::write(pair.fds[1], "ab", 2), 2);
  ASSERT_TRUE(RunUntil([&] { return told.size() == 2; }));
  EXPECT_EQ(told, (std::vector<int>{7, 7}));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kv27
