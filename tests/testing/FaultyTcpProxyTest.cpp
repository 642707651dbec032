// The faulty network on its own, between a tool's connection and a module's
// listener that the test plays both: requests pass untouched, replies are
// recognised by their framing, each fault does to a reply what it says and
// is counted, and each tool connection has a module connection of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "testing/FaultyTcpProxy.h"
#include "testing/Frames.h"
#include "testing/LoopbackPeer.h"
#include "tests/support/Arrivals.h"

using namespace kv27;

namespace {

int ConnectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A read of one register and its reply, in either framing.
struct Framing {
  const char* scheme;
  ByteFrame request, reply;
};
const Framing kRtu{"tcp", WithCRC({0x01, 0x03, 0x00, 0x28, 0x00, 0x01}),
                   OneRegisterReply(0x01, 0x03, 0x01F4)};
const Framing kMbap{"mbtcp",
                    {0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x28, 0x00, 0x01},
                    {0x00, 0x07, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x01, 0xF4}};

// The module's listener is the test's; the tool's connection too.
struct Rig {
  void Start(const Framing& f, const TcpFaultPlan& plan) {
    framing = f;
    ASSERT_TRUE(module.Listening());
    const Result<void> started = proxy.Start(module.Url(f.scheme), plan);
    ASSERT_TRUE(started) << started.text();
    ASSERT_EQ(proxy.Url().rfind(std::string(f.scheme) + "://127.0.0.1:", 0), 0u) << proxy.Url();
    tool = ConnectTo(uint16_t(PortOfProxy()));
    ASSERT_GE(tool, 0);
    ASSERT_TRUE(module.Accept(10000)) << "the proxy connects onward for each tool connection";
  }
  int PortOfProxy() const { return std::stoi(proxy.Url().substr(proxy.Url().rfind(':') + 1)); }
  ~Rig() {
    proxy.Stop();
    if (tool >= 0) ::close(tool);
  }

  // The tool sends the request; the module, once it has it whole, answers
  // `reply` (the framing's unless given); what reaches the tool until it
  // has been quiet for `quietMs` (or 3 s have passed).
  std::vector<Arrival> Exchange(int quietMs = 150, ByteFrame reply = {}) {
    if (reply.empty()) reply = framing.reply;
    EXPECT_EQ(::send(tool, framing.request.data(), framing.request.size(), MSG_NOSIGNAL),
              ssize_t(framing.request.size()));
    EXPECT_EQ(module.Read(framing.request.size(), 10000), framing.request) << "passed on untouched";
    const auto written = Steady::now();
    EXPECT_TRUE(module.Write(reply));
    std::vector<Arrival> got;
    for (;;) {
      pollfd p{tool, POLLIN, 0};
      if (::poll(&p, 1, got.empty() ? 3000 : quietMs) <= 0) break;
      uint8_t buf[64];
      const ssize_t n = ::recv(tool, buf, sizeof buf, 0);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) got.push_back({MsSince(written), buf[i]});
    }
    return got;
  }

  Framing framing;
  LoopbackPeer module;
  FaultyTcpProxy proxy;
  int tool = -1;
};

TcpFaultPlan Always(TcpFault fault) {
  TcpFaultPlan plan;
  plan.fault = fault;
  plan.probability = 1;
  return plan;
}

TEST(FaultyTcpProxy, WithoutFaultsRepliesPassWholeOnEitherFraming) {
  for (const Framing& f : {kRtu, kMbap}) {
    SCOPED_TRACE(f.scheme);
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start(f, {}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Bytes(rig.Exchange()), f.reply);
    const TcpFaultCounts counts = rig.proxy.Counts();
    EXPECT_EQ(counts.connections, 1);
    EXPECT_EQ(counts.requests, 3);
    EXPECT_EQ(counts.replies, 3);
    EXPECT_EQ(counts.Faulted(), 0);
    EXPECT_TRUE(rig.proxy.Idle());
  }
}

// Two replies in one write are two frames, each judged on its own: the
// framing, not the write, tells where a reply ends.
TEST(FaultyTcpProxy, RepliesAreRecognisedByTheirFramingNotByTheirWrites) {
  for (const Framing& f : {kRtu, kMbap}) {
    SCOPED_TRACE(f.scheme);
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start(f, Always(TcpFault::kLate)));
    ByteFrame two = f.reply;
    two.insert(two.end(), f.reply.begin(), f.reply.end());
    const auto got = rig.Exchange(400, two);
    EXPECT_EQ(Bytes(got), two);
    EXPECT_EQ(rig.proxy.Counts().replies, 2);
    EXPECT_EQ(rig.proxy.Counts().faulted[size_t(TcpFault::kLate)], 2);
  }
}

