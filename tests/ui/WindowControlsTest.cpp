// The window's controls as typed members: every control of the layout is
// one, of its kind, and a control that is missing, of another kind or there
// twice is named when the controls are found, which the window does once,
// when it is built.
#include "ui/WindowControls.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <functional>

#include "ui/MainWindowLayout.h"

using namespace kv27;

namespace {

// A window with the main window's controls and nothing else.
struct Area {
  Area() { BuildMainWindowControls(window); }
  QWidget* Named(const char* name) const { return window.findChild<QWidget*>(name); }
  QWidget window;
};

// Whether `w` is of the class the layout makes for `kind`.
bool OfKind(const QWidget* w, ControlKind kind) {
  switch (kind) {
    case ControlKind::kLabel: return qobject_cast<const QLabel*>(w);
    case ControlKind::kGroup: return false;
    case ControlKind::kText: return qobject_cast<const QLineEdit*>(w);
    case ControlKind::kList: return qobject_cast<const QComboBox*>(w);
    case ControlKind::kButton: return qobject_cast<const QPushButton*>(w);
    case ControlKind::kMonitor: return qobject_cast<const QPlainTextEdit*>(w);
  }
  return false;
}

}  // namespace

TEST(WindowControls, EveryControlOfTheLayoutButItsGroupsIsAMemberOfItsKind) {
  Area area;
  const Result<WindowControls> found = FindWindowControls(area.window);
  ASSERT_TRUE(found) << found.text();
  const WindowControls& c = *found;
  int members = 0;
  for (const ControlRow& row : MainWindowControls()) {
    QWidget* member = c.Named(row.name);
    if (row.kind == ControlKind::kGroup) {
      EXPECT_EQ(member, nullptr) << row.name;
      continue;
    }
    ++members;
    ASSERT_NE(member, nullptr) << row.name;
    EXPECT_EQ(member, area.Named(row.name)) << row.name;
    EXPECT_TRUE(OfKind(member, row.kind)) << row.name;
    // A name gives its member only under the member's own kind.
    EXPECT_EQ(c.Button(row.name) != nullptr, row.kind == ControlKind::kButton) << row.name;
    EXPECT_EQ(c.Text(row.name) != nullptr, row.kind == ControlKind::kText) << row.name;
    EXPECT_EQ(c.List(row.name) != nullptr, row.kind == ControlKind::kList) << row.name;
  }
  EXPECT_EQ(members, 53);
  // Members read as the window's names.
  EXPECT_EQ(c.ComboPort, area.Named("ComboPort"));
  EXPECT_EQ(c.Command9, c.Button("Command9"));
  EXPECT_EQ(c.Conversion_data, c.Text("Conversion_data"));
  EXPECT_EQ(c.bt, c.List("bt"));
  EXPECT_EQ(c.Named("Command99"), nullptr);
}

TEST(WindowControls, AMissingMistypedOrDoubledControlIsNamed) {
  // What goes wrong in the client area, and the problem that names it.
  const struct {
    const char* what;
    std::function<void(Area&)> spoil;
    std::string problem;
  } cases[] = {
      {"missing", [](Area& a) { delete a.Named("Slaveaddr"); }, "no control named Slaveaddr"},
      {"a list where a text field belongs",
       [](Area& a) {
         QWidget* old = a.Named("Fullset");
         (new QComboBox(old->parentWidget()))->setObjectName("Fullset");
         delete old;
       },
       "Fullset is a QComboBox, not a QLineEdit"},
      {"a rich text box for the monitor",
       [](Area& a) {
         delete a.Named("txtMonitor");
         (new QTextEdit(&a.window))->setObjectName("txtMonitor");
       },
       "txtMonitor is a QTextEdit, not a QPlainTextEdit"},
      {"a caption where a button belongs",
       [](Area& a) {
         delete a.Named("Command40");
         (new QLabel(&a.window))->setObjectName("Command40");
       },
       "Command40 is a QLabel, not a QPushButton"},
      {"a name given twice",
       [](Area& a) { (new QPushButton(a.Named("Frame1")))->setObjectName("Command9"); },
       "2 controls named Command9"},
  };
  for (const auto& c : cases) {
    Area area;
    c.spoil(area);
    const Result<WindowControls> found = FindWindowControls(area.window);
    ASSERT_FALSE(found) << c.what;
    EXPECT_EQ(found.text(), c.problem) << c.what;
  }
}

TEST(WindowControlsDeathTest, AFaultStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Area area;
        delete area.Named("Command38");
        (void)RequireWindowControls(area.window);
      },
      "main window controls: no control named Command38");
}
