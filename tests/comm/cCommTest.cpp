/*
 * Drives cComm against a fake serial library in virtual time, so frame timing can be checked to
 * the millisecond. A test opens a port, schedules bytes with Deliver and moves the clock with
 * Advance; the poll timer's ticks then collect the bytes, and a long enough silence raises OnComm.
 * The fixture notes the time of that signal, and the test fetches the frame with GetData. The
 * library and cComm run on the same clock, so nothing happens until Advance is called.
 */
#include <gtest/gtest.h>

#include <memory>

#include "codec/HexText.h"
#include "comm/cComm.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/VirtualRuntime.h"

using namespace kv27;

namespace {

class CommTest : public ::testing::Test {
 protected:
  // startTick lets a derived fixture begin close to the wrap of the tick counter. InitObject hands
  // over the poll timer before any test opens a port.
  explicit CommTest(uint32_t startTick = 0) : rt(startTick), lib(rt.clock()) {
    poll = rt.CreateTimer();
    comm = std::make_unique<cComm>(lib, rt);
    comm->InitObject(*poll);
    QObject::connect(comm.get(), &cComm::OnComm, [this] { frameEnds.push_back(rt.now()); });
  }

  // Opens COM1 at 9600 with the poll timer starting now (ticks at now+50, ...).
  void OpenCom1() {
    lib.AddPort(1);
    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 0), cComm::OpenResult::kOpened);
  }
  // Turns a time on rt.now()'s scale into a tick of the library's clock. The subtraction gives the
  // tick at time 0, and the cast keeps the sum modulo 2^32: with a start of 0xFFFFFFFF - 120, ms
  // 150 becomes tick 29.
  uint32_t TickAt(uint64_t ms) const { return uint32_t(rt.clock().GetTickCount() - rt.now() + ms); }

  // The order matters: lib is built on rt's clock, and on teardown comm goes before the poll
  // timer, lib and rt it was given.
  VirtualRuntime rt;
  FakeSerialLibrary lib;
  std::unique_ptr<Timer> poll;
  std::unique_ptr<cComm> comm;
  std::vector<uint64_t> frameEnds;
};

TEST_F(CommTest, InitObjectStopsTheTimerAndSetsFiftyMs) {
  auto other = rt.CreateTimer();
  other->SetInterval(300);
  other->Start();
  cComm second(lib, rt);
  second.InitObject(*other);
  EXPECT_FALSE(other->Enabled());
  EXPECT_EQ(other->Interval(), 50);
}

TEST_F(CommTest, OpenResultsAndWhatEachDoesToThePollTimer) {
  lib.AddPort(1);
  lib.AddPort(2).openResult = kSioInUse;
  lib.AddPort(3).ioctlResult = kSioBadParam;
  lib.AddPort(4).dtrResult = kSioSystemError;

  // Absent, in use, or not configurable: refused, closed again, timer stopped.
  for (int port : {9, 2, 3, 4}) {
    // Started anew for each port, so that finding it stopped afterwards is the work of this
    // refusal and not of the one before.
    poll->Start();
    lib.ClearCalls();
    EXPECT_EQ(comm->OpenComm(port, 9600, 0, 0), cComm::OpenResult::kRefused) << port;
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_FALSE(poll->Enabled());
    EXPECT_EQ(lib.CountCalls("sio_close"), 1);
  }
  // Port 4 was tried last, so its failing DTR step is the error that remains.
  EXPECT_EQ(comm->LastSioError(), kSioSystemError);

  // A rate outside the table: nothing opened, a running timer keeps running.
  poll->Start();
  lib.ClearCalls();
  for (int32_t rate : {56000, 43000}) {
    EXPECT_EQ(comm->OpenComm(1, rate, 0, 0), cComm::OpenResult::kRateUnknown);
    EXPECT_EQ(comm->PortSettings().baudCode, -1);
  }
  EXPECT_EQ(lib.CountCalls("sio_open"), 0);
  EXPECT_TRUE(poll->Enabled());

  // Stopped first, so that a running timer below proves that opening started it.
  poll->Stop();
  EXPECT_EQ(comm->OpenComm(1, 19200, 0, 0), cComm::OpenResult::kOpened);
  EXPECT_TRUE(comm->PortOpen());
  EXPECT_TRUE(poll->Enabled());
  EXPECT_EQ(lib.Port(1)->baudCode, 13);
  EXPECT_EQ(lib.Port(1)->writeTimeoutMs, 100u);  // three bit times, at least 100 ms
  EXPECT_EQ(comm->LastSioError(), kSioOk);

  // Already open: 2, and nothing reaches the library.
  lib.ClearCalls();
  // Port, rate, stop bits and parity all differ from the open port's, so any setting taken over by
  // mistake would show below.
  EXPECT_EQ(comm->OpenComm(2, 300, 1, 1), cComm::OpenResult::kAlreadyOpen);
  EXPECT_TRUE(lib.Calls().empty());
  EXPECT_EQ(comm->PortSettings().port, 1);
  EXPECT_EQ(comm->PortSettings().stopBits, kSioStop1);
}

