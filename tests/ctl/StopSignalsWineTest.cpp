// kv27ctl's stop requests on Windows, with a real Ctrl-C: run under wine by
// tests/windows/stop_signals_wine_test.sh, which interrupts the program (as
// a terminal's Ctrl-C does; wine hands it to the console's handlers) each
// time it says it waits.
#include "ctl/StopSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <iostream>

using namespace kv27;

TEST(StopSignals, EachCtrlCReachesTheEventLoopOnceAsAnInterrupt) {
  if (!std::getenv("KV27_WINE_INTERRUPTS")) {
    GTEST_SKIP() << "run by tests/windows/stop_signals_wine_test.sh, which presses Ctrl-C";
  }
  const auto stops = CatchStopSignals();
  ASSERT_TRUE(stops);
  EXPECT_EQ(stops->Descriptor(), -1);
  EXPECT_EQ(stops->Take(), 0);
  int calls = 0;
  int taken = 0;
  stops->Watch(QCoreApplication::instance(), [&] {
    ++calls;
    taken = stops->Take();
  });
  for (int round = 1; round <= 2; ++round) {
    taken = 0;
    calls = 0;
    std::cout << "waiting for Ctrl-C " << round << std::endl;
    ASSERT_TRUE(QTest::qWaitFor([&] { return taken != 0; }, 60000)) << "round " << round;
    EXPECT_EQ(taken, SIGINT);
    // Taken once: the watch is not called again for it.
    QTest::qWait(200);
    EXPECT_EQ(calls, 1) << "round " << round;
    EXPECT_EQ(stops->Take(), 0);
  }
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
