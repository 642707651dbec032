/*
 * Keeps, for each field a read request fills, what it showed when read, when, and over which line,
 * and greys it once that line is no longer the window's. Read records a reading, Follow ages the
 * held ones when the line changes, and the fields' own change signals end in Changed, which drops
 * a reading the field no longer shows. Read takes the field's present content, so it must be
 * called after the field has been filled.
 */
#include "ui/FieldReadings.h"

#include <QCoreApplication>
#include <QPalette>
#include <initializer_list>

#include "device/RequestCatalogue.h"
#include "ui/MainWindowLayout.h"

namespace kv27 {

FieldReadings::FieldReadings(const WindowControls& controls, QObject* parent)
    : QObject(parent), wallClock_([] { return QTime::currentTime(); }) {
  for (const ReadRequest& row : ReadRequests()) {
    // The slots below keep a reference to this entry. A std::map never moves its elements, so
    // adding later rows leaves it good. An entry for which no widget is found is passed over by
    // Read.
    Reading& reading = readings_[std::string(row.shown)];
    if (QLineEdit* text = controls.Text(row.shown)) {
      reading.widget = text;
      connect(text, &QLineEdit::textChanged, this, [this, &reading] { Changed(reading); });
    } else if (QComboBox* list = controls.List(row.shown)) {
      reading.widget = list;
      connect(list, &QComboBox::currentIndexChanged, this, [this, &reading] { Changed(reading); });
    }
  }
}

QString FieldReadings::Shown(const QWidget& widget) const {
  if (const auto* text = qobject_cast<const QLineEdit*>(&widget)) return text->text();
  if (const auto* list = qobject_cast<const QComboBox*>(&widget)) {
    // The index, not the text, so that a list whose entries are translated still counts as showing
    // its reading.
    return QString::number(list->currentIndex());
  }
  return {};
}

void FieldReadings::Read(std::string_view field, const Line& line) {
  const auto it = readings_.find(field);
  if (it == readings_.end() || !it->second.widget) return;
  Reading& reading = it->second;
  reading.held = true;
  reading.at = wallClock_();
  reading.line = line;
  reading.shown = Shown(*reading.widget);
  // Asked for over a line that has changed before the reply came.
  reading.old = !(line == line_);
  Show(reading);
}

void FieldReadings::Follow(const Line& line) {
  line_ = line;
  for (auto& [name, reading] : readings_) {
    // Once old, a reading stays old until it is read again, even when the
    // line is changed back: the module on it may not be the one read.
    if (!reading.held || reading.old || reading.line == line_) continue;
    reading.old = true;
    Show(reading);
  }
}

void FieldReadings::Changed(Reading& reading) {
  // A change signal that leaves the recorded content in place ends nothing.
  if (!reading.held || Shown(*reading.widget) == reading.shown) return;
  reading.held = false;
  if (!reading.old) return;
  reading.old = false;
  Show(reading);
}

void FieldReadings::Retranslate() {
  for (auto& [name, reading] : readings_) {
    // An old reading is also a held one with a widget, so Show can use both without a check.
    if (reading.old) Show(reading);
  }
}

bool FieldReadings::Old(std::string_view field) const {
  const auto it = readings_.find(field);
  return it != readings_.end() && it->second.old;
}

QTime FieldReadings::ReadAt(std::string_view field) const {
  const auto it = readings_.find(field);
  return it != readings_.end() && it->second.held ? it->second.at : QTime();
}

QString FieldReadings::LayoutToolTip(const QWidget& widget) const {
  const QByteArray name = widget.objectName().toUtf8();
  for (const ControlRow& row : MainWindowControls()) {
    if (name == row.name && *row.toolTip) {
      return QCoreApplication::translate("MainWindowLayout", row.toolTip);
    }
  }
  return {};
}

void FieldReadings::Show(Reading& reading) {
  QWidget& widget = *reading.widget;
  const QString layoutTip = LayoutToolTip(widget);
  if (!reading.old) {
    // The palette the field inherits, and the layout's tooltip.
    widget.setPalette(QPalette());
    widget.setToolTip(layoutTip);
    return;
  }
  // Takes the greys of the disabled state. Only active and inactive colours are overwritten, so a
  // second call, as from Retranslate, finds the same greys.
  QPalette palette = widget.palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
      palette.setColor(group, role, palette.color(QPalette::Disabled, role));
    }
  }
  widget.setPalette(palette);
  QString tip = tr("读取于 %1; 此后串口、通讯参数或站地址已改变, 请重新读取")
                    .arg(reading.at.toString(QStringLiteral("HH:mm:ss")));
  if (!layoutTip.isEmpty()) tip = layoutTip + QLatin1Char('\n') + tip;
  widget.setToolTip(tip);
}

}  // namespace kv27
