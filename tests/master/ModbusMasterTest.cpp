// The master in virtual time, against scripted peers and the simulated
// module: how a reply ends (length, silence, timeout), retries, the drain of
// stale bytes, the checks that keep a wrong reply from being taken, and the
// frame gap at each rate.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "master/LineOpener.h"
#include "master/ModbusMaster.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/Frames.h"
#include "testing/SimBench.h"
#include "testing/VirtualRuntime.h"

namespace kv27 {
namespace {

// Answers every write with scripted chunks: each chunk's bytes arrive
// together, `afterMs` after the previous chunk (the first after the request
// has crossed the line: `crossMs` after the write).
class ScriptedPeer : public LinePeer {
 public:
  struct Chunk {
    ByteFrame bytes;
    uint32_t afterMs;
  };
  std::vector<std::vector<Chunk>> answers;  // one per write; none: silent
  size_t writes = 0;
  uint32_t crossMs = 0;

  void OnToolWrite(FakeSerialLibrary& library, int port, const ByteFrame&, uint32_t tick) override {
    const size_t n = writes++;
    if (n >= answers.size()) return;
    uint32_t at = tick + crossMs;
    for (const Chunk& c : answers[n]) {
      at += c.afterMs;
      library.Deliver(port, c.bytes, at);
    }
  }
};

// The request's 8 bytes on the line, in whole ms (9 at 9600 8N1).
uint32_t CrossMs(const LineFormat& line) { return uint32_t(std::ceil(LineTimeMs(line, 8) - 1e-9)); }

// A master on a port whose line has been quiet since the master came, so
// that its first request goes out at once.
struct Rig {
  explicit Rig(LineFormat line = {}) : line(line), cross(CrossMs(line)) {
    lib.AddPort(1).peer = &peer;
    peer.crossMs = cross;
    EXPECT_EQ(OpenLine(lib, 1, line), kSioOk);
    master = std::make_unique<ModbusMaster>(lib, rt, 1, line);
    QObject::connect(master.get(), &ModbusMaster::FrameLogged, [this](const MasterFrame& f) {
      if (f.direction == FrameDirection::kReceived) answeredAt = f.tick;
    });
    rt.Advance(uint64_t(master->GuardMs()));
  }
  // Submits `request` and runs virtual time until it is done.
  MasterResult Run(const MasterRequest& request, uint64_t maxMs = 10000) {
    std::optional<MasterResult> result;
    master->Submit(request, [&](const MasterResult& r) {
      result = r;
      doneAt = rt.now();
    });
    startedAt = rt.now();
    startedUs = rt.nowUs();
    EXPECT_TRUE(rt.AdvanceUntil([&] { return result.has_value(); }, maxMs));
    return result.value_or(MasterResult{});
  }
  LineFormat line;
  uint32_t cross;
  VirtualRuntime rt;
  FakeSerialLibrary lib{static_cast<Runtime&>(rt)};
  ScriptedPeer peer;
  std::unique_ptr<ModbusMaster> master;
  // When the last reply's last byte came (a read that passed is handed out
  // the guard's ticks later, after the hold).
  uint64_t startedAt = 0, doneAt = 0, answeredAt = 0;
  uint64_t startedUs = 0;
};

const MasterRequest kReadUpper = MasterRequest::Read(1, Function::kReadHolding, 0x003C);
const ByteFrame kUpperReply = Framed("01 03 02 00 7D");  // 12.5

TEST(ModbusMaster, RepliesAreJudgedByLengthCrcAddressFunctionCountAndEcho) {
  struct Case {
    const char* what;
    MasterRequest request;
    ByteFrame reply;
    MasterOutcome outcome;
    std::vector<uint16_t> registers;
  };
  ByteFrame badCrc = kUpperReply;
  badCrc.back() ^= 0xFF;
  const Case cases[] = {
      {"a good read", kReadUpper, kUpperReply, MasterOutcome::kOk, {0x007D}},
      {"two registers",
       MasterRequest::Read(1, Function::kReadInput, 0, 2),
       Framed("01 04 04 12 34 AB CD"),
       MasterOutcome::kOk,
       {0x1234, 0xABCD}},
      {"a good write",
       MasterRequest::Write(1, 0x003C, 0x007D),
       Framed("01 06 00 3C 00 7D"),
       MasterOutcome::kOk,
       {0x007D}},
      {"CRC", kReadUpper, badCrc, MasterOutcome::kCrcError, {}},
      {"address", kReadUpper, Framed("02 03 02 00 7D"), MasterOutcome::kMismatch, {}},
      {"function", kReadUpper, Framed("01 04 02 00 7D"), MasterOutcome::kMismatch, {}},
      {"byte count",
       MasterRequest::Read(1, Function::kReadHolding, 0x003C, 2),
       Framed("01 03 02 00 7D 00 00"),
       MasterOutcome::kMismatch,
       {}},
      {"echoed value",
       MasterRequest::Write(1, 0x003C, 0x007D),
       Framed("01 06 00 3C 00 7E"),
       MasterOutcome::kMismatch,
       {}},
      {"echoed register",
       MasterRequest::Write(1, 0x003C, 0x007D),
       Framed("01 06 00 3D 00 7D"),
       MasterOutcome::kMismatch,
       {}},
      {"exception", kReadUpper, Framed("01 83 02"), MasterOutcome::kException, {}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.peer.answers = {{{c.reply, 5}}};
    const MasterResult r = rig.Run(c.request);
    EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << r.problem;
    EXPECT_EQ(r.registers, c.registers) << c.what;
    EXPECT_EQ(r.reply, c.reply) << c.what;
    EXPECT_EQ(r.ok(), r.problem.empty()) << c.what;
    // The reply ends with its last byte, not after a silence; a read that
    // passed is held for the guard after it.
    EXPECT_EQ(rig.answeredAt, rig.startedAt + rig.cross + 5) << c.what;
    // The station's first reply: held for as long again as it took to
    // begin, the guard and the slack.
    const bool held =
        c.outcome == MasterOutcome::kOk && c.request.function != Function::kWriteSingle;
    const uint64_t hold =
        rig.cross + 5 + uint64_t(rig.master->GuardMs()) + uint64_t(ModbusMaster::kFirstHoldSlackMs);
    EXPECT_EQ(rig.doneAt, rig.answeredAt + (held ? hold : 0u)) << c.what;
    const MasterCounters& k = rig.master->counters();
    EXPECT_EQ(k.requests, 1u) << c.what;
    EXPECT_EQ(k.replies,
              c.outcome == MasterOutcome::kOk || c.outcome == MasterOutcome::kException ? 1u : 0u)
        << c.what;
    EXPECT_EQ(k.crcErrors, c.outcome == MasterOutcome::kCrcError ? 1u : 0u) << c.what;
    EXPECT_EQ(k.mismatches, c.outcome == MasterOutcome::kMismatch ? 1u : 0u) << c.what;
    EXPECT_EQ(k.exceptions, c.outcome == MasterOutcome::kException ? 1u : 0u) << c.what;
    EXPECT_FALSE(rig.lib.Watched(1)) << c.what;  // an idle master does not watch
  }
}

TEST(ModbusMaster, ExceptionsAreNamedWithTheirModbusMeaning) {
  Rig rig;
  rig.peer.answers = {{{Framed("01 86 03"), 4}}};
  const MasterResult r = rig.Run(MasterRequest::Write(1, 0x0025, 0x1234));
  EXPECT_EQ(r.outcome, MasterOutcome::kException);
  EXPECT_EQ(r.exceptionCode, 0x03);
  EXPECT_EQ(r.problem, "exception 03 (illegal data value)");
  EXPECT_EQ(ExceptionMeaning(0x02), "illegal data address");
  EXPECT_EQ(ExceptionMeaning(0x01), "illegal function");
}

// At 9600 8N1 the 8-byte request takes 8.33 ms on the line, so the
// response timeout runs out 9 + 1000 ms after the write.
TEST(ModbusMaster, NoReplyTimesOutAfterTheRequestsLineTimeAndTheTimeout) {
  for (const int timeout : {1000, 250}) {
    Rig rig;
    rig.master->SetResponseTimeoutMs(timeout);
    const long readsBefore = rig.lib.Port(1)->reads;
    const MasterResult r = rig.Run(kReadUpper);
    EXPECT_EQ(r.outcome, MasterOutcome::kTimeout);
    EXPECT_EQ(rig.doneAt - rig.startedAt, uint64_t(9 + timeout));
    EXPECT_EQ(r.problem, "no reply within " + std::to_string(timeout) + " ms");
    EXPECT_EQ(rig.master->counters().timeouts, 1u);
    // Waiting is not polling: the drain and the read when the time is up.
    EXPECT_LE(rig.lib.Port(1)->reads - readsBefore, 3);
  }
}

TEST(ModbusMaster, RetriesAfterATimeoutAndAWrongReply) {
  Rig rig;
  rig.master->SetRetries(2);
  rig.master->SetResponseTimeoutMs(100);
  ByteFrame badCrc = kUpperReply;
  badCrc[3] ^= 0x01;
  rig.peer.answers = {{}, {{badCrc, 5}}, {{kUpperReply, 5}}};
  const MasterResult r = rig.Run(kReadUpper);
  EXPECT_EQ(r.outcome, MasterOutcome::kOk);
  EXPECT_EQ(r.attempts, 3);
  EXPECT_EQ(rig.lib.Port(1)->writes.size(), 3u);
  const MasterCounters& k = rig.master->counters();
  EXPECT_EQ(k.requests, 3u);
  EXPECT_EQ(k.timeouts, 1u);
  EXPECT_EQ(k.crcErrors, 1u);
  EXPECT_EQ(k.replies, 1u);

  // An exception is an answer: it is not tried again.
  rig.peer.answers.push_back({{Framed("01 83 02"), 5}});
  EXPECT_EQ(rig.Run(kReadUpper).attempts, 1);
}

TEST(ModbusMaster, AFlippedExceptionBitDoesNotCutTheRetriesShort) {
  // A write's echo whose function byte lost a bit to the exception flag is
  // read as the 5 bytes of an exception; the retry's whole echo is read
  // whole again, not cut at those 5.
  for (const MasterRequest& request : {MasterRequest::Write(1, 0x003C, 100), kReadUpper}) {
    SCOPED_TRACE(int(request.function));
    Rig rig;
    rig.master->SetRetries(2);
    rig.master->SetResponseTimeoutMs(100);
    const ByteFrame good =
        request.function == Function::kWriteSingle ? Framed("01 06 00 3C 00 64") : kUpperReply;
    ByteFrame flipped = good;
    flipped[1] |= 0x80;
    rig.peer.answers = {{{flipped, 5}}, {{good, 5}}};
    const MasterResult r = rig.Run(request);
    EXPECT_EQ(r.outcome, MasterOutcome::kOk) << r.problem;
    EXPECT_EQ(r.attempts, 2);
  }
}

TEST(ModbusMaster, StaleBytesAreDrainedAndReportedBeforeTheRequest) {
  Rig rig;
  std::vector<MasterFrame> frames;
  QObject::connect(rig.master.get(), &ModbusMaster::FrameLogged,
                   [&](const MasterFrame& f) { frames.push_back(f); });
  // A late reply of someone else's request is still waiting on the line.
  rig.lib.Deliver(1, kUpperReply, 0);
  rig.rt.Advance(20);
  rig.peer.answers = {{{Framed("01 03 02 00 64"), 5}}};
  const MasterResult r = rig.Run(kReadUpper);
  EXPECT_EQ(r.outcome, MasterOutcome::kOk);
  EXPECT_EQ(r.registers, std::vector<uint16_t>{0x0064});
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].direction, FrameDirection::kUnexpected);
  EXPECT_EQ(frames[0].bytes, kUpperReply);
  EXPECT_EQ(frames[1].direction, FrameDirection::kSent);
  EXPECT_EQ(frames[1].bytes, RequestFrame(kReadUpper));
  EXPECT_EQ(frames[2].direction, FrameDirection::kReceived);
  EXPECT_EQ(frames[2].tick, frames[1].tick + rig.cross + 5);
  EXPECT_EQ(rig.master->counters().unexpectedBytes, kUpperReply.size());
}

// The frame gap: 3.5 characters from the actual bits per character, 1.75 ms
// above 19200 bit/s, rounded up to the millisecond. It is the guard before a
// request and the least pause that may end a reply.
TEST(ModbusMaster, TheFrameGapIsThreeAndAHalfCharacters) {
  struct Case {
    int32_t rate;
    Parity parity;
    int silenceMs;  // ceil(3.5 * bits * 1000 / rate), or ceil(1.75)
  };
  const Case cases[] = {
      {9600, Parity::kNone, 4},    // 3.65 ms
      {9600, Parity::kEven, 5},    // 4.01 ms (11 bits)
      {19200, Parity::kNone, 2},   // 1.82 ms
      {19200, Parity::kEven, 3},   // 2.01 ms
      {115200, Parity::kNone, 2},  // 1.75 ms
      {115200, Parity::kEven, 2},
  };
  for (const Case& c : cases) {
    const LineFormat line{c.rate, StopBits::kOne, c.parity};
    EXPECT_EQ(ModbusMaster::SilenceMs(line), c.silenceMs) << c.rate;
    Rig rig(line);
    rig.master->SetByteTimeoutMs(1);
    EXPECT_EQ(rig.master->ByteTimeoutMs(), c.silenceMs) << c.rate;
  }
}

// USB adapters hand a reply over in pieces (an FTDI chip every 16 ms by
// default). A pause inside a reply up to the byte timeout (50 ms unless set)
// is no end: the reply is taken at the first try. A longer one ends it
// there, short, as an incomplete reply, and what comes after is not taken
// for the next request.
TEST(ModbusMaster, AReplyInPiecesIsTakenWholeUpToTheByteTimeout) {
  struct Case {
    int32_t rate;
    int byteTimeoutMs;  // 0: the default
    int pauseMs;
    bool whole;
  };
  const Case cases[] = {
      {9600, 0, 16, true},    {9600, 0, 40, true},    {9600, 0, 50, true},
      {9600, 0, 51, false},   {115200, 0, 16, true},  {115200, 0, 40, true},
      {115200, 0, 51, false}, {115200, 10, 10, true}, {115200, 10, 11, false},
  };
  const ByteFrame head(kUpperReply.begin(), kUpperReply.begin() + 3);
  const ByteFrame tail(kUpperReply.begin() + 3, kUpperReply.end());
  for (const Case& c : cases) {
    const LineFormat line{c.rate, StopBits::kOne, Parity::kNone};
    Rig rig(line);
    if (c.byteTimeoutMs > 0) rig.master->SetByteTimeoutMs(c.byteTimeoutMs);
    const int allowed = rig.master->ByteTimeoutMs();
    EXPECT_EQ(allowed, c.byteTimeoutMs > 0 ? c.byteTimeoutMs : 50);
    rig.peer.answers = {{{head, 2}, {tail, uint32_t(c.pauseMs)}}};
    const MasterResult r = rig.Run(kReadUpper);
    const auto what = [&] {
      return std::to_string(c.rate) + " pause " + std::to_string(c.pauseMs);
    };
    if (c.whole) {
      EXPECT_EQ(r.outcome, MasterOutcome::kOk) << what() << r.problem;
      EXPECT_EQ(r.attempts, 1) << what();
      EXPECT_EQ(rig.answeredAt, rig.startedAt + rig.cross + 2 + uint32_t(c.pauseMs)) << what();
      continue;
    }
    EXPECT_EQ(r.outcome, MasterOutcome::kIncomplete) << what();
    EXPECT_EQ(rig.doneAt, rig.startedAt + rig.cross + 2 + uint32_t(allowed)) << what();
    EXPECT_EQ(r.reply, head) << what();
    EXPECT_EQ(r.problem, "the reply stopped after 3 of 7 bytes: 01 03 02") << what();
    EXPECT_EQ(rig.master->counters().incomplete, 1u) << what();
    // What came after the pause is not taken for the next request.
    rig.peer.answers.push_back({{Framed("01 03 02 00 64"), 5}});
    const MasterResult next = rig.Run(kReadUpper);
    EXPECT_EQ(next.outcome, MasterOutcome::kOk) << what() << next.problem;
    EXPECT_EQ(next.registers, std::vector<uint16_t>{0x0064}) << what();
    EXPECT_EQ(rig.master->counters().unexpectedBytes, tail.size()) << what();
  }
}

// A reply that paused too long ends as incomplete; its tail, and a whole
// second copy of it, come later. The retry waits for the line to be quiet
// for the response timeout, drops both, and takes only its own reply: a
// stale reply of the same shape is never taken for it.
TEST(ModbusMaster, AfterABrokenReplyTheLineFallsQuietBeforeTheNextRequest) {
  Rig rig;  // 9600 8N1: byte timeout 50 ms
  rig.master->SetRetries(1);
  rig.master->SetResponseTimeoutMs(200);
  std::vector<MasterFrame> sent;
  QObject::connect(rig.master.get(), &ModbusMaster::FrameLogged, [&](const MasterFrame& f) {
    if (f.direction == FrameDirection::kSent) sent.push_back(f);
  });
  const ByteFrame stale = Framed("01 03 02 AC BA");  // another register's value
  const ByteFrame head(stale.begin(), stale.begin() + 3), tail(stale.begin() + 3, stale.end());
  rig.peer.answers = {{{head, 10}, {tail, 60}, {stale, 30}}, {{kUpperReply, 5}}};
  const MasterResult r = rig.Run(kReadUpper);
  EXPECT_EQ(r.outcome, MasterOutcome::kOk) << r.problem;
  EXPECT_EQ(r.registers, std::vector<uint16_t>{0x007D});
  EXPECT_EQ(r.attempts, 2);
  ASSERT_EQ(sent.size(), 2u);
  // The last stray byte came 100 ms after the request crossed; quiet 200 ms later.
  EXPECT_EQ(sent[1].tick - sent[0].tick, rig.cross + 100u + 200u);
  EXPECT_EQ(rig.master->counters().unexpectedBytes, tail.size() + stale.size());
  EXPECT_EQ(rig.master->counters().incomplete, 1u);
}

TEST(ModbusMaster, AReplyInChunksWithShortPausesIsOneReply) {
  Rig rig;  // 9600 8N1: silence 4 ms
  const ByteFrame r9 = Framed("01 03 04 00 7D FF F6");
  rig.peer.answers = {
      {{{r9[0], r9[1]}, 6}, {{r9[2], r9[3], r9[4]}, 3}, {{r9[5]}, 3}, {{r9[6], r9[7], r9[8]}, 2}}};
  const MasterResult r = rig.Run(MasterRequest::Read(1, Function::kReadHolding, 0x003C, 2));
  EXPECT_EQ(r.outcome, MasterOutcome::kOk) << r.problem;
  EXPECT_EQ(r.registers, (std::vector<uint16_t>{0x007D, 0xFFF6}));
  EXPECT_EQ(rig.answeredAt, rig.startedAt + rig.cross + 14);
  EXPECT_EQ(r.responseMs, rig.cross + 14);
}

TEST(ModbusMaster, QueuedRequestsGoOneAtATimeInOrder) {
  Rig rig;
  rig.peer.answers = {{{Framed("01 03 02 00 01"), 5}},
                      {{Framed("01 03 02 00 02"), 5}},
                      {{Framed("01 03 02 00 03"), 5}}};
  std::vector<uint16_t> got;
  for (int i = 0; i < 3; ++i) {
    rig.master->Submit(kReadUpper, [&](const MasterResult& r) {
      got.push_back(r.registers.at(0));
      // One request on the line at a time: the next has not been written.
      EXPECT_EQ(rig.lib.Port(1)->writes.size(), got.size());
    });
  }
  EXPECT_EQ(rig.lib.Port(1)->writes.size(), 1u);
  EXPECT_EQ(rig.master->QueueLength(), 2u);
  rig.rt.AdvanceUntil([&] { return got.size() == 3; }, 1000);
  EXPECT_EQ(got, (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_FALSE(rig.master->Busy());
}

// Before every request the line is quiet for the guard, to the station that
// has just answered too: the frame gap, or 5 ms where that is shorter,
// counted in microseconds, so not a tick more (a clock of whole ticks would
// need one more, GuardTicks). A copy of the reply that comes within it is
// dropped, and the line must then stay quiet for a response time.
TEST(ModbusMaster, TheGuardComesBeforeEveryRequest) {
  for (const auto& [rate, guard] : {std::pair{9600, 5}, std::pair{4800, 8}, std::pair{115200, 5}}) {
    const LineFormat line{rate, StopBits::kOne, Parity::kNone};
    EXPECT_EQ(ModbusMaster::GuardMs(line), guard) << rate;
    EXPECT_EQ(ModbusMaster::GuardTicks(line), guard + 1) << rate;
    Rig rig(line);
    rig.peer.answers = {{{Framed("01 06 00 3C 00 7D"), 5}}};
    // A write is not held: the guard shows before the next request.
    rig.Run(MasterRequest::Write(1, 0x003C, 0x007D));
    const uint64_t answered = rig.answeredAt;
    rig.master->Submit(kReadUpper, [](const MasterResult&) {});
    rig.rt.AdvanceUntil([&] { return rig.lib.Port(1)->writes.size() == 2; }, 100);
    EXPECT_EQ(rig.rt.nowUs() - answered * 1000, uint64_t(guard) * 1000) << rate;
  }
  Rig rig;  // 9600 8N1: guard 5 ms
  rig.master->SetResponseTimeoutMs(100);
  const ByteFrame echo = Framed("01 06 00 3C 00 7D");
  // The read's reply comes with a copy 2 ms after it.
  rig.peer.answers = {{{echo, 5}}, {{kUpperReply, 5}, {kUpperReply, 2}}};
  rig.Run(MasterRequest::Write(1, 0x003C, 0x007D));
  std::optional<MasterResult> second;
  rig.master->Submit(kReadUpper, [&](const MasterResult& r) { second = r; });
  EXPECT_EQ(rig.lib.Port(1)->writes.size(), 1u);
  rig.rt.AdvanceUs(4999);
  EXPECT_EQ(rig.lib.Port(1)->writes.size(), 1u);
  rig.rt.AdvanceUs(1);
  EXPECT_EQ(rig.lib.Port(1)->writes.size(), 2u);
  rig.rt.AdvanceUntil([&] { return second.has_value(); }, 100);
  // The copy came in the hold after the reply: it says the same, and the
  // reply is handed out; the next request waits for 100 ms of quiet.
  ASSERT_TRUE(second && second->ok()) << (second ? second->problem : "");
  EXPECT_EQ(second->registers, std::vector<uint16_t>{0x007D});
  const ByteFrame& copy = kUpperReply;
  const uint64_t replyEnd = rig.answeredAt;
  std::optional<MasterResult> third;
  rig.peer.answers.push_back({{Framed("01 03 02 00 64"), 5}});
  rig.master->Submit(MasterRequest::Read(1, Function::kReadHolding, 0x003D),
                     [&](const MasterResult& r) { third = r; });
  rig.rt.AdvanceUntil([&] { return third.has_value(); }, 1000);
  ASSERT_TRUE(third && third->ok()) << (third ? third->problem : "");
  EXPECT_EQ(third->registers, std::vector<uint16_t>{0x0064});
  EXPECT_EQ(rig.lib.Port(1)->writes.size(), 3u);
  EXPECT_EQ(rig.master->counters().unexpectedBytes, copy.size());
  EXPECT_EQ(third->responseMs, rig.cross + 5);
  EXPECT_GE(rig.rt.now() - replyEnd, 2u + 100u);
}

// The copy window is a setting of the line: the guard before a request and
// the hold after a read are the frame gap or the window, whichever is
// longer, to the microsecond; 0 leaves the frame gap alone.
TEST(ModbusMaster, TheCopyWindowSetsTheGuardAndTheHold) {
  for (const int32_t rate : {9600, 115200}) {
    const LineFormat line{rate, StopBits::kOne, Parity::kNone};
    for (const int window : {0, 2, 5, 12}) {
      const std::string what = std::to_string(rate) + " bit/s, window " + std::to_string(window);
      Rig rig(line);
      rig.master->SetCopyWindowMs(window);
      EXPECT_EQ(rig.master->CopyWindowMs(), window) << what;
      const int guard = std::max(ModbusMaster::SilenceMs(line), window);
      EXPECT_EQ(rig.master->GuardMs(), guard) << what;
      EXPECT_EQ(rig.master->GuardUs(), int64_t(guard) * 1000) << what;
      rig.peer.answers = {{{kUpperReply, 5}}, {{kUpperReply, 5}}, {{kUpperReply, 5}}};
      // In microseconds of virtual time: the scripted replies come on whole
      // milliseconds, the hold ends between them.
      std::vector<uint64_t> sentUs;
      uint64_t doneUs = 0;
      QObject::connect(rig.master.get(), &ModbusMaster::FrameLogged, [&](const MasterFrame& f) {
        if (f.direction == FrameDirection::kSent) sentUs.push_back(rig.rt.nowUs());
      });
      QObject::connect(rig.master.get(), &ModbusMaster::Finished,
                       [&](const MasterResult&) { doneUs = rig.rt.nowUs(); });
      ASSERT_TRUE(rig.Run(kReadUpper).ok()) << what;
      // After the station's first reply, a reply is held for the guard
      // after the time the head of an answer behind it would take (the
      // scripted reply comes whole, so it ends as it begins).
      const uint64_t headUs = uint64_t(std::ceil(LineTimeMs(line, 3) * 1000 - 1e-6));
      ASSERT_TRUE(rig.Run(kReadUpper).ok()) << what;
      EXPECT_EQ(doneUs - rig.answeredAt * 1000, headUs + uint64_t(guard) * 1000) << what;
      ASSERT_TRUE(rig.Run(kReadUpper).ok()) << what;
      // The hold covered the guard: the next request went at once.
      ASSERT_EQ(sentUs.size(), 3u) << what;
      EXPECT_EQ(sentUs[2], rig.startedUs) << what;
    }
  }
  EXPECT_EQ(ModbusMaster::GuardMs(LineFormat{115200}), ModbusMaster::kDefaultCopyWindowMs);
}

// A new master knows nothing of what went before it on the line: its first
// request waits for the guard, and for a response time of quiet when
// bytes arrive meanwhile (a reply another program's request left behind).
TEST(ModbusMaster, ANewMasterWaitsForQuietBeforeItsFirstRequest) {
  VirtualRuntime rt;
  FakeSerialLibrary lib{static_cast<Runtime&>(rt)};
  ScriptedPeer peer;
  peer.crossMs = CrossMs(LineFormat{});
  lib.AddPort(1).peer = &peer;
  ASSERT_EQ(OpenLine(lib, 1, LineFormat{}), kSioOk);
  ModbusMaster master(lib, rt, 1, LineFormat{});
  master.SetResponseTimeoutMs(200);
  peer.answers = {{{kUpperReply, 5}}};
  std::optional<MasterResult> r;
  master.Submit(kReadUpper, [&](const MasterResult& res) { r = res; });
  rt.Advance(2);
  EXPECT_TRUE(lib.Port(1)->writes.empty());
  lib.Deliver(1, Framed("01 03 02 A4 BB"), uint32_t(rt.now() + 1));  // the stale reply
  ASSERT_TRUE(rt.AdvanceUntil([&] { return r.has_value(); }, 2000));
  EXPECT_TRUE(r->ok()) << r->problem;
  EXPECT_EQ(r->registers, std::vector<uint16_t>{0x007D});
  EXPECT_EQ(master.counters().unexpectedBytes, 7u);
  // Written 200 ms after the stale reply, not at 4 ms.
  EXPECT_GE(rt.now(), 3u + 200u);
}

// A reply cannot begin before the request has crossed the line and its
// first character has come back: bytes that come sooner (a copy of an
// earlier reply, an echo, another master) are no answer to it. The soonest
// is the request and one character, less a millisecond for the clock.
TEST(ModbusMaster, AReplyThatBeganBeforeTheRequestCouldHaveCrossedIsRefused) {
  struct Case {
    int32_t rate;
    int earliestMs;  // floor(9 characters) - 1
  };
  for (const Case c : {Case{9600, 8}, Case{19200, 3}, Case{4800, 17}, Case{115200, 0}}) {
    const LineFormat line{c.rate, StopBits::kOne, Parity::kNone};
    EXPECT_EQ(ModbusMaster::EarliestReplyMs(line, 8), c.earliestMs) << c.rate;
    for (const int at : {c.earliestMs - 1, c.earliestMs}) {
      if (at < 0) continue;
      Rig rig(line);
      rig.peer.crossMs = 0;  // the chunk's time counts from the write
      rig.peer.answers = {{{kUpperReply, uint32_t(at)}},
                          {{Framed("01 03 02 00 64"), uint32_t(c.earliestMs + 1)}}};
      rig.master->SetResponseTimeoutMs(100);
      const MasterResult r = rig.Run(kReadUpper);
      if (at >= c.earliestMs) {
        EXPECT_EQ(r.outcome, MasterOutcome::kOk) << c.rate << " at " << at << r.problem;
        continue;
      }
      EXPECT_EQ(r.outcome, MasterOutcome::kMismatch) << c.rate << " at " << at;
      EXPECT_TRUE(r.registers.empty());
      EXPECT_EQ(r.problem, "a reply began " + std::to_string(at) +
                               " ms after the request was written, before the request could "
                               "have reached the station (" +
                               std::to_string(c.earliestMs) + " ms at " + std::to_string(c.rate) +
                               " bit/s): " + GetHEXString(r.reply));
      // The line is dirty: the next request waits for quiet, and is served.
      const MasterResult next = rig.Run(kReadUpper);
      EXPECT_TRUE(next.ok()) << next.problem;
      EXPECT_EQ(next.registers, std::vector<uint16_t>{0x0064});
    }
  }
}

// A line that carries frames whole (a network stream) has no line time to
// hold a reply to.
TEST(ModbusMaster, WithoutALineTimeAnEarlyReplyIsTaken) {
  class Stream : public FakeSerialLibrary {
   public:
    using FakeSerialLibrary::FakeSerialLibrary;
    bool CarriesLineTime(int) const override { return false; }
  };
  VirtualRuntime rt;
  Stream lib{static_cast<Runtime&>(rt)};
  ScriptedPeer peer;
  lib.AddPort(1).peer = &peer;
  ASSERT_EQ(OpenLine(lib, 1, LineFormat{}), kSioOk);
  ModbusMaster master(lib, rt, 1, LineFormat{});
  peer.answers = {{{kUpperReply, 1}}};
  std::optional<MasterResult> r;
  master.Submit(kReadUpper, [&](const MasterResult& res) { r = res; });
  ASSERT_TRUE(rt.AdvanceUntil([&] { return r.has_value(); }, 1000));
  EXPECT_TRUE(r->ok()) << r->problem;
}

// How a read reply is held, and the guard before a request, by the kind of
// line: on a serial line and a stream the first reply is held for as long
// again as it took to begin, and the guard; where the line itself tells
// replies apart (Modbus TCP), not at all, and no guard comes before a
// request, nor a quiet after a timeout, nor a settling at the end.
TEST(ModbusMaster, TheHoldAndTheGuardFollowTheKindOfLine) {
  class Line : public FakeSerialLibrary {
   public:
    using FakeSerialLibrary::FakeSerialLibrary;
    bool CarriesLineTime(int) const override { return lineTime; }
    bool TellsRepliesApart(int) const override { return apart; }
    bool lineTime = true, apart = false;
  };
  struct Case {
    const char* what;
    bool lineTime, apart;
    int guardMs;
    bool asLongAgain;
  };
  for (const Case c : {Case{"serial", true, false, 5, true}, Case{"stream", false, false, 5, true},
                       Case{"transaction ids", false, true, 0, false}}) {
    VirtualRuntime rt;
    Line lib{static_cast<Runtime&>(rt)};
    lib.lineTime = c.lineTime;
    lib.apart = c.apart;
    ScriptedPeer peer;
    peer.crossMs = CrossMs(LineFormat{});
    lib.AddPort(1).peer = &peer;
    ASSERT_EQ(OpenLine(lib, 1, LineFormat{}), kSioOk);
    ModbusMaster master(lib, rt, 1, LineFormat{});
    master.SetResponseTimeoutMs(100);
    EXPECT_EQ(master.GuardMs(), c.guardMs) << c.what;
    uint64_t answeredAt = 0;
    std::vector<uint64_t> sent;
    QObject::connect(&master, &ModbusMaster::FrameLogged, [&](const MasterFrame& f) {
      if (f.direction == FrameDirection::kReceived) answeredAt = f.tick;
      if (f.direction == FrameDirection::kSent) sent.push_back(f.tick);
    });
    const auto run = [&](const MasterRequest& q) {
      std::optional<MasterResult> r;
      master.Submit(q, [&](const MasterResult& res) { r = res; });
      EXPECT_TRUE(rt.AdvanceUntil([&] { return r.has_value(); }, 5000)) << c.what;
      return r.value_or(MasterResult{});
    };
    peer.answers = {{{kUpperReply, 5}}, {}, {{Framed("01 03 02 00 64"), 5}}};
    const uint64_t start = rt.now();
    ASSERT_TRUE(run(kReadUpper).ok()) << c.what;
    EXPECT_EQ(sent[0] - start, uint64_t(c.guardMs)) << c.what;
    // The scripted peer hands a reply over whole: it began as it ended.
    const uint64_t began = answeredAt - sent[0];
    const uint64_t slack = c.asLongAgain ? uint64_t(ModbusMaster::kFirstHoldSlackMs) : 0u;
    EXPECT_EQ(rt.now() - answeredAt, (c.asLongAgain ? began : 0u) + uint64_t(c.guardMs) + slack)
        << c.what;
    // A timeout, then another register: the quiet after it, or none.
    EXPECT_EQ(run(kReadUpper).outcome, MasterOutcome::kTimeout) << c.what;
    const uint64_t gaveUp = rt.now();
    EXPECT_EQ(master.NeedsSettling(), !c.apart) << c.what;
    ASSERT_TRUE(run(MasterRequest::Read(1, Function::kReadHolding, 0x003D)).ok()) << c.what;
    EXPECT_EQ(sent.back() - gaveUp, c.apart ? 0u : 100u) << c.what;
  }
}

// After a timeout the reply may still come. Another request to the same
// station would take it (a read reply does not name its register), so it
// waits for a response time of quiet from the timeout, and the late reply is
// dropped; the same request again (a retry), which the late reply answers
// truly, and a request to another station, which refuses it by its address,
// wait only for the frame gap.
TEST(ModbusMaster, AfterATimeoutALateReplyIsNotTakenForAnotherRequest) {
  const MasterRequest readLower = MasterRequest::Read(1, Function::kReadHolding, 0x003D);
  const MasterRequest otherStation = MasterRequest::Read(2, Function::kReadHolding, 0x003D);
  struct Case {
    const char* what;
    MasterRequest next;
    ByteFrame nextReply;
    bool waits;  // for a response time of quiet
  };
  const Case cases[] = {
      {"another register", readLower, Framed("01 03 02 00 16"), true},
      {"the same register", kReadUpper, Framed("01 03 02 00 7D"), false},
      {"another station", otherStation, Framed("02 03 02 00 16"), false},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.master->SetResponseTimeoutMs(200);
    // The first reply comes 250 ms after the request crossed: too late.
    rig.peer.answers = {{{kUpperReply, 250}}, {{c.nextReply, 5}}};
    const MasterResult first = rig.Run(kReadUpper);
    ASSERT_EQ(first.outcome, MasterOutcome::kTimeout) << c.what;
    const uint64_t gaveUp = rig.rt.now();
    const MasterResult next = rig.Run(c.next);
    ASSERT_TRUE(next.ok()) << c.what << ": " << next.problem;
    EXPECT_EQ(next.registers.at(0), uint16_t(c.nextReply[3] << 8 | c.nextReply[4])) << c.what;
    const auto& writes = rig.lib.Port(1)->writes;
    ASSERT_EQ(writes.size(), 2u) << c.what;
    if (c.waits) {
      // The late reply came 40 ms after giving up and was dropped; quiet
      // from then on.
      EXPECT_EQ(rig.master->counters().unexpectedBytes, kUpperReply.size()) << c.what;
      EXPECT_GE(rig.doneAt - gaveUp, 40u + 200u) << c.what;
    } else {
      EXPECT_LT(rig.doneAt - gaveUp, 40u) << c.what;
    }
  }
}

// kv27ctl ends only on a settled line: after a timeout Settle waits for a
// response time of quiet and drops the late reply; on a line with nothing
// owed it calls back at once.
TEST(ModbusMaster, SettleWaitsOutWhatMayStillCome) {
  Rig rig;
  rig.master->SetResponseTimeoutMs(200);
  EXPECT_FALSE(rig.master->NeedsSettling());
  bool settled = false;
  rig.master->Settle([&] { settled = true; });
  EXPECT_FALSE(settled);  // never from inside Settle
  rig.rt.Advance(1);
  EXPECT_TRUE(settled);

  rig.peer.answers = {{{kUpperReply, 300}}};
  ASSERT_EQ(rig.Run(kReadUpper).outcome, MasterOutcome::kTimeout);
  EXPECT_TRUE(rig.master->NeedsSettling());
  const uint64_t gaveUp = rig.rt.now();
  settled = false;
  rig.master->Settle([&] { settled = true; });
  ASSERT_TRUE(rig.rt.AdvanceUntil([&] { return settled; }, 2000));
  // The late reply 100 ms after giving up, then 200 ms of quiet.
  EXPECT_EQ(rig.rt.now() - gaveUp, 100u + 200u);
  EXPECT_EQ(rig.master->counters().unexpectedBytes, kUpperReply.size());
  EXPECT_FALSE(rig.master->NeedsSettling());
  EXPECT_FALSE(rig.lib.Watched(1));
}

TEST(ModbusMaster, AHungUpLineEndsTheRequestAndTheQueue) {
  Rig rig;
  int lost = 0;
  QObject::connect(rig.master.get(), &ModbusMaster::LineLost, [&] { ++lost; });
  rig.lib.SetHungUp(1, true);
  std::vector<MasterOutcome> outcomes;
  for (int i = 0; i < 2; ++i) {
    rig.master->Submit(kReadUpper, [&](const MasterResult& r) { outcomes.push_back(r.outcome); });
  }
  EXPECT_TRUE(outcomes.empty());  // never from inside Submit
  rig.rt.Advance(5);
  EXPECT_EQ(outcomes,
            (std::vector<MasterOutcome>{MasterOutcome::kLineError, MasterOutcome::kLineError}));
  EXPECT_EQ(lost, 1);
}

// A line found gone is one event, wherever the master finds it: the request
// on it and those queued end as kLineError, LineLost comes once, and the
// port is not touched again. A caller that asks again at every answer (watch
// --interval 0) gets each answer on a turn of the event loop of its own,
// not all of them at once inside the first.
TEST(ModbusMaster, ALostLineIsOneEventAndThePortIsNotTouchedAgain) {
  enum class Found { kBeforeTheRequest, kInTheGuard, kAwaitingTheReply };
  for (const Found found :
       {Found::kBeforeTheRequest, Found::kInTheGuard, Found::kAwaitingTheReply}) {
    SCOPED_TRACE(int(found));
    Rig rig;
    int lost = 0;
    QObject::connect(rig.master.get(), &ModbusMaster::LineLost, [&] { ++lost; });
    if (found == Found::kInTheGuard) {
      rig.peer.answers = {{{kUpperReply, 0}}};
      ASSERT_TRUE(rig.Run(kReadUpper).ok());
    }
    if (found == Found::kBeforeTheRequest) rig.lib.SetHungUp(1, true);
    std::vector<MasterResult> results;
    constexpr size_t kAsks = 10000;
    std::function<void()> ask = [&] {
      rig.master->Submit(kReadUpper, [&](const MasterResult& r) {
        results.push_back(r);
        if (results.size() < kAsks) ask();
      });
    };
    ask();
    rig.master->Submit(kReadUpper, [&](const MasterResult& r) { results.push_back(r); });
    if (found == Found::kAwaitingTheReply) {
      ASSERT_TRUE(rig.rt.AdvanceUntil([&] { return rig.lib.CountCalls("sio_write") == 1; }, 100));
    }
    if (found != Found::kBeforeTheRequest) rig.lib.SetHungUp(1, true);
    ASSERT_TRUE(rig.rt.AdvanceUntil([&] { return lost > 0; }, 100));
    EXPECT_EQ(lost, 1);
    EXPECT_TRUE(rig.master->Lost());
    // The request on the line, the one queued and the one asked again from
    // the first's answer; no more than one a millisecond after that.
    ASSERT_GE(results.size(), 2u);
    EXPECT_LE(results.size(), 3u);
    rig.lib.ClearCalls();
    const long reads = rig.lib.Port(1)->reads;
    const size_t before = results.size();
    rig.rt.Advance(100);
    EXPECT_LE(results.size() - before, 100u);
    EXPECT_GT(results.size(), before);  // they still end, each as a line error
    for (const MasterResult& r : results) {
      EXPECT_EQ(r.outcome, MasterOutcome::kLineError);
      EXPECT_EQ(r.problem, "the line hung up");
    }
    EXPECT_EQ(rig.lib.Port(1)->reads, reads);
    EXPECT_EQ(rig.lib.CountCalls("sio_write"), 0);
    EXPECT_FALSE(rig.lib.Watched(1));
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(rig.master->NeedsSettling());
  }
}

TEST(ModbusMaster, CancelAllEndsEverythingAsCancelled) {
  Rig rig;
  std::vector<MasterOutcome> outcomes;
  for (int i = 0; i < 3; ++i) {
    rig.master->Submit(kReadUpper, [&](const MasterResult& r) { outcomes.push_back(r.outcome); });
  }
  rig.master->CancelAll();
  EXPECT_EQ(outcomes, std::vector<MasterOutcome>(3, MasterOutcome::kCancelled));
  EXPECT_FALSE(rig.lib.Watched(1));
  rig.rt.Advance(2000);
  EXPECT_EQ(outcomes.size(), 3u);
}

// A request cancelled while its reply is on the way: that reply, coming
// late, is not taken for the next request's (a read reply does not name
// its register, so it would pass every check). The next request waits for
// the line to fall quiet, and what came is drained.
TEST(ModbusMaster, ALateReplyToACancelledRequestIsNotTakenForTheNext) {
  SimBench bench;
  bench.model.channel(0).upper = 111;
  bench.model.channel(0).lower = 22;
  ASSERT_EQ(OpenLine(bench.lib, 1, LineFormat{}), kSioOk);
  ModbusMaster master(bench.lib, bench.rt, 1, LineFormat{});
  const SettingRow& upper = *FindSetting("upper-limit");
  const SettingRow& lower = *FindSetting("lower-limit");
  const auto read = [](const SettingRow& row) {
    return MasterRequest::Read(1, row.read, RegisterOf(row, 0));
  };
  std::optional<MasterResult> first, second;
  master.Submit(read(upper), [&](const MasterResult& r) { first = r; });
  // The request is on the line; the module's reply has not come yet.
  ASSERT_TRUE(bench.rt.AdvanceUntil([&] { return bench.line.Requests().size() == 1; }, 100));
  const uint64_t cancelledAt = bench.rt.now();
  master.CancelAll();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->outcome, MasterOutcome::kCancelled);
  master.Submit(read(lower), [&](const MasterResult& r) { second = r; });
  ASSERT_TRUE(bench.rt.AdvanceUntil([&] { return second.has_value(); }, 5000));
  ASSERT_TRUE(second->ok()) << second->problem;
  EXPECT_EQ(second->registers.at(0), 22);
  EXPECT_EQ(master.counters().unexpectedBytes, 7u);  // the late reply, drained
  // It waited for the line to stay quiet for a response time after the late
  // reply (a few milliseconds after the cancel), once, not more.
  EXPECT_GE(bench.rt.now() - cancelledAt, uint64_t(ModbusMaster::kDefaultTimeoutMs));
  EXPECT_LE(bench.rt.now() - cancelledAt, uint64_t(ModbusMaster::kDefaultTimeoutMs + 100));
}

// Against the simulated module: after the new master's guard, the reply's
// last byte is readable at 8c + turnaround + 7c (c one character time), and
// it is handed out after the hold that follows it.
TEST(ModbusMaster, ReadsTheSimulatedModuleAsFastAsItsLine) {
  struct Case {
    int32_t rate;
    Parity parity;
  };
  for (const Case c :
       {Case{9600, Parity::kNone}, Case{19200, Parity::kEven}, Case{115200, Parity::kNone}}) {
    SimBench bench;
    bench.model.Configure({c.rate, StopBits::kOne, c.parity}, 1);
    const LineFormat line{c.rate, StopBits::kOne, c.parity};
    ASSERT_EQ(OpenLine(bench.lib, 1, line), kSioOk);
    ModbusMaster master(bench.lib, bench.rt, 1, line);
    std::optional<MasterResult> result;
    uint64_t doneAt = 0, answeredAt = 0;
    QObject::connect(&master, &ModbusMaster::FrameLogged, [&](const MasterFrame& f) {
      if (f.direction == FrameDirection::kReceived) answeredAt = f.tick;
    });
    master.Submit(kReadUpper, [&](const MasterResult& r) {
      result = r;
      doneAt = bench.rt.now();
    });
    bench.rt.AdvanceUntil([&] { return result.has_value(); }, 2000);
    ASSERT_TRUE(result && result->ok()) << c.rate;
    EXPECT_EQ(result->registers[0], 1000);  // 100.0
    const double charMs = CharTimeMs(line);
    EXPECT_EQ(answeredAt, uint64_t(master.GuardMs()) + uint64_t(std::ceil(15 * charMs + 5 - 1e-6)))
        << c.rate;
    // The station's first reply is held for as long again as it took to
    // begin, and the guard.
    EXPECT_GT(doneAt, answeredAt + uint64_t(master.GuardMs())) << c.rate;
  }
}

// A read reply that passed is held for the guard after it. When another
// answer of its shape comes in the hold, the reply taken was a stale one (a
// late reply, a copy of an earlier one) and the true answer came behind it:
// it is withdrawn as doubtful and never handed out. A copy of the reply
// taken, garbage, another station's frame withdraw nothing.
TEST(ModbusMaster, AReplyFollowedInTheHoldByAnotherAnswerIsWithdrawn) {
  const ByteFrame stale = Framed("01 03 02 AC BA");  // another register's value
  const ByteFrame head(kUpperReply.begin(), kUpperReply.begin() + 3);
  ByteFrame afterGarbage = Hex("FF 00");
  afterGarbage.insert(afterGarbage.end(), kUpperReply.begin(), kUpperReply.end());
  struct Case {
    const char* what;
    int32_t rate;
    std::vector<ScriptedPeer::Chunk> chunks;
    bool withdrawn;
  };
  const Case cases[] = {
      {"a stale reply, then the answer", 9600, {{stale, 5}, {kUpperReply, 1}}, true},
      {"at 115200", 115200, {{stale, 5}, {kUpperReply, 1}}, true},
      {"at 57600, the answer in the hold's last tick", 57600, {{stale, 5}, {kUpperReply, 6}}, true},
      {"a stale reply, then an exception", 9600, {{stale, 5}, {Framed("01 83 02"), 2}}, true},
      {"a stale reply, then the answer's head", 9600, {{stale, 5}, {head, 2}}, true},
      {"a stale reply, then the answer after garbage", 9600, {{stale, 5}, {afterGarbage, 1}}, true},
      {"the answer, then a copy of it", 9600, {{kUpperReply, 5}, {kUpperReply, 1}}, false},
      {"at 115200, a copy", 115200, {{kUpperReply, 5}, {kUpperReply, 3}}, false},
      {"the answer, then garbage", 9600, {{kUpperReply, 5}, {Hex("FF 00 13"), 1}}, false},
      {"the answer, then another station's",
       9600,
       {{kUpperReply, 5}, {Framed("02 03 02 00 01"), 1}},
       false},
  };
  for (const Case& c : cases) {
    Rig rig(LineFormat{c.rate, StopBits::kOne, Parity::kNone});
    std::vector<MasterFrame> frames;
    QObject::connect(rig.master.get(), &ModbusMaster::FrameLogged,
                     [&](const MasterFrame& f) { frames.push_back(f); });
    rig.master->SetResponseTimeoutMs(100);
    rig.peer.answers = {c.chunks, {{Framed("01 03 02 00 64"), 5}}};
    const MasterResult r = rig.Run(kReadUpper);
    const ByteFrame taken = c.chunks[0].bytes;
    EXPECT_EQ(r.reply, taken) << c.what;
    ASSERT_GE(frames.size(), 3u) << c.what;
    EXPECT_EQ(frames[1].direction, FrameDirection::kReceived) << c.what;
    EXPECT_EQ(frames[2].direction, FrameDirection::kUnexpected) << c.what;
    EXPECT_EQ(rig.master->counters().unexpectedBytes, frames[2].bytes.size()) << c.what;
    if (c.withdrawn) {
      EXPECT_EQ(r.outcome, MasterOutcome::kMismatch) << c.what;
      EXPECT_TRUE(r.doubtful) << c.what;
      EXPECT_TRUE(r.registers.empty()) << c.what;
      EXPECT_EQ(r.problem, "doubtful reply " + GetHEXString(taken) +
                               ": another answer of its shape came right after it: " +
                               GetHEXString(frames[2].bytes))
          << c.what;
      EXPECT_EQ(frames[1].outcome, MasterOutcome::kMismatch) << c.what;
      EXPECT_EQ(rig.master->counters().doubtful, 1u) << c.what;
      EXPECT_EQ(rig.master->counters().mismatches, 1u) << c.what;
    } else {
      EXPECT_TRUE(r.ok()) << c.what << ": " << r.problem;
      EXPECT_FALSE(r.doubtful) << c.what;
      EXPECT_EQ(r.registers, std::vector<uint16_t>{0x007D}) << c.what;
      EXPECT_EQ(rig.master->counters().doubtful, 0u) << c.what;
    }
    // What came in the hold leaves the line dirty: the next request waits
    // for a response time of quiet after it and gets its own answer.
    uint64_t lastHeld = frames[0].tick + rig.cross;
    for (const auto& chunk : c.chunks) lastHeld += chunk.afterMs;
    const MasterResult next = rig.Run(MasterRequest::Read(1, Function::kReadHolding, 0x003D));
    EXPECT_TRUE(next.ok()) << c.what << ": " << next.problem;
    EXPECT_EQ(next.registers, std::vector<uint16_t>{0x0064}) << c.what;
    ASSERT_GE(frames.size(), 4u) << c.what;
    EXPECT_GE(frames[3].tick, lastHeld + 100u) << c.what;
  }
}

// A withdrawn reply is a mismatch: with a retry the true answer is taken.
TEST(ModbusMaster, AWithdrawnReplyIsRetried) {
  Rig rig;
  rig.master->SetRetries(1);
  rig.master->SetResponseTimeoutMs(100);
  rig.peer.answers = {{{Framed("01 03 02 AC BA"), 5}, {kUpperReply, 1}}, {{kUpperReply, 5}}};
  const MasterResult r = rig.Run(kReadUpper);
  ASSERT_TRUE(r.ok()) << r.problem;
  EXPECT_FALSE(r.doubtful);
  EXPECT_EQ(r.attempts, 2);
  EXPECT_EQ(r.registers, std::vector<uint16_t>{0x007D});
}

// A reply that begins later than the station has ever begun one, while the
// reply of a timeout may still come, is withdrawn only when that late reply
// can be another request's: the same request's answers it truly, as it does
// a retry, so a station whose replies run late still answers a request
// asked again.
TEST(ModbusMaster, ASlowReplyIsDoubtfulOnlyWhenAnotherRequestsLateReplyMayBeIt) {
  struct Case {
    const char* what;
    MasterRequest next;
    bool doubtful;
  };
  const MasterRequest other = MasterRequest::Read(1, Function::kReadHolding, 0x003D);
  for (const Case c :
       {Case{"the same request again", kReadUpper, false}, Case{"another register", other, true}}) {
    Rig rig;
    rig.master->SetResponseTimeoutMs(200);
    rig.peer.answers = {{{kUpperReply, 5}}, {}};
    ASSERT_TRUE(rig.Run(kReadUpper).ok()) << c.what;
    EXPECT_EQ(rig.Run(kReadUpper).outcome, MasterOutcome::kTimeout) << c.what;
    // Its answer begins 150 ms after the request crossed, far past the
    // 5 ms the station took before.
    rig.peer.answers.push_back({{kUpperReply, 150}});
    const MasterResult r = rig.Run(c.next, 5000);
    EXPECT_EQ(r.doubtful, c.doubtful) << c.what << ": " << r.problem;
    EXPECT_EQ(r.ok(), !c.doubtful) << c.what << ": " << r.problem;
    if (!c.doubtful) {
      EXPECT_EQ(r.registers, std::vector<uint16_t>{0x007D}) << c.what;
    }
  }
}

// A reply later than the quiet after its timeout shows how late replies
// come: when it is withdrawn, and when it is dropped before a request. From
// then on the quiet after a timeout covers that lateness and half of it
// again, so that such replies fall in it.
TEST(ModbusMaster, TheQuietAfterATimeoutCoversTheLatenessSeen) {
  struct Case {
    const char* what;
    bool withdrawn;  // else dropped before the next request
  };
  for (const Case c : {Case{"withdrawn", true}, Case{"dropped", false}}) {
    Rig rig;
    rig.master->SetResponseTimeoutMs(200);
    const ByteFrame late = Framed("01 03 02 AC BA");
    std::vector<uint32_t> sent;
    QObject::connect(rig.master.get(), &ModbusMaster::FrameLogged, [&](const MasterFrame& f) {
      if (f.direction == FrameDirection::kSent) sent.push_back(f.tick);
    });
    // The first request's reply never comes in time.
    rig.peer.answers = {{}};
    EXPECT_EQ(rig.Run(kReadUpper).outcome, MasterOutcome::kTimeout) << c.what;
    const uint64_t gaveUp = rig.doneAt;
    EXPECT_EQ(rig.master->LateSeenMs(), 0) << c.what;
    rig.rt.Advance(700);
    uint64_t seenAt = 0;
    const MasterRequest other = MasterRequest::Read(1, Function::kReadHolding, 0x003D);
    if (c.withdrawn) {
      // It comes 700 ms past the timeout, in the next request's wait, and
      // the true answer behind it.
      rig.peer.answers.push_back({{late, 5}, {Framed("01 03 02 00 64"), 1}});
      const MasterResult r = rig.Run(other);
      EXPECT_TRUE(r.doubtful) << c.what;
      seenAt = sent.back() + rig.cross + 5;
    } else {
      // It comes while the line is idle, and is dropped before the next.
      seenAt = rig.rt.now() + 1;
      rig.lib.Deliver(1, late, uint32_t(seenAt));
      rig.rt.Advance(10);
      seenAt = rig.rt.now();
      rig.peer.answers.push_back({{Framed("01 03 02 00 64"), 5}});
      EXPECT_TRUE(rig.Run(other).ok()) << c.what;
    }
    const int seen = int(seenAt - gaveUp);
    EXPECT_EQ(rig.master->LateSeenMs(), seen) << c.what;
    EXPECT_EQ(rig.master->LateQuietMs(200), seen + seen / 2) << c.what;
    EXPECT_EQ(rig.master->LateQuietMs(5000), 5000) << c.what;
    // The next timeout: the request after it waits for that quiet.
    rig.rt.Advance(300);
    rig.peer.answers.push_back({});
    rig.peer.answers.push_back({{kUpperReply, 5}});
    EXPECT_EQ(rig.Run(kReadUpper).outcome, MasterOutcome::kTimeout) << c.what;
    const uint64_t secondGaveUp = rig.doneAt;
    EXPECT_TRUE(rig.Run(other, 5000).ok()) << c.what;
    EXPECT_EQ(sent.back(), secondGaveUp + uint64_t(seen + seen / 2)) << c.what;
  }
}

// A frame that can be no late reply of the last timeout teaches nothing:
// one of another shape, or one more response timeouts late than the most.
TEST(ModbusMaster, OnlyALateReplyOfTheTimeoutsShapeIsLearned) {
  for (const bool tooLate : {false, true}) {
    Rig rig;
    rig.master->SetResponseTimeoutMs(100);
    rig.peer.answers = {{}};
    EXPECT_EQ(rig.Run(kReadUpper).outcome, MasterOutcome::kTimeout);
    rig.rt.Advance(tooLate ? uint64_t(100 * ModbusMaster::kMostLatenessTimeouts) : 300);
    // Two registers' answer: not the shape of the one-register read.
    const ByteFrame stale = tooLate ? kUpperReply : Framed("01 03 04 00 01 00 02");
    rig.lib.Deliver(1, stale, uint32_t(rig.rt.now() + 1));
    rig.rt.Advance(5);
    rig.peer.answers.push_back({{kUpperReply, 5}});
    EXPECT_TRUE(rig.Run(kReadUpper).ok());
    EXPECT_EQ(rig.master->LateSeenMs(), 0) << tooLate;
  }
}

// After a timeout of a station that has answered, its reply may still come
// much later: Settle waits until it has come and the line has been quiet
// for a response time, or, when it never comes, until kMostLatenessTimeouts
// response timeouts have passed; a station that never answered is not
// waited for so long.
TEST(ModbusMaster, SettleWaitsForTheReplyOfATimeoutOfAStationThatAnswered) {
  struct Case {
    const char* what;
    bool answeredBefore;
    int lateMs;          // after giving up; -1: never
    uint8_t silent = 1;  // the station whose request timed out
  };
  for (const Case c :
       {Case{"its reply comes 700 ms late", true, 700}, Case{"its reply never comes", true, -1},
        Case{"a station that never answered", false, -1},
        // A scan: station 1 answered, and the next one is silent.
        Case{"another station, beside one that answered", true, -1, 2}}) {
    Rig rig;
    rig.master->SetResponseTimeoutMs(100);
    if (c.answeredBefore) {
      rig.peer.answers = {{{kUpperReply, 5}}};
      ASSERT_TRUE(rig.Run(kReadUpper).ok()) << c.what;
    }
    rig.peer.answers.push_back({});
    const MasterRequest silent = MasterRequest::Read(c.silent, Function::kReadHolding, 0x003C, 1);
    EXPECT_EQ(rig.Run(silent).outcome, MasterOutcome::kTimeout) << c.what;
    const uint64_t gaveUp = rig.doneAt;
    if (c.lateMs >= 0) rig.lib.Deliver(1, kUpperReply, uint32_t(gaveUp + uint64_t(c.lateMs)));
    EXPECT_TRUE(rig.master->NeedsSettling()) << c.what;
    bool settled = false;
    rig.master->Settle([&] { settled = true; });
    ASSERT_TRUE(rig.rt.AdvanceUntil([&] { return settled; }, 5000)) << c.what;
    const uint64_t took = rig.rt.now() - gaveUp;
    if (!c.answeredBefore || c.silent != 1) {
      EXPECT_EQ(took, 100u) << c.what;
    } else if (c.lateMs >= 0) {
      EXPECT_EQ(took, uint64_t(c.lateMs) + 100u) << c.what;
      EXPECT_EQ(rig.lib.Pending(1), 0u) << c.what;
    } else {
      EXPECT_EQ(took, uint64_t(100 * ModbusMaster::kMostLatenessTimeouts)) << c.what;
    }
    EXPECT_LE(took, uint64_t(rig.master->SettleMostMs())) << c.what;
    EXPECT_FALSE(rig.master->NeedsSettling()) << c.what;
  }
}

}  // namespace
}  // namespace kv27