// What each fault, given to every reply, makes of the reply.
TEST(FaultyTcpProxy, EachFaultDoesWhatItSays) {
  using Arrivals = std::vector<Arrival>;
  const struct {
    TcpFault fault;
    const Framing* framing;
    bool (*holds)(const ByteFrame& reply, const Arrivals& got);
  } rows[] = {
      {TcpFault::kDuplicate, &kRtu,
       [](const ByteFrame& r, const Arrivals& got) {
         // Or once, when the copy was withheld (counted below).
         ByteFrame twice = r;
         twice.insert(twice.end(), r.begin(), r.end());
         return Bytes(got) == twice || Bytes(got) == r;
       }},
      {TcpFault::kDuplicate, &kMbap,
       [](const ByteFrame& r, const Arrivals& got) {
         // Or once, when the copy was withheld (counted below).
         ByteFrame twice = r;
         twice.insert(twice.end(), r.begin(), r.end());
         return Bytes(got) == twice || Bytes(got) == r;
       }},
      {TcpFault::kLate, &kMbap,
       [](const ByteFrame& r, const Arrivals& got) {
         return Bytes(got) == r && got.front().ms >= 200;
       }},
      {TcpFault::kGarbage, &kRtu,
       [](const ByteFrame& r, const Arrivals& got) {
         const ByteFrame b = Bytes(got);
         const bool before = b.size() > r.size() && std::equal(r.rbegin(), r.rend(), b.rbegin());
         const bool after = b.size() > r.size() && std::equal(r.begin(), r.end(), b.begin());
         return b.size() <= r.size() + 4 && (before || after);
       }},
      {TcpFault::kPieces, &kRtu,
       [](const ByteFrame& r, const Arrivals& got) {
         return Bytes(got) == r && LongestPause(got) >= 15.0;
       }},
      {TcpFault::kPieces, &kMbap,
       [](const ByteFrame& r, const Arrivals& got) {
         return Bytes(got) == r && LongestPause(got) >= 15.0;
       }},
      {TcpFault::kWrongTransaction, &kMbap,
       [](const ByteFrame& r, const Arrivals& got) {
         const ByteFrame b = Bytes(got);
         return b.size() == r.size() && (b[0] != r[0] || b[1] != r[1]) &&
                std::equal(r.begin() + 2, r.end(), b.begin() + 2);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(TcpFaultName(row.fault)) + " on " + row.framing->scheme);
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start(*row.framing, Always(row.fault)));
    long once = 0;
    for (int i = 0; i < 4; ++i) {
      const Arrivals got = rig.Exchange();
      ASSERT_FALSE(got.empty());
      EXPECT_TRUE(row.holds(row.framing->reply, got)) << GetHEXString(Bytes(got));
      once += Bytes(got) == row.framing->reply;
    }
    const TcpFaultCounts counts = rig.proxy.Counts();
    // Only a copy the thread could not send in time is withheld, and each
    // such is counted.
    EXPECT_EQ(counts.withheld, row.fault == TcpFault::kDuplicate ? once : 0);
    EXPECT_EQ(counts.replies, 4);
    EXPECT_EQ(counts.faulted[size_t(row.fault)], 4);
    EXPECT_EQ(counts.Faulted(), 4);
  }
}

// RTU has no transaction identifier to change: such a plan leaves replies
// as they are.
TEST(FaultyTcpProxy, AWrongTransactionIsForModbusTcpOnly) {
  Rig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Start(kRtu, Always(TcpFault::kWrongTransaction)));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Bytes(rig.Exchange()), kRtu.reply);
  EXPECT_EQ(rig.proxy.Counts().Faulted(), 0);
}

// Mixed: every kind the framing has turns up; a probability of 0.25 faults
// about a quarter.
TEST(FaultyTcpProxy, MixedGivesEveryKindAndTheProbabilityHolds) {
  for (const Framing& f : {kRtu, kMbap}) {
    SCOPED_TRACE(f.scheme);
    Rig rig;
    TcpFaultPlan plan = Always(TcpFault::kMixed);
    plan.probability = 0.25;
    plan.lateMinMs = plan.lateMaxMs = 1;  // keep the run short
    plan.pieceMinMs = plan.pieceMaxMs = 2;
    ASSERT_NO_FATAL_FAILURE(rig.Start(f, plan));
    constexpr int kReplies = 160;
    for (int i = 0; i < kReplies; ++i) ASSERT_FALSE(rig.Exchange(20).empty());
    const TcpFaultCounts counts = rig.proxy.Counts();
    EXPECT_EQ(counts.replies, kReplies);
    const TcpFault last =
        f.scheme == std::string("mbtcp") ? TcpFault::kWrongTransaction : TcpFault::kPieces;
    for (int k = int(TcpFault::kDuplicate); k <= int(last); ++k) {
      EXPECT_GE(counts.faulted[size_t(k)], 1) << TcpFaultName(TcpFault(k));
    }
    if (last == TcpFault::kPieces) {
      EXPECT_EQ(counts.faulted[size_t(TcpFault::kWrongTransaction)], 0);
    }
    EXPECT_EQ(counts.faulted[size_t(TcpFault::kMixed)], 0);
    // 40 expected; the binomial's spread is about 5.5.
    EXPECT_GE(counts.Faulted(), 22);
    EXPECT_LE(counts.Faulted(), 58);
  }
}

// A late reply held for a connection that has gone never reaches the next
// one: each tool connection has its own way to the module.
TEST(FaultyTcpProxy, AReplyHeldForAClosedConnectionGoesNowhere) {
  Rig rig;
  TcpFaultPlan plan = Always(TcpFault::kLate);
  plan.lateMinMs = plan.lateMaxMs = 300;
  ASSERT_NO_FATAL_FAILURE(rig.Start(kRtu, plan));
  ASSERT_EQ(::send(rig.tool, kRtu.request.data(), kRtu.request.size(), MSG_NOSIGNAL),
            ssize_t(kRtu.request.size()));
  ASSERT_EQ(rig.module.Read(kRtu.request.size(), 10000), kRtu.request);
  ASSERT_TRUE(rig.module.Write(kRtu.reply));
  ::close(rig.tool);
  rig.tool = -1;
  rig.proxy.SetPlan({});
  const int second = ConnectTo(uint16_t(rig.PortOfProxy()));
  ASSERT_GE(second, 0);
  LoopbackPeer& module = rig.module;
  ASSERT_TRUE(module.Accept(10000));
  pollfd p{second, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 600), 0) << "the first connection's reply came to the second";
  EXPECT_EQ(rig.proxy.Counts().connections, 2);
  ::close(second);
}

}  // namespace
