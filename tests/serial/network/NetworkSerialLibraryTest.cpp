// The network ports on real loopback sockets: the connect and its faults,
// the Modbus TCP translation and transaction check, lost connections,
// readiness and descriptors.
#include "serial/network/NetworkSerialLibrary.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <QTest>
#include <chrono>

#include "codec/Crc16.h"
#include "comm/cComm.h"
#include "serial/BaudTable.h"
#include "serial/RoutingSerialLibrary.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/Frames.h"
#include "testing/LoopbackPeer.h"
#include "testing/VirtualRuntime.h"

using namespace kv27;

namespace {

constexpr int kCom = 21;

NetworkPorts PortsAt(const std::string& url) {
  NetworkPorts ports;
  ports.Set(kCom, *ParseNetworkAddress(url));
  return ports;
}

// Reads what the line hands out until `n` bytes, the line is lost or
// `timeoutMs` has passed; `result` gets the last negative result, if any.
ByteFrame ReadLine(NetworkSerialLibrary& lib, size_t n, int timeoutMs, int* result = nullptr) {
  ByteFrame got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
    uint8_t buf[64];
    const int r = lib.sio_read(kCom, buf, int(std::min<size_t>(sizeof buf, n - got.size())));
    if (r < 0) {
      if (result) *result = r;
      break;
    }
    if (r == 0) {
      pollfd p{lib.Descriptor(kCom), POLLIN, 0};
      ::poll(&p, 1, 20);
      continue;
    }
    got.insert(got.end(), buf, buf + r);
  }
  return got;
}

const ByteFrame kReadRequest = WithCRC({0x01, 0x03, 0x00, 0x03, 0x00, 0x01});

// A network port open at COM kCom and its peer, connected.
struct Connected {
  explicit Connected(const std::string& scheme)
      : lib(PortsAt(peer.Url(scheme))), ok(lib.sio_open(kCom) == kSioOk && peer.Accept()) {}
  // Writes the read request; true when the peer got all of its form on
  // this line (8 RTU bytes, or 12 of Modbus TCP).
  bool Request() {
    if (lib.sio_write(kCom, kReadRequest.data(), 8) != 8) return false;
    const bool modbusTcp = lib.DevicePath(kCom).rfind("mbtcp", 0) == 0;
    return peer.Read(modbusTcp ? 12 : 8).size() == (modbusTcp ? 12u : 8u);
  }
  LoopbackPeer peer;
  NetworkSerialLibrary lib;
  bool ok;
};

TEST(NetworkSerialLibraryTest, RtuOverTcpPassesFramesThroughBothWays) {
  Connected c("tcp");
  ASSERT_TRUE(c.ok);
  LoopbackPeer& peer = c.peer;
  NetworkSerialLibrary& lib = c.lib;
  EXPECT_EQ(lib.DevicePath(kCom), peer.Url("tcp"));
  EXPECT_EQ(lib.sio_write(kCom, kReadRequest.data(), int(kReadRequest.size())), 8);
  EXPECT_EQ(peer.Read(8), kReadRequest);
  const ByteFrame reply = OneRegisterReply(0x01, 0x03, 0x01F4);
  ASSERT_TRUE(peer.Write(reply));
  EXPECT_EQ(ReadLine(lib, reply.size(), 10000), reply);
  uint8_t b = 0;
  EXPECT_EQ(lib.sio_read(kCom, &b, 1), 0);  // nothing more, not a loss
  EXPECT_EQ(lib.sio_open(kCom), kSioInUse);
  EXPECT_EQ(lib.sio_close(kCom), kSioOk);
  EXPECT_EQ(lib.sio_close(kCom), kSioBadPort);
  EXPECT_EQ(lib.sio_read(kCom, &b, 1), kSioBadPort);
}

