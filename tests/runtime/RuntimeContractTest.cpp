// What the runtime seam promises (runtime/Timer.h, Clock.h, EventPump.h),
// held by both of its forms: QtRuntime on the real event loop and
// VirtualRuntime in virtual time. One table of cases runs on both, so that
// virtual time cannot drift from the real thing.
//
// On the real loop a case waits for a condition within a generous bound; a
// fixed wait is used only to show that nothing happened, which a loaded
// machine cannot turn into a false failure.
#include <gtest/gtest.h>

#include <QTest>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif
#include <chrono>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/QtRuntime.h"
#include "testing/VirtualRuntime.h"

using namespace kv27;

namespace {

constexpr int kBoundMs = 10000;

}  // namespace

// The two forms, at file scope so that the test names show them plainly
// ("...<OnQtRuntime>").

class OnVirtualRuntime {
 public:
  Runtime& runtime() { return runtime_; }
  // Lets time pass until `done` holds, at most `maxMs`; whether it held.
  bool RunUntil(const std::function<bool()>& done, int maxMs) {
    return runtime_.AdvanceUntil(done, uint64_t(maxMs));
  }
  // Lets `ms` pass (also from inside a handler).
  void Run(int ms) { runtime_.Advance(uint64_t(ms)); }

 private:
  VirtualRuntime runtime_;
};

class OnQtRuntime {
 public:
  Runtime& runtime() { return runtime_; }
  bool RunUntil(const std::function<bool()>& done, int maxMs) {
    return QTest::qWaitFor(done, maxMs);
  }
  void Run(int ms) { QTest::qWait(ms); }

 private:
  QtRuntime runtime_;
};