TEST_F(CommTest, ConfiguresTheCharacterFormatAndLines) {
  lib.AddPort(5);
  // The modes add up: 3 for indexes 0 and 0, 4 more for stop index 1, and 8 or 24 more for parity
  // index 1 or 2, so {1, 2} gives 3 + 4 + 24 = 31. The last row depends on the row before it and
  // must stay behind it.
  struct Case {
    int32_t stop, parity;
    int mode;
  } cases[] = {{1, 2, 31},
               {0, 1, 11},
               {1, 0, 7},
               {0, 0, 3},
               // Indexes outside the lists keep what was set before (here: one, none).
               {7, 9, 3}};
  for (const auto& c : cases) {
    // Cleared in each round, so the order checked after the loop is that of the last open and
    // close alone.
    lib.ClearCalls();
    ASSERT_EQ(comm->OpenComm(5, 9600, c.stop, c.parity), cComm::OpenResult::kOpened);
    EXPECT_EQ(lib.Port(5)->mode, c.mode) << c.stop << "/" << c.parity;
    EXPECT_EQ(lib.Port(5)->flow, kSioFlowNone);
    EXPECT_EQ(lib.Port(5)->dtr, 1);
    EXPECT_EQ(lib.Port(5)->rts, 1);
    comm->CloseComm();
  }
  const std::vector<std::string> order = {
      "sio_open", "sio_ioctl",   "sio_flowctrl",        "sio_DTR",
      "sio_RTS",  "sio_getbaud", "sio_SetWriteTimeouts"};
  std::vector<std::string> seen;
  for (const auto& call : lib.Calls()) seen.push_back(call.op);
  seen.pop_back();  // the close
  EXPECT_EQ(seen, order);
}

TEST_F(CommTest, ListsPortsAscendingAndClosesEveryNumber) {
  std::vector<int32_t> list = {42};
  // The result counts the ports that opened; the list is always sized for all 100 numbers, and
  // entries past the count are not ports found.
  EXPECT_EQ(comm->GetComPortList(list), 0);
  EXPECT_EQ(list.size(), 100u);
  EXPECT_EQ(lib.CountCalls("sio_open"), 100);
  EXPECT_EQ(lib.CountCalls("sio_close"), 100);

  // Added out of order, so ascending output comes from the search itself. Port 7 exists but is in
  // use, and is left out.
  lib.AddPort(12);
  lib.AddPort(1);
  lib.AddPort(100);
  lib.AddPort(7).openResult = kSioInUse;
  EXPECT_EQ(comm->GetComPortList(list), 3);
  EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + 3),
            (std::vector<int32_t>{1, 12, 100}));
  for (int port : {1, 12, 100}) EXPECT_FALSE(lib.Port(port)->open);
}

TEST_F(CommTest, ReplyInTwoChunksThirtyMsApartIsOneFrame) {
  OpenCom1();
  lib.Deliver(1, {0x01, 0x03, 0x02}, TickAt(90));
  lib.Deliver(1, {0x00, 0xFD, 0x79, 0x95}, TickAt(120));
  rt.Advance(1000);
  ASSERT_EQ(frameEnds.size(), 1u);
  // The chunks are collected by the ticks at 100 and 150 ms; nothing new at
  // 200 and 250 (exactly 100 ms: not yet); the frame ends at 300.
  EXPECT_EQ(frameEnds[0], 300u);
  EXPECT_EQ(comm->DataLen(), 7);
  EXPECT_EQ(GetHEXString(comm->GetData()), "01 03 02 00 FD 79 95");
  // GetData takes the frame: the length returns to 0 and the next bytes start a new one.
  EXPECT_EQ(comm->DataLen(), 0);
}

