/*
 * Checks the virtual clock and the timers made from it: time moves when a test advances it, and
 * timers that fall due on the way fire inside that call, in due-time order. A test typically
 * connects handlers that note a name and the time of a tick, starts the timers, advances, and
 * compares the whole list, so order and times are checked together. The start order matters, since
 * it decides which of two timers due at the same moment goes first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/VirtualRuntime.h"

using namespace kv27;

namespace {

// The handlers keep a pointer to this Log and a reference to the runtime, so neither may move or
// go while a connected timer can still tick.
struct Log {
  std::vector<std::string> lines;
  void Attach(VirtualRuntime& rt, Timer& t, std::string name) {
    QObject::connect(&t, &Timer::Tick,
                     [this, &rt, name] { lines.push_back(name + "@" + std::to_string(rt.now())); });
  }
};

TEST(VirtualRuntime, FiresDueTimersInDueTimeOrderTiesByStart) {
  VirtualRuntime rt;
  auto a = rt.CreateTimer();
  auto b = rt.CreateTimer();
  auto c = rt.CreateTimer();
  Log log;
  log.Attach(rt, *a, "a");
  log.Attach(rt, *b, "b");
  log.Attach(rt, *c, "c");
  a->SetInterval(50);
  b->SetInterval(30);
  c->SetInterval(50);
  c->Start();  // started before a: c wins the ties
  a->Start();
  b->Start();
  rt.Advance(100);
  // b is due every 30 ms; its fourth tick, at 120, lies beyond the 100 ms advanced.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"b@30", "c@50", "a@50", "b@60", "b@90", "c@100", "a@100"}));
  EXPECT_EQ(rt.now(), 100u);
}

TEST(VirtualRuntime, RestartingRestartsTheInterval) {
  VirtualRuntime rt;
  auto t = rt.CreateTimer();
  Log log;
  log.Attach(rt, *t, "t");
  t->SetInterval(100);
  t->Start();
  rt.Advance(70);
  t->Stop();
  t->Start();  // due again at 170
  // 70 + 99 = 169, one short of the new due time. Had the first start still counted, a tick at 100
  // would be in the log.
  rt.Advance(99);
  EXPECT_TRUE(log.lines.empty());
  rt.Advance(1);
  t->SetInterval(40);  // a running timer restarts with the new interval
  // Set at 170, so due at 210; this stops at 209.
  rt.Advance(39);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"t@170"}));
  rt.Advance(1);
  EXPECT_EQ(log.lines.back(), "t@210");
}

TEST(VirtualRuntime, HandlersRunInConnectionOrderAndCanStopEachOther) {
  VirtualRuntime rt;
  auto t = rt.CreateTimer();
  std::vector<int> order;
  QObject::connect(t.get(), &Timer::Tick, [&] { order.push_back(1); });
  QObject::connect(t.get(), &Timer::Tick, [&] {
    order.push_back(2);
    t->Stop();
  });
  t->SetInterval(10);
  t->Start();
  // Ten intervals pass, but the stop inside the first tick leaves one run of either handler.
  rt.Advance(100);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(t->Enabled());
}

TEST(VirtualRuntime, PumpRunsWhatIsDueWithoutMovingTimeOrReentering) {
  VirtualRuntime rt;
  auto outer = rt.CreateTimer();
  auto poll = rt.CreateTimer();
  std::vector<std::string> seen;
  poll->SetInterval(50);
  QObject::connect(poll.get(), &Timer::Tick,
                   [&] { seen.push_back("poll@" + std::to_string(rt.now())); });
  QObject::connect(outer.get(), &Timer::Tick, [&] {
    seen.push_back("outer@" + std::to_string(rt.now()));
    rt.pump().DoEvents();  // the poll is due at the same time: it runs here
    rt.pump().DoEvents();  // nothing more is due; outer does not re-enter
    seen.push_back("outer-done@" + std::to_string(rt.now()));
    outer->Stop();
  });
  outer->SetInterval(50);
  // Outer must start before the poll: it wins the tie at 50, so the poll is still due when outer's
  // handler pumps.
  outer->Start();
  poll->Start();
  rt.Advance(50);
  EXPECT_EQ(seen, (std::vector<std::string>{"outer@50", "poll@50", "outer-done@50"}));
}

TEST(VirtualRuntime, ClockWrapsAt32Bits) {
  VirtualRuntime rt(0xFFFFFFF0u);
  const uint32_t before = rt.clock().GetTickCount();
  // 0xFFFFFFF0 + 0x20 wraps to 0x10; the unsigned difference is still 0x20.
  rt.Advance(0x20);
  const uint32_t after = rt.clock().GetTickCount();
  EXPECT_LT(after, before);
  EXPECT_EQ(ElapsedMs(after, before), 0x20u);
}

TEST(VirtualRuntime, KeepsMicrosecondsAndTimersSetInThemFallDueExactly) {
  VirtualRuntime rt(0xFFFFFFFEu);
  auto fine = rt.CreateTimer();
  auto whole = rt.CreateTimer();
  std::vector<std::string> seen;
  QObject::connect(fine.get(), &Timer::Tick, [&] {
    seen.push_back("fine@" + std::to_string(rt.nowUs()) + "/" + std::to_string(rt.now()));
  });
  QObject::connect(whole.get(), &Timer::Tick,
                   [&] { seen.push_back("whole@" + std::to_string(rt.nowUs())); });
  fine->SetIntervalUs(1500);
  whole->SetInterval(3);
  fine->Start();
  whole->Start();
  rt.AdvanceUs(2999);
  EXPECT_EQ(seen, (std::vector<std::string>{"fine@1500/1"}));
  rt.AdvanceUs(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"fine@1500/1", "fine@3000/3", "whole@3000"}));
  rt.AdvanceUs(700);
  // 3700 us holds 3 whole ms, and 0xFFFFFFFE + 3 wraps to tick 1.
  EXPECT_EQ(rt.now(), 3u);
  EXPECT_EQ(rt.nowUs(), 3700u);
  // The millisecond tick is the whole ms passed, wrapping; the microsecond
  // clock runs on without a wrap.
  EXPECT_EQ(rt.clock().GetTickCount(), 1u);
  EXPECT_EQ(rt.clock().GetMicroseconds(), uint64_t(0xFFFFFFFEu) * 1000 + 3700);
}

TEST(VirtualRuntime, AdvanceUntilStopsWhenDoneOrAtTheLimit) {
  VirtualRuntime rt;
  auto t = rt.CreateTimer();
  int ticks = 0;
  QObject::connect(t.get(), &Timer::Tick, [&] { ++ticks; });
  t->SetInterval(25);
  t->Start();
  EXPECT_TRUE(rt.AdvanceUntil([&] { return ticks == 3; }, 1000));
  EXPECT_EQ(rt.now(), 75u);
  // The limit counts from the call: 75 + 40 = 115. As 40 is no multiple of 7, this also shows that
  // time stops exactly at the limit.
  EXPECT_FALSE(rt.AdvanceUntil([] { return false; }, 40, 7));
  EXPECT_EQ(rt.now(), 115u);
}

TEST(VirtualRuntime, ADestroyedTimerNoLongerFires) {
  VirtualRuntime rt;
  auto keep = rt.CreateTimer();
  int kept = 0;
  QObject::connect(keep.get(), &Timer::Tick, [&] { ++kept; });
  {
    // Destroyed while running, with a tick due at 10: the advance below passes that moment and
    // must not reach it.
    auto gone = rt.CreateTimer();
    gone->SetInterval(10);
    gone->Start();
  }
  keep->SetInterval(10);
  keep->Start();
  rt.Advance(30);
  EXPECT_EQ(kept, 3);
}

}  // namespace
