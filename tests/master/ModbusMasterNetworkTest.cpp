// The master unchanged on the network lines, on real loopback sockets and the
// Qt event loop: a Modbus TCP reply under another transaction is never taken,
// and a connection lost mid-reply is a lost line.
#include <gtest/gtest.h>
#include <poll.h>

#include <QSignalSpy>
#include <QTest>
#include <optional>

#include "codec/Crc16.h"
#include "master/LineOpener.h"
#include "master/ModbusMaster.h"
#include "runtime/QtRuntime.h"
#include "serial/NetworkSerialLibrary.h"
#include "testing/Frames.h"
#include "testing/LoopbackPeer.h"

using namespace kv27;

namespace {

constexpr int kCom = 30;

struct MasterOnNetwork {
  explicit MasterOnNetwork(const std::string& scheme) : library(Ports(peer.Url(scheme))) {
    opened = OpenLine(library, kCom, LineFormat{}) == kSioOk && peer.Accept();
    master = std::make_unique<ModbusMaster>(library, runtime, kCom, LineFormat{});
  }
  static NetworkPorts Ports(const std::string& url) {
    NetworkPorts p;
    p.Set(kCom, *ParseNetworkAddress(url));
    return p;
  }
  // Waits for a request at the peer and returns it (12 bytes of Modbus TCP).
  ByteFrame NextRequest(size_t size) {
    pollfd p{peer.Connection(), POLLIN, 0};
    if (!QTest::qWaitFor([&] { return ::poll(&p, 1, 0) > 0; }, 10000)) return {};
    return peer.Read(size);
  }
  static std::optional<MasterResult>& Wait(std::optional<MasterResult>& result) {
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 20000);
    return result;
  }

  LoopbackPeer peer;
  QtRuntime runtime;
  NetworkSerialLibrary library;
  bool opened = false;
  std::unique_ptr<ModbusMaster> master;
};

TEST(ModbusMasterNetworkTest, ALateModbusTcpReplyIsNeverTakenForTheNextRequest) {
  MasterOnNetwork m("mbtcp");
  ASSERT_TRUE(m.opened);
  std::optional<MasterResult> first;
  MasterRequest q = MasterRequest::Read(1, Function::kReadHolding, 0x0003);
  q.timeoutMs = 100;
  m.master->Submit(q, [&](const MasterResult& r) { first = r; });
  ASSERT_EQ(m.NextRequest(12).size(), 12u);
  ASSERT_TRUE(MasterOnNetwork::Wait(first));
  EXPECT_EQ(first->outcome, MasterOutcome::kTimeout);

  // The second request is on the line when the first one's reply comes late,
  // in front of its own: in RTU the two could not be told apart.
  std::optional<MasterResult> second;
  q.timeoutMs = 5000;
  m.master->Submit(q, [&](const MasterResult& r) { second = r; });
  const ByteFrame request = m.NextRequest(12);
  ASSERT_EQ(request.size(), 12u);
  ASSERT_EQ(request[1], 2);  // transaction 2
  ByteFrame both = MbapOneRegisterReply(1, 0x1111);
  const ByteFrame own = MbapOneRegisterReply(2, 0x2222);
  both.insert(both.end(), own.begin(), own.end());
  ASSERT_TRUE(m.peer.Write(both));
  ASSERT_TRUE(MasterOnNetwork::Wait(second));
  ASSERT_EQ(second->outcome, MasterOutcome::kOk) << second->problem;
  EXPECT_EQ(second->registers, std::vector<uint16_t>{0x2222});
  EXPECT_EQ(m.library.DroppedReplies(kCom), 1u);
}