TEST_F(CommTest, SilenceDecidesWhetherTwoRepliesAreOneFrame) {
  struct Case {
    // Silence is judged at the ticks, 50 ms apart, and not between the bytes themselves. That is
    // why a gap of 150 ms, though above 100, still joins the two parts, while 210 ms comes after
    // the tick that ends the first frame.
    uint64_t gapMs;
    size_t frames;
  } cases[] = {{250, 2}, {140, 1}, {150, 1}, {210, 2}};
  for (const auto& c : cases) {
    frameEnds.clear();
    // Empties what an earlier round left unread, which would otherwise lead the next frame. The
    // port is removed as well, because OpenCom1 adds it again.
    comm->GetData();
    comm->CloseComm();
    lib.RemovePort(1);
    OpenCom1();
    const uint64_t start = rt.now();
    lib.Deliver(1, {0xAA, 0xBB}, TickAt(start + 50));
    lib.Deliver(1, {0xCC}, TickAt(start + 50 + c.gapMs));
    rt.Advance(2000);
    EXPECT_EQ(frameEnds.size(), c.frames) << "gap " << c.gapMs;
    if (c.frames == 1) {
      EXPECT_EQ(GetHEXString(comm->GetData()), "AA BB CC");
    }
  }
}

// An empty collection still returns one byte, so a caller can tell it from a real one-byte frame
// only by asking DataLen first.
TEST_F(CommTest, GetDataOnNothingGivesTheFirstBufferByte) {
  OpenCom1();
  EXPECT_EQ(comm->GetData(), ByteFrame{0x00});
  lib.Deliver(1, {0x5A, 0x01}, TickAt(10));
  rt.Advance(400);
  EXPECT_EQ(comm->GetData().size(), 2u);
  // The buffer is not cleared: an empty collection hands out its first byte.
  EXPECT_EQ(comm->GetData(), ByteFrame{0x5A});
  EXPECT_EQ(comm->DataLen(), 0);
}

TEST_F(CommTest, SendDataScalesTheWriteTimeoutAndRestoresIt) {
  // For this frame of 8 bytes the values match 512000 / rate, rounded, but no less than 512: rate
  // 600 gives 853.3, so 853; rate 300 gives 1706.7, so 1707; rate 1200 would give 427 and is
  // raised to 512.
  struct Case {
    int32_t rate;
    uint32_t timeout;
  } cases[] = {{9600, 512}, {1200, 512}, {600, 853}, {300, 1707}, {115200, 512}};
  lib.AddPort(1);
  const ByteFrame frame = {1, 3, 0, 0x1F, 0, 1, 0xB5, 0xCC};
  int sent = 0;
  QObject::connect(comm.get(), &cComm::OnSend, [&](const ByteFrame& bytes) {
    EXPECT_EQ(bytes, frame);
    ++sent;
  });
  for (const auto& c : cases) {
    ASSERT_EQ(comm->OpenComm(1, c.rate, 0, 0), cComm::OpenResult::kOpened);
    // A value SendData would not choose itself, so finding 77 again proves the earlier timeout was
    // put back.
    lib.Port(1)->writeTimeoutMs = 77;
    comm->SendData(frame);
    EXPECT_EQ(lib.Port(1)->writeTimeoutsAtWrite.back(), c.timeout) << c.rate;
    EXPECT_EQ(lib.Port(1)->writes.back(), frame);
    EXPECT_EQ(lib.Port(1)->writeTimeoutMs, 77u);
    comm->CloseComm();
  }
  EXPECT_EQ(sent, 5);
  // On a closed port the write fails quietly and OnSend is still raised.
  comm->SendData(frame);
  EXPECT_EQ(sent, 6);
}

