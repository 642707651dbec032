// The keeping of a lost line in virtual time: the tries after the back-off
// (0.5 s, doubling, at most 5 s), the return, a second loss starting the
// back-off anew, a try whose outcome comes later, and a stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jobs/LineKeeper.h"
#include "testing/VirtualRuntime.h"

namespace kv27 {
namespace {

TEST(LineKeeperTest, TheBackOffDoublesFromHalfASecondUpToFive) {
  const struct {
    int attempt;
    int ms;
  } cases[] = {{1, 500}, {2, 1000}, {3, 2000}, {4, 4000}, {5, 5000}, {6, 5000}, {40, 5000}};
  for (const auto& c : cases) EXPECT_EQ(LineKeeper::BackoffMs(c.attempt), c.ms) << c.attempt;
}

// A port that opens again only from `backAt` ms of virtual time on, each
// try answered at once.
struct Fixture {
  VirtualRuntime runtime;
  uint64_t backAt = 0;
  std::vector<uint64_t> tries;  // when each try was made
  std::vector<int> nextInMs;    // what each failed try said of the next
  std::vector<uint32_t> backs;  // the time away told at each return
  LineKeeper keeper{runtime, [this](LineKeeper::Reopened done) {
                      tries.push_back(runtime.now());
                      if (runtime.now() >= backAt) return done({});
                      done(Problem{"cannot open COM3 (/dev/ttyUSB0): it does not exist"});
                    }};
  Fixture() {
    QObject::connect(&keeper, &LineKeeper::Failed,
                     [this](int attempt, const std::string& problem, int next) {
                       EXPECT_EQ(attempt, keeper.failedTries());
                       EXPECT_EQ(problem, "cannot open COM3 (/dev/ttyUSB0): it does not exist");
                       nextInMs.push_back(next);
                     });
    QObject::connect(&keeper, &LineKeeper::Back,
                     [this](uint32_t awayMs) { backs.push_back(awayMs); });
  }
};

TEST(LineKeeperTest, TriesAfterEachBackOffUntilThePortOpens) {
  Fixture f;
  f.runtime.Advance(1000);
  f.backAt = 1000 + 500 + 1000 + 2000 + 4000 + 5000 + 5000;  // the 6th try opens
  f.keeper.Lose();
  EXPECT_TRUE(f.keeper.away());
  EXPECT_EQ(f.keeper.losses(), 1);
  f.runtime.Advance(499);
  EXPECT_TRUE(f.tries.empty()) << "no try before the first back-off";
  f.runtime.Advance(30000);
  const std::vector<uint64_t> expected{1500, 2500, 4500, 8500, 13500, 18500};
  ASSERT_EQ(f.tries, expected);
  EXPECT_EQ(f.nextInMs, (std::vector<int>{1000, 2000, 4000, 5000, 5000}));
  EXPECT_FALSE(f.keeper.away());
  EXPECT_EQ(f.backs, std::vector<uint32_t>{17500});
  f.runtime.Advance(60000);
  EXPECT_EQ(f.tries.size(), expected.size()) << "no tries once it is back";
}

TEST(LineKeeperTest, ASecondLossStartsTheBackOffAnew) {
  Fixture f;
  f.backAt = UINT64_MAX;
  f.keeper.Lose();
  f.runtime.Advance(500 + 1000 + 2000 + 4000 + 10);  // four tries, all failed
  ASSERT_EQ(f.tries.size(), 4u);
  f.backAt = f.runtime.now() + 1;
  f.runtime.Advance(5000);
  ASSERT_EQ(f.backs.size(), 1u);
  const uint64_t lostAgain = f.runtime.now();
  f.keeper.Lose();
  f.keeper.Lose();  // told twice: still one loss
  EXPECT_EQ(f.keeper.losses(), 2);
  EXPECT_EQ(f.keeper.failedTries(), 0);
  f.runtime.Advance(500);
  ASSERT_EQ(f.tries.size(), 6u);
  EXPECT_EQ(f.tries.back(), lostAgain + 500);
  EXPECT_EQ(f.backs, (std::vector<uint32_t>{12500, 500}));
}

// A try whose outcome comes later (a network connect elsewhere): no second
// try starts meanwhile, and an outcome that comes after a stop is dropped.
TEST(LineKeeperTest, AnOutcomeThatComesLaterIsWaitedForAndDroppedAfterAStop) {
  VirtualRuntime runtime;
  std::vector<LineKeeper::Reopened> waiting;
  LineKeeper keeper(runtime, [&](LineKeeper::Reopened done) { waiting.push_back(done); });
  int backs = 0, failed = 0;
  QObject::connect(&keeper, &LineKeeper::Back, [&](uint32_t) { ++backs; });
  QObject::connect(&keeper, &LineKeeper::Failed, [&](int, const std::string&, int) { ++failed; });
  keeper.Lose();
  runtime.Advance(20000);
  ASSERT_EQ(waiting.size(), 1u) << "one try at a time";
  waiting[0](Problem{"no connection within the connect timeout"});
  EXPECT_EQ(failed, 1);
  runtime.Advance(1000);
  ASSERT_EQ(waiting.size(), 2u);
  keeper.Stop();
  waiting[1]({});
  EXPECT_EQ(backs, 0);
  EXPECT_TRUE(keeper.away());
  runtime.Advance(60000);
  EXPECT_EQ(waiting.size(), 2u) << "no tries after a stop";
}

}  // namespace
}  // namespace kv27