TEST(NetworkSerialLibraryTest, TheRateIsKeptForTheMasterAndUnknownFormatsAreRefused) {
  LoopbackPeer peer;
  NetworkSerialLibrary lib(PortsAt(peer.Url("tcp")));
  ASSERT_EQ(lib.sio_open(kCom), kSioOk);
  EXPECT_EQ(lib.sio_getbaud(kCom), 9600);
  EXPECT_EQ(lib.sio_ioctl(kCom, GetBaudCode(115200), kSioData8 | kSioStop1 | kSioParityNone),
            kSioOk);
  EXPECT_EQ(lib.sio_getbaud(kCom), 115200);
  EXPECT_EQ(lib.sio_ioctl(kCom, 99, kSioData8), kSioBadParam);
  EXPECT_EQ(lib.sio_ioctl(kCom, GetBaudCode(9600), 0x4000), kSioBadParam);
  EXPECT_EQ(lib.sio_getbaud(kCom), 115200);
  EXPECT_EQ(lib.sio_flowctrl(kCom, kSioFlowRtsCts), kSioOk);
  EXPECT_EQ(lib.sio_flowctrl(kCom, 0x100), kSioBadParam);
}

TEST(NetworkSerialLibraryTest, ModbusTcpTranslatesTheRequestAndTheReply) {
  Connected c("mbtcp");
  ASSERT_TRUE(c.ok);
  LoopbackPeer& peer = c.peer;
  NetworkSerialLibrary& lib = c.lib;
  for (uint16_t transaction = 1; transaction <= 3; ++transaction) {
    ASSERT_EQ(lib.sio_write(kCom, kReadRequest.data(), 8), 8);
    const ByteFrame adu = peer.Read(12);
    ASSERT_EQ(adu, (ByteFrame{0x00, uint8_t(transaction), 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00,
                              0x03, 0x00, 0x01}));
    ASSERT_TRUE(peer.Write(MbapOneRegisterReply(transaction, 500 + transaction)));
    EXPECT_EQ(ReadLine(lib, 7, 10000),
              WithCRC({0x01, 0x03, 0x02, 0x01, uint8_t(0xF4 + transaction)}));
  }
  EXPECT_EQ(lib.DroppedReplies(kCom), 0u);
  // A frame no gateway could pass is refused, not sent.
  ByteFrame bad = kReadRequest;
  bad[7] ^= 0xFF;
  EXPECT_EQ(lib.sio_write(kCom, bad.data(), 8), kSioBadParam);
  EXPECT_TRUE(peer.Read(1, 200).empty());
}

TEST(NetworkSerialLibraryTest, AReplyUnderAnotherTransactionIsDroppedCountedAndNeverTaken) {
  Connected c("mbtcp");
  ASSERT_TRUE(c.ok);
  LoopbackPeer& peer = c.peer;
  NetworkSerialLibrary& lib = c.lib;
  // Request 1 goes unanswered (its reply is late); request 2 is on the line
  // when reply 1 comes, then a duplicate of reply 2, a reply to a request
  // never made, and finally reply 2 itself once more.
  ASSERT_TRUE(c.Request());
  ASSERT_TRUE(c.Request());
  ByteFrame stream = MbapOneRegisterReply(1, 0x1111);
  for (const ByteFrame& f : {MbapOneRegisterReply(2, 0x2222), MbapOneRegisterReply(2, 0x2223),
                             MbapOneRegisterReply(9, 0x9999)}) {
    stream.insert(stream.end(), f.begin(), f.end());
  }
  ASSERT_TRUE(peer.Write(stream));
  const ByteFrame expected = OneRegisterReply(0x01, 0x03, 0x2222);
  EXPECT_EQ(ReadLine(lib, 64, 1500), expected);
  EXPECT_EQ(lib.DroppedReplies(kCom), 3u);
}

TEST(NetworkSerialLibraryTest, AStreamOutOfStepIsDroppedAndTheNextFrameTaken) {
  Connected c("mbtcp");
  ASSERT_TRUE(c.ok);
  LoopbackPeer& peer = c.peer;
  NetworkSerialLibrary& lib = c.lib;
  ASSERT_TRUE(c.Request());
  ASSERT_TRUE(peer.Write({0x00, 0x01, 0x00, 0x07, 0x00, 0x05, 0x01, 0x03, 0x02, 0x00, 0x01}));
  EXPECT_TRUE(ReadLine(lib, 1, 300).empty());
  EXPECT_EQ(lib.DroppedReplies(kCom), 1u);
  ASSERT_TRUE(c.Request());
  ASSERT_TRUE(peer.Write(MbapOneRegisterReply(2, 7)));
  EXPECT_EQ(ReadLine(lib, 7, 10000), OneRegisterReply(0x01, 0x03, 0x0007));
}

