// The tools' byte timeout (工具 > 字节间隔超时…): asked for in ms, stored,
// taken by every session's master (and by the one at work), the master's
// default unless a good value is stored; and what it changes: a reply that
// pauses inside is taken whole up to it and cut short beyond it.
#include <QAction>

#include "device/RegisterMap.h"
#include "master/ModbusMaster.h"
#include "testing/Frames.h"
#include "tests/support/WindowFixture.h"

namespace {

// Answers every request on its port with one fixed read reply of station 1,
// handed over in two pieces `pauseMs` apart, as a USB adapter does.
class PiecesPeer : public kv27::LinePeer {
 public:
  uint32_t pauseMs = 0;
  void OnToolWrite(kv27::FakeSerialLibrary& library, int port, const ByteFrame& bytes,
                   uint32_t tick) override {
    (void)bytes;
    const ByteFrame reply = OneRegisterReply(0x01, 0x03, 0x0064);
    // Well after the request has crossed the line at 9600 bit/s.
    const uint32_t first = tick + 20;
    library.Deliver(port, ByteFrame(reply.begin(), reply.begin() + 3), first);
    library.Deliver(port, ByteFrame(reply.begin() + 3, reply.end()), first + 2 + pauseMs);
  }
};

}  // namespace

class ByteTimeoutTest : public WindowTest {
 protected:
  // One register read by a tool's session; its outcome.
  kv27::MasterOutcome ReadOnce() {
    auto session = window->Tools().BeginToolWork();
    EXPECT_NE(session, nullptr);
    if (!session) return kv27::MasterOutcome::kCancelled;
    std::optional<kv27::MasterResult> got;
    kv27::MasterRequest request =
        kv27::MasterRequest::Read(1, kv27::Function::kReadHolding, kv27::kRegUpperLimit);
    request.retries = 0;
    session->master().Submit(request, [&](const kv27::MasterResult& r) { got = r; });
    EXPECT_TRUE(runtime.AdvanceUntil([&] { return got.has_value(); }, 10000));
    return got ? got->outcome : kv27::MasterOutcome::kCancelled;
  }
};

TEST_F(ByteTimeoutTest, StoredValuesAndTheDefault) {
  struct Case {
    const char* stored;  // nullptr: none
    int ms;
  };
  const int fallback = kv27::ModbusMaster::kDefaultByteTimeoutMs;
  for (const Case& c : {Case{nullptr, fallback}, Case{"120", 120}, Case{" 7 ", 7},
                        Case{"1000", 1000}, Case{"0", fallback}, Case{"1001", fallback},
                        Case{"-5", fallback}, Case{"abc", fallback}, Case{"", fallback}}) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    settings->remove(frmMain::kByteTimeoutKey);
    if (c.stored) settings->setValue(frmMain::kByteTimeoutKey, QString::fromLatin1(c.stored));
    StartOpen();
    EXPECT_EQ(window->Tools().ToolByteTimeoutMs(), c.ms);
    auto session = window->Tools().BeginToolWork();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->master().ByteTimeoutMs(), c.ms);
    session.reset();
    window.reset();
    lines.clear();
  }
}

TEST_F(ByteTimeoutTest, AReplyInPiecesIsTakenWholeUpToTheStoredTimeout) {
  struct Case {
    const char* stored;  // nullptr: the default
    uint32_t pauseMs;
    kv27::MasterOutcome outcome;
  };
  PiecesPeer peer;
  for (const Case& c : {Case{nullptr, 40, kv27::MasterOutcome::kOk},
                        Case{nullptr, 70, kv27::MasterOutcome::kIncomplete},
                        Case{"100", 70, kv27::MasterOutcome::kOk},
                        Case{"20", 30, kv27::MasterOutcome::kIncomplete}}) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "default") + " ms, pause " +
                 std::to_string(c.pauseMs));
    settings->remove(frmMain::kByteTimeoutKey);
    if (c.stored) settings->setValue(frmMain::kByteTimeoutKey, QString::fromLatin1(c.stored));
    StartOpen();
    peer.pauseMs = c.pauseMs;
    library.Port(1)->peer = &peer;
    EXPECT_EQ(ReadOnce(), c.outcome);
    runtime.Advance(1000);  // what was cut off lands before the next case
    window.reset();
    lines.clear();
  }
}