namespace {

template <typename Side>
class RuntimeContract : public ::testing::Test {
 protected:
  uint32_t Now() { return side.runtime().clock().GetTickCount(); }
  std::unique_ptr<Timer> Started(int ms) {
    auto t = side.runtime().CreateTimer();
    t->SetInterval(ms);
    t->Start();
    return t;
  }
  Side side;
};

using Sides = ::testing::Types<OnVirtualRuntime, OnQtRuntime>;
TYPED_TEST_SUITE(RuntimeContract, Sides);

TYPED_TEST(RuntimeContract, ANewTimerIsStoppedAtOneSecondAndIntervalsAreAtLeastOneMs) {
  auto t = this->side.runtime().CreateTimer();
  EXPECT_FALSE(t->Enabled());
  EXPECT_EQ(t->Interval(), 1000);
  for (auto [asked, kept] : {std::pair{0, 1}, {-5, 1}, {1, 1}, {250, 250}}) {
    t->SetInterval(asked);
    EXPECT_EQ(t->Interval(), kept) << asked;
  }
  t->Start();
  EXPECT_TRUE(t->Enabled());
  t->Stop();
  EXPECT_FALSE(t->Enabled());
}

TYPED_TEST(RuntimeContract, TimersFireInTheOrderTheyFallDueTiesInTheOrderStarted) {
  std::vector<std::string> order;
  std::vector<std::unique_ptr<Timer>> timers;
  // name, interval; each fires once (its handler stops it).
  for (auto [name, ms] : {std::pair{"c", 60}, {"a", 20}, {"b", 40}, {"a2", 20}}) {
    timers.push_back(this->Started(ms));
    Timer* t = timers.back().get();
    QObject::connect(t, &Timer::Tick, [&order, t, name = std::string(name)] {
      order.push_back(name);
      t->Stop();
    });
  }
  ASSERT_TRUE(this->side.RunUntil([&] { return order.size() == 4; }, kBoundMs));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a2", "b", "c"}));
}

TYPED_TEST(RuntimeContract, HandlersRunInTheOrderTheyWereConnected) {
  auto t = this->Started(10);
  std::vector<int> order;
  for (int i = 1; i <= 3; ++i)
    QObject::connect(t.get(), &Timer::Tick, [&order, i] { order.push_back(i); });
  QObject::connect(t.get(), &Timer::Tick, t.get(), &Timer::Stop);
  ASSERT_TRUE(this->side.RunUntil([&] { return order.size() == 3; }, kBoundMs));
  this->side.Run(50);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TYPED_TEST(RuntimeContract, ATimerStoppedInItsHandlerTicksOnceAndOneStoppedEarlyNever) {
  auto once = this->Started(10);
  auto never = this->Started(15);
  int onceTicks = 0, neverTicks = 0;
  QObject::connect(once.get(), &Timer::Tick, [&] {
    ++onceTicks;
    once->Stop();
  });
  QObject::connect(never.get(), &Timer::Tick, [&] { ++neverTicks; });
  never->Stop();
  ASSERT_TRUE(this->side.RunUntil([&] { return onceTicks > 0; }, kBoundMs));
  this->side.Run(60);
  EXPECT_EQ(onceTicks, 1);
  EXPECT_EQ(neverTicks, 0);
  EXPECT_FALSE(once->Enabled());

  // A destroyed timer does not fire either.
  int goneTicks = 0;
  {
    auto gone = this->Started(5);
    QObject::connect(gone.get(), &Timer::Tick, [&] { ++goneTicks; });
  }
  this->side.Run(30);
  EXPECT_EQ(goneTicks, 0);
}

TYPED_TEST(RuntimeContract, StartingAgainOrSettingTheIntervalRestartsIt) {
  const struct {
    const char* how;
    std::function<void(Timer&)> restart;
    int interval;  // after the restart
  } cases[] = {
      {"Start on a running timer", [](Timer& t) { t.Start(); }, 200},
      {"SetEnabled(true) on a running timer", [](Timer& t) { t.SetEnabled(true); }, 200},
      {"Stop, then Start",
       [](Timer& t) {
         t.Stop();
         t.Start();
       },
       200},
      {"SetInterval on a running timer", [](Timer& t) { t.SetInterval(150); }, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const uint32_t started = this->Now();
    auto t = this->Started(200);
    uint32_t tickAt = 0;
    int ticks = 0;
    QObject::connect(t.get(), &Timer::Tick, [&] {
      tickAt = this->Now();
      ++ticks;
      t->Stop();
    });
    // 60 ms into the interval, on the side's own clock.
    ASSERT_TRUE(
        this->side.RunUntil([&] { return ElapsedMs(this->Now(), started) >= 60; }, kBoundMs));
    if (ticks > 0) {
      // A machine stalled past the whole interval: the tick came, and not
      // before its time.
      EXPECT_GE(ElapsedMs(tickAt, started), 200u);
      continue;
    }
    const uint32_t restarted = this->Now();
    c.restart(*t);
    ASSERT_TRUE(this->side.RunUntil([&] { return ticks > 0; }, kBoundMs));
    EXPECT_GE(ElapsedMs(tickAt, restarted), uint32_t(c.interval));
  }
}

TYPED_TEST(RuntimeContract, TheClockCountsMillisecondsAndATimerTicksEveryInterval) {
  const uint32_t started = this->Now();
  auto t = this->Started(50);
  std::vector<uint32_t> ticks;
  QObject::connect(t.get(), &Timer::Tick, [&] { ticks.push_back(this->Now()); });
  ASSERT_TRUE(this->side.RunUntil([&] { return ticks.size() == 3; }, kBoundMs));
  t->Stop();
  for (size_t k = 0; k < ticks.size(); ++k) {
    // The k-th tick never before k intervals have passed.
    EXPECT_GE(ElapsedMs(ticks[k], started), 50u * uint32_t(k + 1)) << "tick " << k + 1;
    if (k > 0) {
      EXPECT_LT(int32_t(ticks[k - 1] - ticks[k]), 0) << "the clock went back";
    }
  }
  // Milliseconds, not a finer or coarser unit: three ticks of 50 ms take
  // at least 150 ms, and much less than a minute.
  EXPECT_LT(ElapsedMs(ticks.back(), started), 60000u);
}

// Intervals finer than a millisecond: kept as set, read back in whole ms
// rounded up, and never ticking before their time on the microsecond clock,
// which runs with the millisecond one.
TYPED_TEST(RuntimeContract, AnIntervalInMicrosecondsIsKeptAndNeverTicksEarly) {
  const Clock& clock = this->side.runtime().clock();
  for (int round = 0; round < 3; ++round) {
    const uint64_t us = clock.GetMicroseconds();
    const uint32_t ms = clock.GetTickCount();
    // Read in that order, the tick is the microseconds' whole ms or later.
    EXPECT_LE(uint32_t(ms - uint32_t(us / 1000)), 1u) << round;
  }
  auto t = this->side.runtime().CreateTimer();
  for (auto [asked, kept, keptMs] : {std::tuple{int64_t(2500), int64_t(2500), 3},
                                     {int64_t(0), int64_t(1), 1},
                                     {int64_t(999), int64_t(999), 1},
                                     {int64_t(7000), int64_t(7000), 7}}) {
    t->SetIntervalUs(asked);
    EXPECT_EQ(t->IntervalUs(), kept) << asked;
    EXPECT_EQ(t->Interval(), keptMs) << asked;
  }
  t->SetInterval(4);
  EXPECT_EQ(t->IntervalUs(), 4000);
  t->SetIntervalUs(2500);
  std::vector<uint64_t> ticks;
  QObject::connect(t.get(), &Timer::Tick, [&] { ticks.push_back(clock.GetMicroseconds()); });
  const uint64_t started = clock.GetMicroseconds();
  t->Start();
  ASSERT_TRUE(this->side.RunUntil([&] { return ticks.size() == 4; }, kBoundMs));
  t->Stop();
  for (size_t k = 0; k < ticks.size(); ++k) {
    EXPECT_GE(ElapsedUs(ticks[k], started), int64_t(2500 * (k + 1))) << "tick " << k + 1;
  }
}

TYPED_TEST(RuntimeContract, ThePumpRunsWhatIsDueAndAHandlerIsNeverReentered) {
  auto outer = this->Started(20);
  auto other = this->Started(20);  // due with outer, after it
  std::vector<std::string> seen;
  int depth = 0, deepest = 0;
  QObject::connect(other.get(), &Timer::Tick, [&] {
    seen.push_back("other");
    other->Stop();
  });
  QObject::connect(outer.get(), &Timer::Tick, [&] {
    deepest = std::max(deepest, ++depth);
    seen.push_back("outer");
    // Let pending events run until the other timer has had its tick: it
    // is due by now (or within a moment on the real loop).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (seen.back() != "other" && std::chrono::steady_clock::now() < until) {
      this->side.runtime().pump().DoEvents();
    }
    seen.push_back("outer done");
    // Time passes inside the handler, past several of outer's own
    // intervals: it is not called again from inside itself.
    this->side.Run(70);
    --depth;
    outer->Stop();
  });
  ASSERT_TRUE(this->side.RunUntil([&] { return !outer->Enabled(); }, kBoundMs));
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "other", "outer done"}));
  EXPECT_EQ(deepest, 1);
}

}  // namespace

