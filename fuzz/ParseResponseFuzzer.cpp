// The main window taking replies: any bytes, in any chunks and at any timing,
// arriving on an open port after any read button (or a write) was pressed.
// The window runs headless (offscreen) in virtual time on the fake serial
// library; one window serves every run.
//
// The input is: one byte choosing the button (a read button of the
// catalogue, or the restart, a write, after which replies are only logged),
// one byte for the IN_Type index (-1 ... 8), one for the channel, then steps
// of (delay in 4 ms units, length byte, bytes), where bit 7 of the length
// asks for a valid CRC to be appended to that chunk.
//
// Nothing is shown that the module did not send: every frame the monitor
// logs as received passes its CRC check and is a run of the bytes that
// arrived, in the order they arrived; a control changes only as the
// decoding of those frames under the awaited code says, and no other
// control changes at all; a reply never raises a message.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "device/RegisterMap.h"
#include "device/ReplyDecoder.h"
#include "device/RequestCatalogue.h"
#include "fuzz/Require.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/VirtualRuntime.h"
#include "ui/OperatorMessages.h"
#include "ui/OperatorTexts.h"
#include "ui/frmMain.h"

using namespace kv27;

namespace {

struct Bench {
  VirtualRuntime runtime;
  FakeSerialLibrary library{runtime.clock()};
  kv27::RecordingMessages messages;
  QTemporaryDir dir;
  QSettings settings{dir.filePath(QStringLiteral("kv27.conf")), QSettings::IniFormat};
  std::unique_ptr<frmMain> window;
};

Bench* bench = nullptr;

// What the operator can see: every text field's text, every list's
// selection, the MAV caption.
struct Shown {
  std::map<QString, QString> texts;
  std::map<QString, int> lists;
  QString mav;
  bool operator==(const Shown&) const = default;
};

Shown Snapshot(const frmMain& w) {
  Shown s;
  for (const QLineEdit* e : w.findChildren<QLineEdit*>()) {
    // A list's own editor is not a field of its own.
    if (!qobject_cast<QComboBox*>(e->parent())) s.texts[e->objectName()] = e->text();
  }
  for (const QComboBox* c : w.findChildren<QComboBox*>())
    s.lists[c->objectName()] = c->currentIndex();
  s.mav = w.Controls().MAV->text();
  return s;
}

// The frames the monitor logs as received.
std::vector<ByteFrame> LoggedReplies(const QString& monitor) {
  std::vector<ByteFrame> frames;
  const QStringList lines = monitor.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != QStringLiteral("接收: ")) continue;
    const auto frame = GetByteArrForHexString(lines[i + 1].toStdString(), " ");
    REQUIRE(frame.has_value());
    frames.push_back(*frame);
  }
  return frames;
}

// Applies what the window does with a decoded reply to the expected view.
void Apply(Shown& expected, const kv27::ReplyDisplay& d) {
  if (!d.row) return;
  const QString target = QString::fromUtf8(d.row->target.data(), qsizetype(d.row->target.size()));
  if (d.row->format == kv27::ReplyFormat::kByte4Selection) {
    const int count = bench->window->Controls().List(d.row->target)->count();
    if (d.selection < count) {
      int index = d.selection;
      // Selecting 43000 or 56000 in the rate list ends on 9600.
      if (target == QStringLiteral("bt") && (index == 8 || index == 9))
        index = kv27::kDefaultRateCode;
      expected.lists[target] = index;
    }
  } else {
    expected.texts[target] = kv27::ReplyFieldText(d);
  }
  if (d.engineering) expected.mav = kv27::EngineeringCaption(*d.engineering);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  bench = new Bench;
  bench->library.AddPort(1);
  bench->window =
      std::make_unique<frmMain>(bench->library, bench->runtime, bench->messages, bench->settings);
  frmMain& w = *bench->window;
  w.Load();
  w.Controls().ComboPort->setCurrentIndex(0);
  w.Controls().Combt->setCurrentText(QStringLiteral("9600"));
  w.Controls().cmdOpenPort->click();
  if (!w.oComm() || !w.oComm()->PortOpen()) std::abort();
  w.Controls().Slaveaddr->setText(QStringLiteral("1"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  frmMain& w = *bench->window;
  VirtualRuntime& rt = bench->runtime;
  const auto reads = kv27::ReadRequests();
  const size_t choice = data[0] % (reads.size() + 1);

  w.Controls().Command23->click();  // a clean monitor box for this run
  w.Controls().IN_Type->setCurrentIndex(int(data[1] % 10) - 1);
  w.Controls().CHx->setCurrentIndex(data[2] % 2);
  if (choice < reads.size()) {
    w.Controls().Button(reads[choice].button)->click();
    REQUIRE(w.PendingCmd() == reads[choice].pendingCode);
  } else {
    w.Controls().Button(kv27::FindWriteRequest("Command38")->button)->click();
    REQUIRE(w.PendingCmd() == 0);
  }
  const int code = w.PendingCmd();
  const Shown before = Snapshot(w);
  const size_t messagesBefore = bench->messages.shown.size();

  // The line carries one byte at a time, 1.04 ms each (9600 bit/s): a chunk
  // starts after its delay or once the chunk before it is through.
  constexpr double kMsPerByte = 1.04;
  ByteFrame delivered;
  uint64_t at = 0;
  for (size_t i = 3; i + 2 <= size;) {
    const size_t length = std::min<size_t>(data[i + 1] & 0x7F, size - i - 2);
    ByteFrame chunk(data + i + 2, data + i + 2 + length);
    if (data[i + 1] & 0x80) chunk = WithCRC(std::move(chunk));
    at += data[i] * 4u;
    bench->library.Deliver(1, chunk, rt.clock().GetTickCount() + uint32_t(at), kMsPerByte);
    at += uint64_t(std::ceil(double(chunk.size()) * kMsPerByte));
    delivered.insert(delivered.end(), chunk.begin(), chunk.end());
    i += 2 + length;
  }
  // The frame gap and the reply delay after the last byte, with room to spare.
  rt.Advance(at + 1500);
  // Nothing runs an event loop here: the events the widgets post (the monitor
  // box's scroll bar, for one) are delivered now, or they would pile up.
  QCoreApplication::sendPostedEvents();
  // The library's logs of calls and writes would grow without end.
  bench->library.ClearCalls();
  auto& port = *bench->library.Port(1);
  port.writes.clear();
  port.writeTimeoutsAtWrite.clear();

  REQUIRE(bench->messages.shown.size() == messagesBefore);
  Shown expected = before;
  size_t from = 0;
  for (const ByteFrame& frame : LoggedReplies(w.MonitorText())) {
    REQUIRE(frame.size() >= 2 && CheckCRC(frame, int16_t(frame.size())));
    // A run of what arrived, after the previous frame logged.
    const auto it = std::search(delivered.begin() + ptrdiff_t(from), delivered.end(), frame.begin(),
                                frame.end());
    REQUIRE(it != delivered.end());
    from = size_t(it - delivered.begin()) + frame.size();
    Apply(expected, kv27::DecodeReply(code, frame, expected.lists[QStringLiteral("IN_Type")]));
  }
  REQUIRE(Snapshot(w) == expected);
  REQUIRE(w.oComm()->DataLen() == 0);
  return 0;
}