TEST_F(CommTest, CloseLeavesThePollTimerSoAFrameInProgressEnds) {
  OpenCom1();
  lib.Deliver(1, {0x01, 0x02, 0x03}, TickAt(20));
  rt.Advance(50);  // the bytes are collected
  comm->CloseComm();
  comm->CloseComm();  // closing twice is harmless
  EXPECT_TRUE(poll->Enabled());
  // The end of a frame is found by a tick, so the timer has to outlive the port: collected at 50
  // ms, the frame ends at 200.
  rt.Advance(200);
  ASSERT_EQ(frameEnds.size(), 1u);
  EXPECT_EQ(comm->GetData(), (ByteFrame{0x01, 0x02, 0x03}));
}

TEST_F(CommTest, DestroyingStopsThePollTimerAndClosesThePort) {
  OpenCom1();
  comm.reset();
  EXPECT_FALSE(poll->Enabled());
  EXPECT_FALSE(lib.Port(1)->open);
}

// cComm does not own the poll timer, so its destructor, which otherwise stops the timer, has to
// cope with one already gone.
TEST_F(CommTest, APollTimerThatGoesFirstLeavesNothingDangling) {
  OpenCom1();
  poll.reset();
  comm.reset();
  EXPECT_FALSE(lib.Port(1)->open);
}

TEST_F(CommTest, MoreThanTheBufferHoldsIsDroppedAndTheFrameStillEnds) {
  OpenCom1();
  ByteFrame flood(25000);
  // A pattern that repeats only after 256 bytes, so lost or shifted bytes show in the comparison
  // below. What is kept is the start of the flood, not its end.
  for (size_t i = 0; i < flood.size(); ++i) flood[i] = uint8_t(i * 7);
  lib.Deliver(1, flood, TickAt(1), 0.01);  // far faster than one read per tick takes
  rt.Advance(3000);
  EXPECT_EQ(frameEnds.size(), 1u);
  EXPECT_EQ(comm->DataLen(), cComm::kDataBufSize);
  EXPECT_EQ(comm->DroppedBytes(), 25000u - cComm::kDataBufSize);
  const ByteFrame got = comm->GetData();
  EXPECT_TRUE(std::equal(got.begin(), got.end(), flood.begin()));
  // The next frame is collected from the start again.
  lib.Deliver(1, {0xEE}, TickAt(rt.now() + 10));
  rt.Advance(300);
  EXPECT_EQ(comm->GetData(), ByteFrame{0xEE});
}

TEST_F(CommTest, AHungUpLineClosesThePortOnceAndAFrameInProgressStillEnds) {
  OpenCom1();
  int lost = 0;
  QObject::connect(comm.get(), &cComm::OnLineLost, [&] { ++lost; });
  lib.Deliver(1, {0x01, 0x02}, TickAt(40));
  rt.Advance(50);
  lib.SetHungUp(1, true);
  // Ten more ticks on a dead line: the first to notice closes the port, and the later ones must
  // not signal again.
  rt.Advance(500);
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(comm->PortOpen());
  EXPECT_FALSE(lib.Port(1)->open);
  ASSERT_EQ(frameEnds.size(), 1u);
  EXPECT_EQ(comm->GetData(), (ByteFrame{0x01, 0x02}));
  // Back again: it opens as before.
  lib.SetHungUp(1, false);
  EXPECT_EQ(comm->OpenComm(1, 9600, 0, 0), cComm::OpenResult::kOpened);
  rt.Advance(500);
  EXPECT_EQ(lost, 1);
}

class CommAcrossWrapTest : public CommTest {
 protected:
  // The counter starts 120 ms short of its highest value, so it wraps during the test.
  CommAcrossWrapTest() : CommTest(0xFFFFFFFFu - 120) {}
};

TEST_F(CommAcrossWrapTest, FrameGapHoldsWhenTheCounterWraps) {
  OpenCom1();
  // Bytes at the tick of 100 ms, just before the wrap (tick 0xFFFFFFFF - 20);
  // the frame must end 150 ms later, after the wrap, not at once and not never.
  lib.Deliver(1, {0x11, 0x22}, TickAt(80));
  rt.Advance(200);
  EXPECT_TRUE(frameEnds.empty());
  // The tick at 250 ms reads 129, and 129 - 0xFFFFFFEB is 150 in unsigned 32-bit arithmetic, which
  // is past the 100 ms limit.
  rt.Advance(50);
  ASSERT_EQ(frameEnds.size(), 1u);
  EXPECT_EQ(frameEnds[0], 250u);
}

}  // namespace
