// The broker's address, and the waits between attempts to reach a broker
// that is away, in virtual time: 0.5 s doubling to 30 s, and from 0.5 s
// again after a session.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "mqtt/BrokerClient.h"
#include "testing/VirtualRuntime.h"
#include "tests/support/FreeLoopbackPort.h"

using namespace kv27;

namespace {

TEST(BrokerUrl, TakesMqttAndMqttsWithTheirPorts) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    bool tls;
  };
  // A URL without a port gets the scheme's own, 1883 for mqtt and 8883 for mqtts; an IPv6 host
  // loses its brackets, and a trailing slash is accepted.
  for (const Case& c :
       std::initializer_list<Case>{{"mqtt://broker.plant:1884", "broker.plant", 1884, false},
                                   {"mqtt://127.0.0.1", "127.0.0.1", 1883, false},
                                   {"mqtts://broker", "broker", 8883, true},
                                   {"mqtts://[::1]:9000/", "::1", 9000, true}}) {
    const Result<BrokerAddress> a = ParseBrokerUrl(c.url);
    ASSERT_TRUE(a) << c.url << ": " << a.text();
    EXPECT_EQ(a->host, c.host) << c.url;
    EXPECT_EQ(a->port, c.port) << c.url;
    EXPECT_EQ(a->tls, c.tls) << c.url;
  }
  // In order: another scheme, no host, a port below 1, one above 65535, one that is not a number,
  // and no scheme at all.
  for (const char* bad : {"tcp://host:1883", "mqtt://", "mqtt://host:0", "mqtt://host:70000",
                          "mqtt://host:x", "host:1883"}) {
    EXPECT_FALSE(ParseBrokerUrl(bad)) << bad;
  }
}

TEST(Backoff, DoublesFromHalfASecondToThirtySeconds) {
  Backoff b;
  std::vector<int> waits;
  // The seventh wait would double from 16000 to 32000, so it is held at 30000, as are those after
  // it.
  for (int i = 0; i < 9; ++i) waits.push_back(b.Next());
  EXPECT_EQ(waits, (std::vector<int>{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  b.Reset();
  EXPECT_EQ(b.Next(), 500);
}

TEST(BrokerClient, TriesAgainAfterTheBackoffsWaitsInVirtualTime) {
  VirtualRuntime rt;
  BrokerSettings s;
  s.address = {"127.0.0.1", FreeLoopbackPort(), false};
  BrokerClient client(rt, s);
  std::vector<uint64_t> failedAt;
  std::string why;
  // A TCP connection that is turned down still arrives with refused false.
  client.onLost = [&](const std::string& w, bool refused) {
    EXPECT_FALSE(refused);
    why = w;
    failedAt.push_back(rt.now());
  };
  // An attempt fails at once or once the refusal comes back on the socket.
  const auto waitForFailures = [&](size_t n) {
    // Real time bounds this loop because the socket's events come from Qt; virtual time stands
    // still meanwhile, so failedAt holds exact virtual ticks.
    QElapsedTimer t;
    t.start();
    while (failedAt.size() < n && t.elapsed() < 30000) QCoreApplication::processEvents();
    return failedAt.size() >= n;
  };
  client.Start();
  ASSERT_TRUE(waitForFailures(1));
  EXPECT_EQ(why, "Connection refused");
  const std::vector<int> expected{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(client.retryInMs(), expected[i]);
    const int before = client.attempts();
    // Stopping one millisecond short shows the retry is not early; the next single step must start
    // exactly one attempt.
    rt.Advance(uint64_t(expected[i] - 1));
    EXPECT_EQ(client.attempts(), before) << "too early, wait " << i;
    rt.Advance(1);
    EXPECT_EQ(client.attempts(), before + 1) << "wait " << i;
    // One failure came before the loop, so round i waits for number i + 2, and failedAt.back() is
    // then entry i + 1.
    ASSERT_TRUE(waitForFailures(i + 2));
    EXPECT_EQ(failedAt.back() - failedAt[i], uint64_t(expected[i]));
  }
  client.Stop();
  const int attempts = client.attempts();
  // Twice the longest wait, so a retry still pending after Stop would show up as another attempt.
  rt.Advance(60000);
  EXPECT_EQ(client.attempts(), attempts);
}

}  // namespace