// The transaction identifier keeps stale replies out, so the master puts no
// guard before a request and holds no reply: a copy of the last reply, come
// with it, is dropped by the line while the next request is on it.
TEST(ModbusMasterNetworkTest, ACopyOfAModbusTcpReplyIsNeverTakenThoughNoGuardWaits) {
  MasterOnNetwork m("mbtcp");
  ASSERT_TRUE(m.opened);
  EXPECT_EQ(m.master->GuardTicks(), 0);
  MasterRequest q = MasterRequest::Read(1, Function::kReadHolding, 0x0003);
  q.timeoutMs = 5000;
  std::optional<MasterResult> first, second;
  m.master->Submit(q, [&](const MasterResult& r) { first = r; });
  m.master->Submit(q, [&](const MasterResult& r) { second = r; });
  ASSERT_EQ(m.NextRequest(12).size(), 12u);
  // The reply and a copy of it, as a repeating gateway would send them.
  ByteFrame twice = MbapOneRegisterReply(1, 0x1111);
  const ByteFrame copy = twice;
  twice.insert(twice.end(), copy.begin(), copy.end());
  ASSERT_TRUE(m.peer.Write(twice));
  ASSERT_TRUE(MasterOnNetwork::Wait(first));
  ASSERT_EQ(first->outcome, MasterOutcome::kOk) << first->problem;
  EXPECT_EQ(first->registers, std::vector<uint16_t>{0x1111});
  const ByteFrame request = m.NextRequest(12);
  ASSERT_EQ(request.size(), 12u);
  ASSERT_TRUE(m.peer.Write(MbapOneRegisterReply(2, 0x2222)));
  ASSERT_TRUE(MasterOnNetwork::Wait(second));
  ASSERT_EQ(second->outcome, MasterOutcome::kOk) << second->problem;
  EXPECT_EQ(second->registers, std::vector<uint16_t>{0x2222});
  EXPECT_EQ(m.library.DroppedReplies(kCom), 1u);
  EXPECT_FALSE(m.master->NeedsSettling());
}

TEST(ModbusMasterNetworkTest, APeerClosingMidReplyEndsTheRequestAsALostLine) {
  for (const char* scheme : {"tcp", "mbtcp"}) {
    SCOPED_TRACE(scheme);
    MasterOnNetwork m(scheme);
    ASSERT_TRUE(m.opened);
    QSignalSpy lost(m.master.get(), &ModbusMaster::LineLost);
    std::optional<MasterResult> result;
    m.master->Submit(MasterRequest::Read(1, Function::kReadHolding, 0x0003),
                     [&](const MasterResult& r) { result = r; });
    const bool modbusTcp = std::string(scheme) == "mbtcp";
    ASSERT_FALSE(m.NextRequest(modbusTcp ? 12 : 8).empty());
    ASSERT_TRUE(m.peer.Write(modbusTcp ? ByteFrame{0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01}
                                       : ByteFrame{0x01, 0x03, 0x02}));
    m.peer.Close();
    ASSERT_TRUE(MasterOnNetwork::Wait(result));
    EXPECT_EQ(result->outcome, MasterOutcome::kLineError);
    EXPECT_EQ(result->problem, "the line hung up");
    EXPECT_TRUE(result->registers.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost.count() == 1; }, 10000));
  }
}

TEST(ModbusMasterNetworkTest, AModbusTcpExchangeGivesTheRegistersAsOnASerialLine) {
  MasterOnNetwork m("mbtcp");
  ASSERT_TRUE(m.opened);
  std::optional<MasterResult> result;
  m.master->Submit(MasterRequest::Read(1, Function::kReadHolding, 0x0003),
                   [&](const MasterResult& r) { result = r; });
  ASSERT_EQ(m.NextRequest(12).size(), 12u);
  ASSERT_TRUE(m.peer.Write({0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x02}));
  ASSERT_TRUE(MasterOnNetwork::Wait(result));
  EXPECT_EQ(result->outcome, MasterOutcome::kException);
  EXPECT_EQ(result->exceptionCode, 0x02);
  // The reply the master saw is the RTU frame the Modbus TCP one stands for.
  EXPECT_EQ(result->reply, WithCRC({0x01, 0x83, 0x02}));
}

}  // namespace