TEST(NetworkSerialLibraryTest, APeerClosingMidReplyIsALostLine) {
  for (const char* scheme : {"tcp", "mbtcp"}) {
    SCOPED_TRACE(scheme);
    Connected c(scheme);
    ASSERT_TRUE(c.ok);
    LoopbackPeer& peer = c.peer;
    NetworkSerialLibrary& lib = c.lib;
    ASSERT_TRUE(c.Request());
    const bool modbusTcp = std::string(scheme) == "mbtcp";
    const ByteFrame half = modbusTcp ? ByteFrame{0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03}
                                     : ByteFrame{0x01, 0x03, 0x02};
    ASSERT_TRUE(peer.Write(half));
    peer.Close();
    int result = 0;
    const ByteFrame got = ReadLine(lib, 64, 10000, &result);
    EXPECT_EQ(result, kSioDeviceGone);
    // RTU bytes pass as they come; a Modbus TCP frame is whole or nothing.
    EXPECT_EQ(got, modbusTcp ? ByteFrame{} : half);
    uint8_t b = 0;
    EXPECT_EQ(lib.sio_read(kCom, &b, 1), kSioDeviceGone);  // and stays lost
  }
}

TEST(NetworkSerialLibraryTest, AHalfOpenConnectionIsALostLineBothWays) {
  // The peer ends its sending side but keeps the connection: no reply can
  // come any more, so reading says the line is gone.
  {
    Connected c("tcp");
    ASSERT_TRUE(c.ok);
    LoopbackPeer& peer = c.peer;
    NetworkSerialLibrary& lib = c.lib;
    peer.ShutdownSending();
    int result = 0;
    EXPECT_TRUE(ReadLine(lib, 1, 10000, &result).empty());
    EXPECT_EQ(result, kSioDeviceGone);
  }
  // The peer has gone altogether: once the reset is back, writing says so.
  {
    Connected c("tcp");
    ASSERT_TRUE(c.ok);
    LoopbackPeer& peer = c.peer;
    NetworkSerialLibrary& lib = c.lib;
    peer.Close();
    int written = 0;
    const bool lost = QTest::qWaitFor(
        [&] {
          written = lib.sio_write(kCom, kReadRequest.data(), 8);
          return written < 0;
        },
        10000);
    EXPECT_TRUE(lost);
    EXPECT_EQ(written, kSioDeviceGone);
  }
}

TEST(NetworkSerialLibraryTest, ARefusedConnectionSaysSo) {
  RefusingPort refusing;
  ASSERT_NE(refusing.Port(), 0);
  NetworkSerialLibrary lib(PortsAt("tcp://127.0.0.1:" + std::to_string(refusing.Port())));
  EXPECT_EQ(lib.sio_open(kCom), kSioRefused);
  EXPECT_EQ(lib.sio_open(kCom + 1), kSioNoDevice);
  EXPECT_EQ(lib.sio_read(kCom, nullptr, 0), kSioBadPort);
}

TEST(NetworkSerialLibraryTest, AConnectThatHangsEndsAtTheConnectTimeout) {
  UnansweringListener listener;
  ASSERT_TRUE(listener.Full()) << "the listener's backlog could not be filled";
  NetworkSerialLibrary lib(PortsAt("tcp://127.0.0.1:" + std::to_string(listener.Port())));
  EXPECT_EQ(lib.ConnectTimeoutMs(), 3000);
  lib.SetConnectTimeoutMs(300);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lib.sio_open(kCom), kSioTimedOut);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_GE(ms, 290);   // whole milliseconds on both sides
  EXPECT_LT(ms, 2500);  // bounded: far below the system's own connect timeout
}

