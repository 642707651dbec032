// The catalogue against the window's controls: checked when the window is
// built, so a row naming a control the window lacks stops the program at
// start in every build type instead of dereferencing nothing on a click.
#include "ui/CatalogueControls.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "ui/MainWindowLayout.h"

using namespace kv27;

namespace {

// A window with the main window's controls and nothing else.
struct Controls {
  Controls() {
    BuildMainWindowControls(window);
    controls = RequireWindowControls(window);
  }
  QWidget window;
  WindowControls controls;
};

}  // namespace

TEST(CatalogueControls, TheWindowHasEveryControlTheCatalogueNames) {
  Controls c;
  EXPECT_EQ(CatalogueFault(c.controls, ReadRequests(), WriteRequests()), QString());
}

TEST(CatalogueControls, AMissingOrWrongControlIsNamed) {
  Controls c;
  const ReadRequest noButton[] = {
      {"Command99", 3, "reading", "Conversion_data", ClearedField::kText}};
  EXPECT_EQ(CatalogueFault(c.controls, noButton, {}), QStringLiteral("Command99: no such button"));
  // A reply that fills a text field, named after a list.
  const ReadRequest listForText[] = {{"Command9", 3, "reading", "bt", ClearedField::kText}};
  EXPECT_EQ(CatalogueFault(c.controls, listForText, {}),
            QStringLiteral("Command9: no text field named bt"));
  const ReadRequest noSetting[] = {
      {"Command9", 3, "readings", "Conversion_data", ClearedField::kText}};
  EXPECT_EQ(CatalogueFault(c.controls, noSetting, {}),
            QStringLiteral("Command9: no setting named readings"));
  const WriteRequest noList[] = {{"Command6", "rate", "Combt2"}};
  EXPECT_EQ(CatalogueFault(c.controls, {}, noList),
            QStringLiteral("Command6: no list named Combt2"));
  const WriteRequest notWritten[] = {{"Command6", "hardware-id", "random_ID"}};
  EXPECT_EQ(CatalogueFault(c.controls, {}, notWritten),
            QStringLiteral("Command6: no set rule for setting hardware-id"));
}

TEST(CatalogueControlsDeathTest, AFaultStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const WriteRequest noButton[] = {{"Command99", "address", "fhGPRSaddr"}};
  EXPECT_DEATH(
      {
        Controls c;
        RequireCatalogueControls(c.controls, ReadRequests(), noButton);
      },
      "Command99: no such button");
}
