#pragma once
// The monitor box (txtMonitor): the window's trace of the frames it sends and
// receives, of the search's steps and of what became of the line. Each entry
// takes one line or more: a CR LF in it becomes one line break, and the box
// scrolls to its end. With the timestamps on, an entry begins with the time
// of day ("HH:mm:ss.zzz ", the wall clock unless another is given). The box
// keeps at most kMaxLines lines; beyond them the oldest go, so that a day of
// traffic cannot exhaust memory. The operator may type into the box too:
// what is saved is the text as it stands.
//
// AllowMonitor says whether frames are logged (LogSent, LogReceived, and
// what a caller logs about a frame); the other entries are always appended.
#include <QObject>
#include <QString>
#include <QTime>
#include <functional>

#include "base/Result.h"
#include "codec/ByteFrame.h"

class QDateTime;
class QPlainTextEdit;

namespace kv27 {

class MonitorBox : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 10000;

  // Serves `box`, which stays its owner's.
  explicit MonitorBox(QPlainTextEdit& box, QObject* parent = nullptr);

  // Appends `text` as one entry.
  void Append(const QString& text);
  // "发送: " and the frame text on the next line, while frames are logged.
  void LogSent(const ByteFrame& frame);
  // "接收: " and the frame text on the next line, while frames are logged.
  void LogReceived(const ByteFrame& frame);
  bool AllowMonitor() const { return allowMonitor_; }
  void SetAllowMonitor(bool allow) { allowMonitor_ = allow; }

  // CLR: the box holds a single space, and the next entry follows it.
  void Clear();
  // Every line ends with a line break.
  QString Text() const;

  bool Timestamps() const { return timestamps_; }
  void SetTimestamps(bool on) { timestamps_ = on; }
  void SetWallClock(std::function<QTime()> wallClock);

  // Writes the text, as it stands, to `path` in UTF-8, whole or not at all:
  // a failed save leaves what was at `path` as it was, and a full disk is
  // not taken for success.
  Result<void> Save(const QString& path) const;
  // Where 监视 > 保存记录… offers to save a record made at `now`:
  // kv27-yyyyMMdd-HHmmss.txt in the home folder.
  static QString SuggestedPath(const QDateTime& now);

 private:
  QPlainTextEdit& box_;
  bool allowMonitor_ = false;
  bool timestamps_ = false;
  std::function<QTime()> wallClock_;
};

}  // namespace kv27
