// A day of traffic in virtual time: the scaled reading of CH1 read once a
// second for 24 hours against the simulated module. Nothing may grow without
// bound and no reply may be lost.
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "device/ReplyDecoder.h"
#include "tests/support/WindowFixture.h"

using namespace kv27;

namespace {

// Resident memory of this process in KiB, from /proc (0 when unknown).
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

class LongRunTest : public WindowTest {};

TEST_F(LongRunTest, ADayOfOneReadASecondStaysBoundedAndLosesNoReply) {
  constexpr int kHours = 24;
  constexpr int kSecondsPerHour = 3600;
  StartOpen();
  auto* monitor = window->Controls().txtMonitor;
  const QString received = QStringLiteral("接收: ");
  // Pressed through click(): a mouse press repaints the button at once,
  // which would be most of the run's real time and none of what is tested.
  auto* read = window->Controls().Command9;

  const auto started = std::chrono::steady_clock::now();
  long requests = 0, decoded = 0, logged = 0;
  long residentAfterFirstHour = 0;
  int mostLines = 0;
  for (int hour = 0; hour < kHours; ++hour) {
    for (int s = 0; s < kSecondsPerHour; ++s) {
      const size_t replies = Line().Replies().size();
      read->click();
      ++requests;
      runtime.Advance(1000);
      // The module answered, the window showed exactly that answer, and the
      // monitor's last two lines are that frame.
      ASSERT_EQ(Line().Replies().size(), replies + 1) << "hour " << hour << " second " << s;
      const ByteFrame& reply = Line().Replies().back();
      const QString value = QString::fromStdString(kv27::DecodeReply(3, reply, -1).text);
      decoded += Text("Conversion_data") == value;
      const QTextBlock last = monitor->document()->lastBlock().previous();
      logged +=
          last.text().toStdString() == GetHEXString(reply) && last.previous().text() == received;
      ASSERT_EQ(window->oComm()->DataLen(), 0);
      // In the program the event loop runs between the ticks; virtual time
      // runs none, and the events the text box posts (its deferred layout
      // and scroll updates) would pile up for the whole day. A turn of the
      // loop each virtual minute keeps them from piling up and repaints
      // the window as if the operator glanced at it once a minute.
      if (s % 60 == 59) QCoreApplication::processEvents();
    }
    mostLines = std::max(mostLines, monitor->document()->blockCount() - 1);
    // The test's own logs of the line (not the tool's) are emptied each hour,
    // so what is measured is the tool.
    library.ClearCalls();
    library.Port(1)->writes.clear();
    library.Port(1)->writeTimeoutsAtWrite.clear();
    Line().ClearLog();
    if (hour == 0) residentAfterFirstHour = ResidentKiB();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long residentAtEnd = ResidentKiB();

  EXPECT_EQ(requests, long(kHours) * kSecondsPerHour);
  EXPECT_EQ(decoded, requests) << "every reply shown";
  EXPECT_EQ(logged, requests) << "every reply logged";
  EXPECT_EQ(mostLines, frmMain::kMonitorMaxLines) << "the box filled up to its bound, no further";
  EXPECT_EQ(window->oComm()->DroppedBytes(), 0u);
  EXPECT_TRUE(messages.shown.empty());
  // The newest lines are kept: the box ends with the last reply.
  EXPECT_TRUE(window->MonitorText().endsWith(QString::fromStdString(LastReply()) + "\n"));

  std::printf(
      "24 h of reads: %.1f s real time, resident %ld KiB after hour 1, %ld KiB at the end\n",
      seconds, residentAfterFirstHour, residentAtEnd);
  RecordProperty("real_seconds", std::to_string(seconds));
  RecordProperty("resident_kib_hour1", std::to_string(residentAfterFirstHour));
  RecordProperty("resident_kib_end", std::to_string(residentAtEnd));
  // The monitor box is full after the first hour, so the process should not
  // grow from there on; the sanitizers' quarantine makes that unmeasurable.
  if (!kSanitized && residentAfterFirstHour > 0) {
    EXPECT_LT(residentAtEnd - residentAfterFirstHour, 16 * 1024) << "KiB grown over 23 hours";
  }
}