#ifdef Q_OS_LINUX
// The real runtime's timers are kernel timers, a descriptor each: in a
// process that has no descriptor left, a timer still ticks, on the event
// loop's own timer, and not before its time.
TEST(QtRuntimeTimer, TicksWhenNoDescriptorIsLeft) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime tests memory through a pipe of its own: with no
  // descriptor left it reports every object it checks as broken.
  GTEST_SKIP() << "not under the sanitizers: they need a free descriptor themselves";
#endif
  QtRuntime runtime;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Every descriptor from here on taken: the lowest free one is the limit.
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit none = saved;
  none.rlim_cur = rlim_t(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  auto t = runtime.CreateTimer();
  t->SetIntervalUs(2500);
  int ticks = 0;
  uint64_t tickUs = 0;
  QObject::connect(t.get(), &Timer::Tick, [&] {
    ++ticks;
    tickUs = runtime.clock().GetMicroseconds();
    t->Stop();
  });
  const uint64_t started = runtime.clock().GetMicroseconds();
  t->Start();
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_LT(probe, 0) << "a descriptor was still free";
  if (probe >= 0) ::close(probe);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, kBoundMs));
  EXPECT_EQ(ticks, 1);
  EXPECT_GE(ElapsedUs(tickUs, started), 2500);
}
#endif
