#pragma once
// The readings the window's fields show, and whether they still stand for
// the module on the line. Each field a read button fills keeps the time of
// its reading and the line it came over: the port, the rate, stop bits and
// parity, and the station address. Once any of those changes, the fields
// read before are shown as old: their text greyed, their tooltip telling
// when they were read. A fresh reading of a field shows it as it was; so
// does a field that no longer shows its reading (emptied for a new read,
// typed over, changed by the window).
//
// No text changes: only the fields' colour and tooltip, and both come back
// as the layout gave them.
#include <QColor>
#include <QObject>
#include <QString>
#include <QTime>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "ui/WindowControls.h"

namespace kv27 {

class FieldReadings : public QObject {
  Q_OBJECT
 public:
  // What a reading was read over.
  struct Line {
    QString port;  // the entry of the port list: "COM3"
    QString rate;  // the rate list's text: "9600"
    int stopBits;  // the stop bits' index
    int parity;    // the parity's index
    int address;   // the station address; -1 when the field holds none
    bool operator==(const Line&) const = default;
  };

  explicit FieldReadings(const WindowControls& controls, QObject* parent = nullptr);

  // Where the time of a reading comes from (the wall clock unless a test
  // gives another).
  void SetWallClock(std::function<QTime()> wallClock) { wallClock_ = std::move(wallClock); }

  // The field `field` (an object name of the reply decoder) shows a reading
  // that was asked for over `line`, now.
  void Read(std::string_view field, const Line& line);
  // The window's line is now `line`: the readings over another are old.
  void Follow(const Line& line);
  // After a change of language: the tooltips in the language in force.
  void Retranslate();

  // True while the field is shown as old.
  bool Old(std::string_view field) const;
  // When it was read; a null time when it shows no reading.
  QTime ReadAt(std::string_view field) const;

 private:
  struct Reading {
    QWidget* widget = nullptr;
    bool held = false;  // the field shows a reading
    bool old = false;
    QTime at;
    Line line;
    QString shown;  // the text or list index it showed when read
  };

  QString Shown(const QWidget& widget) const;
  // The field changed: it still shows its reading, or no longer does.
  void Changed(Reading& reading);
  void Show(Reading& reading);
  QString LayoutToolTip(const QWidget& widget) const;

  std::map<std::string, Reading, std::less<>> readings_;
  std::function<QTime()> wallClock_;
  Line line_{};
};

}  // namespace kv27
