// The fault-injecting line itself, between a tool's terminal and a module's
// terminal that the test plays both: requests pass untouched, the tool's
// line settings reach the module's terminal, and each fault does to a reply
// what it says and is counted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "testing/FaultLine.h"
#include "testing/Frames.h"
#include "testing/Pty.h"
#include "tests/support/Arrivals.h"

using namespace kv27;

namespace {

// The module's terminal is a pty of the test's; the tool's is the line's COM1.
struct Rig {
  void Start(const FaultPlan& plan) {
    ASSERT_TRUE(module.Open(true));
    const Result<void> started = line.Start(module.slavePath, 1, plan);
    ASSERT_TRUE(started) << started.text();
    tool = ::open((line.PortsPath() + "/COM1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(tool, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(tool, &t), 0);
    cfmakeraw(&t);
    cfsetospeed(&t, B9600);
    cfsetispeed(&t, B9600);
    ASSERT_EQ(tcsetattr(tool, TCSANOW, &t), 0);
  }
  ~Rig() {
    line.Stop();
    if (tool >= 0) ::close(tool);
  }

  // The tool sends `request`; the module, once it has it whole, answers
  // `reply`; what reaches the tool until it has been quiet for `quietMs`
  // (or 3 s have passed).
  std::vector<Arrival> Exchange(const ByteFrame& request, const ByteFrame& reply,
                                int quietMs = 150) {
    EXPECT_EQ(::write(tool, request.data(), request.size()), ssize_t(request.size()));
    EXPECT_EQ(module.ReadMaster(request.size(), 10000), request) << "passed on untouched";
    const auto written = Steady::now();
    EXPECT_EQ(::write(module.master, reply.data(), reply.size()), ssize_t(reply.size()));
    std::vector<Arrival> got;
    for (;;) {
      const int quietFor = got.empty() ? 3000 : quietMs;
      pollfd p{tool, POLLIN, 0};
      if (::poll(&p, 1, quietFor) <= 0) break;
      uint8_t buf[64];
      const ssize_t n = ::read(tool, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) got.push_back({MsSince(written), buf[i]});
    }
    return got;
  }

  Pty module;
  FaultLine line;
  int tool = -1;
  const ByteFrame request = WithCRC({0x01, 0x03, 0x00, 0x28, 0x00, 0x01});
  const ByteFrame reply = OneRegisterReply(0x01, 0x03, 0x01F4);
};

FaultPlan Always(LineFault fault) {
  FaultPlan plan;
  plan.fault = fault;
  plan.probability = 1;
  return plan;
}

TEST(FaultLine, WithoutFaultsRepliesPassWholeAtTheLinePace) {
  Rig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Start({}));
  for (int i = 0; i < 3; ++i) {
    const auto got = rig.Exchange(rig.request, rig.reply);
    EXPECT_EQ(Bytes(got), rig.reply);
    // Seven characters at 9600 bit/s take 7.3 ms on the line: the last
    // cannot come sooner after the module sent the reply (a reader that is
    // late only sees it later).
    ASSERT_FALSE(got.empty());
    EXPECT_GE(got.back().ms, 7.0);
  }
  const FaultCounts counts = rig.line.Counts();
  EXPECT_EQ(counts.replies, 3);
  EXPECT_EQ(counts.Faulted(), 0);
}

TEST(FaultLine, TheToolsLineSettingsReachTheModulesTerminal) {
  Rig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Start({}));
  termios t{};
  ASSERT_EQ(tcgetattr(rig.tool, &t), 0);
  cfsetospeed(&t, B19200);
  cfsetispeed(&t, B19200);
  t.c_cflag |= CSTOPB | PARENB | PARODD;
  ASSERT_EQ(tcsetattr(rig.tool, TCSANOW, &t), 0);
  EXPECT_EQ(Bytes(rig.Exchange(rig.request, rig.reply)), rig.reply);
  termios m{};
  ASSERT_EQ(tcgetattr(rig.module.slave, &m), 0);
  EXPECT_EQ(cfgetospeed(&m), speed_t(B19200));
  EXPECT_TRUE(m.c_cflag & CSTOPB);
  EXPECT_TRUE(m.c_cflag & PARODD);
  EXPECT_EQ(rig.line.Counts().settingsCopies, 1);
  // Unchanged settings are not copied again.
  EXPECT_EQ(Bytes(rig.Exchange(rig.request, rig.reply)), rig.reply);
  EXPECT_EQ(rig.line.Counts().settingsCopies, 1);
}

// What each fault, given to every reply, makes of the reply.
TEST(FaultLine, EachFaultDoesWhatItSays) {
  using Arrivals = std::vector<Arrival>;
  const struct {
    LineFault fault;
    bool (*holds)(const ByteFrame& reply, const std::vector<Arrival>& got);
  } rows[] = {
      {LineFault::kDuplicate,
       [](const ByteFrame& r, const std::vector<Arrival>& got) {
         ByteFrame twice = r;
         twice.insert(twice.end(), r.begin(), r.end());
         return Bytes(got) == twice;
       }},
      {LineFault::kLate,
       [](const ByteFrame& r, const std::vector<Arrival>& got) {
         return Bytes(got) == r && got.front().ms >= 200;
       }},
      {LineFault::kGarbage,
       [](const ByteFrame& r, const std::vector<Arrival>& got) {
         const ByteFrame b = Bytes(got);
         const bool before = b.size() > r.size() && std::equal(r.rbegin(), r.rend(), b.rbegin());
         const bool after = b.size() > r.size() && std::equal(r.begin(), r.end(), b.begin());
         return b.size() <= r.size() + 4 && (before || after);
       }},
      {LineFault::kBitFlip,
       [](const ByteFrame& r, const std::vector<Arrival>& got) {
         const ByteFrame b = Bytes(got);
         if (b.size() != r.size()) return false;
         int bits = 0;
         for (size_t i = 0; i < b.size(); ++i) bits += __builtin_popcount(unsigned(b[i] ^ r[i]));
         return bits == 1;
       }},
      {LineFault::kDropByte,
       [](const ByteFrame& r, const std::vector<Arrival>& got) {
         const ByteFrame b = Bytes(got);
         if (b.size() + 1 != r.size()) return false;
         for (size_t skip = 0; skip < r.size(); ++skip) {
           ByteFrame less = r;
           less.erase(less.begin() + std::ptrdiff_t(skip));
           if (less == b) return true;
         }
         return false;
       }},
      {LineFault::kPieces,
       [](const ByteFrame& r, const std::vector<Arrival>& got) {
         // The pause (16 ms at least) and seven characters: the last byte
         // cannot come sooner, however late the reader looks.
         return Bytes(got) == r && got.back().ms >= 16 + 7;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(LineFaultName(row.fault));
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start(Always(row.fault)));
    for (int i = 0; i < 4; ++i) {
      const Arrivals got = rig.Exchange(rig.request, rig.reply);
      ASSERT_FALSE(got.empty());
      EXPECT_TRUE(row.holds(rig.reply, got)) << GetHEXString(Bytes(got));
    }
    const FaultCounts counts = rig.line.Counts();
    EXPECT_EQ(counts.replies, 4);
    EXPECT_EQ(counts.faulted[size_t(row.fault)], 4);
    EXPECT_EQ(counts.Faulted(), 4);
  }
}

// A dropped reply never reaches the tool; the next one, unfaulted, does.
TEST(FaultLine, ADroppedReplyNeverArrives) {
  Rig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Start(Always(LineFault::kDropReply)));
  EXPECT_TRUE(rig.Exchange(rig.request, rig.reply).empty());
  rig.line.SetPlan(FaultPlan{});
  EXPECT_EQ(Bytes(rig.Exchange(rig.request, rig.reply)), rig.reply);
  const FaultCounts counts = rig.line.Counts();
  EXPECT_EQ(counts.replies, 2);
  EXPECT_EQ(counts.faulted[size_t(LineFault::kDropReply)], 1);
  EXPECT_EQ(counts.Faulted(), 1);
}

// Mixed: every kind turns up; a probability of 0.25 faults about a quarter.
TEST(FaultLine, MixedGivesEveryKindAndTheProbabilityHolds) {
  Rig rig;
  FaultPlan plan = Always(LineFault::kMixed);
  plan.probability = 0.25;
  plan.lateMinMs = plan.lateMaxMs = 1;  // keep the run short
  plan.piecePausesMs = {2};
  ASSERT_NO_FATAL_FAILURE(rig.Start(plan));
  constexpr int kReplies = 160;
  for (int i = 0; i < kReplies; ++i) {
    ASSERT_FALSE(rig.Exchange(rig.request, rig.reply, 20).empty());
  }
  const FaultCounts counts = rig.line.Counts();
  EXPECT_EQ(counts.replies, kReplies);
  for (int k = int(LineFault::kDuplicate); k <= int(LineFault::kPieces); ++k) {
    EXPECT_GE(counts.faulted[size_t(k)], 1) << LineFaultName(LineFault(k));
  }
  EXPECT_EQ(counts.faulted[size_t(LineFault::kMixed)], 0);
  // 40 expected; the binomial's spread is about 5.5.
  EXPECT_GE(counts.Faulted(), 22);
  EXPECT_LE(counts.Faulted(), 58);
}

}  // namespace