TEST_F(ByteTimeoutTest, TheMenuAsksStoresAndTheToolAtWorkTakesIt) {
  StartOpen();
  EXPECT_EQ(window->Actions().byteTimeout->text(), QStringLiteral("字节间隔超时…"));
  EXPECT_TRUE(window->Actions().byteTimeout->isEnabled());
  auto session = window->Tools().BeginToolWork();
  ASSERT_NE(session, nullptr);

  messages.integerAnswer = 120;
  window->Actions().byteTimeout->trigger();
  ASSERT_EQ(messages.askedInteger.size(), 1u);
  const auto& asked = messages.askedInteger[0];
  EXPECT_EQ(asked.title, QStringLiteral("字节间隔超时"));
  EXPECT_TRUE(asked.label.contains(QStringLiteral("(ms)"))) << asked.label.toStdString();
  EXPECT_EQ(asked.value, kv27::ModbusMaster::kDefaultByteTimeoutMs);
  EXPECT_EQ(asked.min, 1);
  EXPECT_EQ(asked.max, 1000);
  EXPECT_EQ(settings->value(frmMain::kByteTimeoutKey).toString(), "120");
  EXPECT_EQ(session->master().ByteTimeoutMs(), 120);

  // Asked again, it offers what is stored; declined, nothing changes.
  messages.integerAnswer.reset();
  window->Actions().byteTimeout->trigger();
  ASSERT_EQ(messages.askedInteger.size(), 2u);
  EXPECT_EQ(messages.askedInteger[1].value, 120);
  EXPECT_EQ(settings->value(frmMain::kByteTimeoutKey).toString(), "120");
  session.reset();

  // It outlives the window.
  window.reset();
  lines.clear();
  StartOpen();
  session = window->Tools().BeginToolWork();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->master().ByteTimeoutMs(), 120);
}

// The tools' copy window (工具 > 副本等待时间…) beside the byte timeout:
// stored values from 0 to the master's most, the master's default else;
// asked for in ms and stored; the tool at work takes it.
TEST_F(ByteTimeoutTest, TheCopyWindowIsStoredAskedForAndTaken) {
  struct Case {
    const char* stored;  // nullptr: none
    int ms;
  };
  const int fallback = kv27::ModbusMaster::kDefaultCopyWindowMs;
  const int most = kv27::ModbusMaster::kMostCopyWindowMs;
  for (const Case& c : {Case{nullptr, fallback}, Case{"0", 0}, Case{"12", 12}, Case{"1000", most},
                        Case{"1001", fallback}, Case{"-1", fallback}, Case{"abc", fallback}}) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    settings->remove(frmMain::kCopyWindowKey);
    if (c.stored) settings->setValue(frmMain::kCopyWindowKey, QString::fromLatin1(c.stored));
    StartOpen();
    EXPECT_EQ(window->Tools().ToolCopyWindowMs(), c.ms);
    auto session = window->Tools().BeginToolWork();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->master().CopyWindowMs(), c.ms);
    session.reset();
    window.reset();
    lines.clear();
  }
  settings->remove(frmMain::kCopyWindowKey);
  StartOpen();
  EXPECT_EQ(window->Actions().copyWindow->text(), QStringLiteral("副本等待时间…"));
  auto session = window->Tools().BeginToolWork();
  ASSERT_NE(session, nullptr);
  messages.integerAnswer = 2;
  window->Actions().copyWindow->trigger();
  ASSERT_EQ(messages.askedInteger.size(), 1u);
  const auto& asked = messages.askedInteger[0];
  EXPECT_EQ(asked.title, QStringLiteral("副本等待时间"));
  EXPECT_TRUE(asked.label.contains(QStringLiteral("(ms)"))) << asked.label.toStdString();
  EXPECT_EQ(asked.value, fallback);
  EXPECT_EQ(asked.min, 0);
  EXPECT_EQ(asked.max, most);
  EXPECT_EQ(settings->value(frmMain::kCopyWindowKey).toString(), "2");
  EXPECT_EQ(session->master().CopyWindowMs(), 2);
  // Declined, nothing changes.
  messages.integerAnswer.reset();
  window->Actions().copyWindow->trigger();
  EXPECT_EQ(settings->value(frmMain::kCopyWindowKey).toString(), "2");
  EXPECT_EQ(session->master().CopyWindowMs(), 2);
}
