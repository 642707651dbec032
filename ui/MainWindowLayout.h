#pragma once
// The main window's controls as one table: kind, name, parent group, place
// and size in twips (15 twips to a pixel), texts, lists, tooltips, fonts and
// flags. BuildMainWindowControls makes the widgets from it; behaviour is
// frmMain's.
#include <QFont>
#include <QString>
#include <span>

#include "ui/Twips.h"

class QWidget;

namespace kv27 {

enum class ControlKind {
  kLabel,    // QLabel
  kGroup,    // QGroupBox
  kText,     // QLineEdit
  kList,     // QComboBox, drop-down list whose text cannot be edited
  kButton,   // QPushButton
  kMonitor,  // QPlainTextEdit, multi-line with a vertical scroll bar
};

enum ControlFlag : unsigned {
  kNoFlags = 0,
  kAccent = 1u << 0,   // group caption drawn in the highlight colour
  kCentred = 1u << 1,  // text centred
  kHidden = 1u << 2,   // created not visible
  kBold = 1u << 3,
  kBlue = 1u << 4,    // text in pure blue (0, 0, 255)
  kRaised = 1u << 5,  // drawn over its overlapping neighbours
};

struct ControlRow {
  ControlKind kind;
  const char* name;              // objectName
  const char* parent;            // objectName of the group it sits in; "" for the window
  int left, top, width, height;  // twips; a height of 0 takes the kind's default
  const char* text;              // caption or initial text; "" for none
  const char* toolTip;
  double fontPt;  // 0 takes the kind's default
  unsigned flags;
  std::span<const char* const> items;  // list entries
};

// The client area: 7155 x 10200 twips.
inline constexpr int kClientWidthTwips = 7155;
inline constexpr int kClientHeightTwips = 10200;

// The default face of the window and the face Chinese text falls back to
// when it is not installed.
inline constexpr const char* kDefaultFace = "宋体";
inline constexpr const char* kFallbackFace = "WenQuanYi Micro Hei";
inline constexpr double kWindowFontPt = 14.25;

// Every control, parents before their children.
std::span<const ControlRow> MainWindowControls();

// The font of a control: its face at its size, in pixels at 96 dots per inch
// so that text keeps its proportion to the twips-based geometry on any screen.
QFont ControlFont(double pointSize, bool bold = false);

// Registers the fallback for "宋体" (and its Latin name SimSun), once.
void InstallFontFallback();

// Creates every control of the table inside `window`, with its geometry,
// texts, lists, tooltips, fonts and visibility. Captions, tooltips and list
// entries are shown in the language in force (context "MainWindowLayout");
// the texts of text boxes are values and never translated.
void BuildMainWindowControls(QWidget& window);

// Gives the controls of `window` their captions, tooltips and list entries
// in the language now in force. The monitor box gets the notice in that
// language only while it still holds nothing but the notice.
void RetranslateMainWindowControls(QWidget& window);

}  // namespace kv27
