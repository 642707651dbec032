/*
 * Writes log entries to the end of a text box it does not own. LogSent and LogReceived drop their
 * frame unless allowMonitor_ is set and otherwise hand its hex text to Append, which does the
 * stamping, the line breaks and the scrolling. Save writes whatever the box holds, typed text
 * included.
 */
#include "ui/MonitorBox.h"

#include <QDateTime>
#include <QDir>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <utility>

#include "codec/HexText.h"
#include "jobs/WholeFile.h"

namespace kv27 {

MonitorBox::MonitorBox(QPlainTextEdit& box, QObject* parent)
    : QObject(parent), box_(box), wallClock_([] { return QTime::currentTime(); }) {
  // The line break after the last line opens one more, empty, line.
  box_.setMaximumBlockCount(kMaxLines + 1);
}

// wallClock must be callable: Append calls it unchecked while timestamps are on.
void MonitorBox::SetWallClock(std::function<QTime()> wallClock) {
  wallClock_ = std::move(wallClock);
}

void MonitorBox::Append(const QString& text) {
  // A separate cursor, moved to the end, keeps the entry from landing at the operator's caret or
  // replacing a selection.
  QTextCursor cursor(box_.document());
  cursor.movePosition(QTextCursor::End);
  QString line = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // One stamp for one logged entry, before its first line.
  if (timestamps_) line.prepend(wallClock_().toString(QStringLiteral("HH:mm:ss.zzz ")));
  cursor.insertText(line + QLatin1Char('\n'));
  box_.setTextCursor(cursor);
  box_.ensureCursorVisible();
  box_.verticalScrollBar()->setValue(box_.verticalScrollBar()->maximum());
}

void MonitorBox::LogSent(const ByteFrame& frame) {
  if (allowMonitor_) Append(tr("发送: \r\n") + QString::fromStdString(GetHEXString(frame)));
}

void MonitorBox::LogReceived(const ByteFrame& frame) {
  if (allowMonitor_) Append(tr("接收: \r\n") + QString::fromStdString(GetHEXString(frame)));
}

void MonitorBox::Clear() { box_.setPlainText(QStringLiteral(" ")); }

QString MonitorBox::Text() const { return box_.toPlainText(); }

Result<void> MonitorBox::Save(const QString& path) const {
  return WriteWholeFile(path, Text().toUtf8());
}

QString MonitorBox::SuggestedPath(const QDateTime& now) {
  return QDir::home().filePath(
      QStringLiteral("kv27-%1.txt").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

}  // namespace kv27