TEST(NetworkSerialLibraryTest, AThousandConnectsAndClosesLeakNoDescriptor) {
  LoopbackPeer peer(64);
  NetworkSerialLibrary lib(PortsAt(peer.Url("mbtcp")));
  // The first cycle makes whatever the process keeps for good (the
  // notifier's event dispatcher); the rest must leave the count as it was.
  ASSERT_EQ(lib.sio_open(kCom), kSioOk);
  ASSERT_EQ(lib.WatchReadable(kCom, [] {}), kSioOk);
  ASSERT_EQ(lib.sio_close(kCom), kSioOk);
  ASSERT_TRUE(peer.Accept());
  peer.Close();
  QCoreApplication::processEvents();
  const int before = OpenDescriptorCount();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(lib.sio_open(kCom), kSioOk) << i;
    ASSERT_EQ(lib.WatchReadable(kCom, [] {}), kSioOk);
    ASSERT_EQ(lib.sio_close(kCom), kSioOk);
    ASSERT_TRUE(peer.Accept()) << i;
    peer.Close();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(NetworkSerialLibraryTest, ReadinessIsToldForBytesAndForBytesLeftInTheLine) {
  Connected c("mbtcp");
  ASSERT_TRUE(c.ok);
  LoopbackPeer& peer = c.peer;
  NetworkSerialLibrary& lib = c.lib;
  ASSERT_TRUE(c.Request());
  // The watcher takes two bytes per call, as the master takes a reply's
  // head first: the rest waits inside the line, not on the socket, and
  // must still be told.
  ByteFrame got;
  int calls = 0;
  ASSERT_EQ(lib.WatchReadable(kCom,
                              [&] {
                                ++calls;
                                uint8_t b[2];
                                const int n = lib.sio_read(kCom, b, 2);
                                if (n > 0) got.insert(got.end(), b, b + n);
                              }),
            kSioOk);
  ASSERT_TRUE(peer.Write(MbapOneRegisterReply(1, 0x0102)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return got.size() == 7; }, 10000)) << got.size();
  EXPECT_EQ(got, OneRegisterReply(0x01, 0x03, 0x0102));
  EXPECT_GE(calls, 4);
  ASSERT_EQ(lib.WatchReadable(kCom, nullptr), kSioOk);
  EXPECT_EQ(lib.WatchReadable(kCom + 1, [] {}), kSioBadPort);
}

TEST(RoutingSerialLibraryTest, NetworkPortsAndSerialPortsEachGoWhereTheyAre) {
  LoopbackPeer peer;
  VirtualRuntime runtime;
  FakeSerialLibrary serial(static_cast<Runtime&>(runtime));
  serial.AddPort(3);
  NetworkSerialLibrary network(PortsAt(peer.Url("tcp")));
  RoutingSerialLibrary lib(serial, network);
  EXPECT_EQ(lib.sio_open(3), kSioOk);
  EXPECT_EQ(lib.sio_open(kCom), kSioOk);
  ASSERT_TRUE(peer.Accept());
  EXPECT_EQ(lib.DevicePath(kCom), peer.Url("tcp"));
  // A reply on the network may come sooner than a serial line could carry it.
  EXPECT_FALSE(lib.CarriesLineTime(kCom));
  EXPECT_TRUE(lib.CarriesLineTime(3));
  EXPECT_EQ(lib.sio_write(kCom, kReadRequest.data(), 8), 8);
  EXPECT_EQ(peer.Read(8), kReadRequest);
  EXPECT_EQ(lib.sio_write(3, kReadRequest.data(), 8), 8);
  EXPECT_TRUE(peer.Read(1, 200).empty());  // the serial port's bytes stay on it
  EXPECT_EQ(lib.sio_open(4), kSioNoDevice);
  EXPECT_EQ(lib.sio_close(kCom), kSioOk);
  EXPECT_EQ(lib.sio_close(3), kSioOk);
}

}  // namespace

namespace {

TEST(RoutingSerialLibraryTest, ThePortListNamesNetworkPortsWithoutConnecting) {
  // Nothing listens at the network port: had the list tried to open it, it
  // would be missing.
  RefusingPort refusing;
  VirtualRuntime runtime;
  FakeSerialLibrary serial(static_cast<Runtime&>(runtime));
  serial.AddPort(3);
  serial.AddPort(40);
  NetworkSerialLibrary network(PortsAt("tcp://127.0.0.1:" + std::to_string(refusing.Port())));
  RoutingSerialLibrary lib(serial, network);
  EXPECT_TRUE(lib.IsNetworkPort(kCom));
  EXPECT_FALSE(lib.IsNetworkPort(3));
  cComm comm(lib, runtime);
  std::vector<int32_t> list;
  ASSERT_EQ(comm.GetComPortList(list), 3);
  list.resize(3);
  EXPECT_EQ(list, (std::vector<int32_t>{3, kCom, 40}));
}

}  // namespace
