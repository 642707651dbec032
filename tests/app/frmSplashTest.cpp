// The splash window in virtual time: its ticks, the clicks, the hover colours
// and the link.
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include "tests/support/SplashFixture.h"
#include "ui/Product.h"

using namespace kv27;

namespace {

using frmSplashTest = SplashFixture;

TEST_F(frmSplashTest, LooksAsLaidOut) {
  EXPECT_EQ(splash->size(), QSize(801, 712));
  EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(splash->windowType(), Qt::Tool);  // no taskbar entry
  EXPECT_TRUE(splash->testAttribute(Qt::WA_QuitOnClose));
  const QRect screen = splash->screen()->availableGeometry();
  // One pixel of play allows for the rounding of integer centres when the window and the screen
  // differ in odd and even size.
  EXPECT_LE(std::abs(splash->frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(splash->frameGeometry().center().y() - screen.center().y()), 1);

  EXPECT_EQ(splash->Frame1->title(), QStringLiteral("版权信息"));
  EXPECT_EQ(splash->Frame1->geometry(), QRect(0, 642, 802, 67));
  EXPECT_EQ(splash->Label1->text(), QStringLiteral("KV27温度变送模块调试软件 Velmora V1.0"));
  EXPECT_EQ(splash->labURL->text(), QStringLiteral("https://www.velmora.example/"));
  EXPECT_EQ(splash->labURL->text(), QString::fromLatin1(kv27::kMakerUrl));
  EXPECT_TRUE(splash->labURL->alignment().testFlag(Qt::AlignRight));
  // Sized to its text and inside the strip, so all of the address is readable.
  EXPECT_GE(splash->labURL->width(),
            splash->labURL->fontMetrics().horizontalAdvance(splash->labURL->text()));
  EXPECT_TRUE(splash->Frame1->rect().contains(splash->labURL->geometry()));
  EXPECT_TRUE(splash->Frame1->rect().contains(splash->Label1->geometry()));
}

// Follows the whole life of a splash nobody touches. With a tick each 100 ms, 1499 ms holds 14
// ticks. The 15th, at 1500, makes the main window, and the 20th, at 2000, closes the splash, stops
// the timer and sets the count back to 0.
TEST_F(frmSplashTest, LeftAloneShowsTheMainWindowAt1500msAndClosesAt2000ms) {
  EXPECT_TRUE(SplashTimerOn);
  EXPECT_TRUE(splash->Timer1().Enabled());
  EXPECT_EQ(splash->Timer1().Interval(), 100);

  AdvanceTo(1499);
  EXPECT_EQ(splash->SplashTicks(), 14);
  EXPECT_EQ(mainWindowsMade, 0);
  AdvanceTo(1500);
  EXPECT_EQ(mainWindowsMade, 1);
  EXPECT_TRUE(MainShown());
  // The flag falls when the main window appears, while the splash stays open for another 500 ms.
  // It is therefore no sign of whether the splash has closed.
  EXPECT_FALSE(SplashTimerOn);
  EXPECT_TRUE(SplashOpen());

  AdvanceTo(1999);
  EXPECT_TRUE(SplashOpen());
  AdvanceTo(2000);
  EXPECT_FALSE(SplashOpen());
  EXPECT_FALSE(splash->Timer1().Enabled());
  EXPECT_EQ(splash->SplashTicks(), 0);

  // Runs far past both deadlines to show that no later tick makes a second main window.
  AdvanceTo(10000);
  EXPECT_EQ(mainWindowsMade, 1);
  EXPECT_TRUE(MainShown());
}

// The click comes after 10 ticks, five short of the main window. Going on to 5000 passes the time
// at which it would have appeared, which shows that the stopped timer stays stopped.
TEST_F(frmSplashTest, ClickOnThePictureBeforeTheMainWindowClosesTheSplashForGood) {
  AdvanceTo(1000);
  ClickPicture();
  EXPECT_FALSE(SplashOpen());
  EXPECT_FALSE(splash->Timer1().Enabled());
  AdvanceTo(5000);
  EXPECT_EQ(mainWindowsMade, 0);
}

TEST_F(frmSplashTest, ClickOnThePictureAfterTheMainWindowLeavesTheMainWindowOpen) {
  AdvanceTo(1700);
  ClickPicture();
  EXPECT_FALSE(SplashOpen());
  EXPECT_TRUE(MainShown());
  AdvanceTo(5000);
  EXPECT_EQ(mainWindowsMade, 1);
}

TEST_F(frmSplashTest, ClicksOnTheBottomStripDoNotCloseTheSplash) {
  AdvanceTo(500);
  // The points are relative to the control that is clicked, not to the splash.
  QTest::mouseClick(splash->Frame1, Qt::LeftButton, {}, QPoint(600, 30));
  QTest::mouseClick(splash->Label1, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(SplashOpen());
  EXPECT_TRUE(opened.empty());
  AdvanceTo(1500);
  EXPECT_TRUE(MainShown());  // the timer kept running
}

// Activation at 1700 freezes the count at 17, so the 20th tick that would close the splash never
// comes. Only the click on the picture ends it, even 8 seconds later.
TEST_F(frmSplashTest, ActivationAfterTheMainWindowStopsTheTimerUntilThePictureIsClicked) {
  AdvanceTo(1700);
  ASSERT_TRUE(MainShown());
  ActivateSplash();
  EXPECT_FALSE(splash->Timer1().Enabled());
  AdvanceTo(10000);
  EXPECT_TRUE(SplashOpen());
  EXPECT_EQ(splash->SplashTicks(), 17);
  ClickPicture();
  EXPECT_FALSE(SplashOpen());
  EXPECT_TRUE(MainShown());
}

// 750 lies between the 7th and the 8th tick. Had the activation restarted the interval, the next
// ticks would come at 850, 950 and so on, the 15th only at 1550, and the main window would be
// absent at 1500.
TEST_F(frmSplashTest, ActivationBeforeTheMainWindowKeepsTheTicksInStep) {
  AdvanceTo(750);
  ActivateSplash();
  EXPECT_TRUE(splash->Timer1().Enabled());
  AdvanceTo(1500);  // the interval was not restarted by the activation
  EXPECT_TRUE(MainShown());
}

// The splash keeps its own time once the main window is gone: it still closes at 2000, and the
// ticks between 1600 and 2000 do not make the main window again.
TEST_F(frmSplashTest, ClosingTheMainWindowLeavesTheSplashToCloseOnTime) {
  AdvanceTo(1600);
  ASSERT_TRUE(MainShown());
  mainWindow->close();
  EXPECT_FALSE(MainShown());
  AdvanceTo(1999);
  EXPECT_TRUE(SplashOpen());
  AdvanceTo(2000);
  EXPECT_FALSE(SplashOpen());
  EXPECT_EQ(mainWindowsMade, 1);
}

// Moves the pointer over the middle of `widget`, through the window system,
// so the event goes to whichever control is under it.
void MoveOver(frmSplash* splash, QWidget* widget) {
  // The move is sent to the splash's window, so the point has to be in the splash's coordinates,
  // even for controls nested inside Frame1.
  const QPoint at = widget->mapTo(splash, widget->rect().center());
  QTest::mouseMove(splash->windowHandle(), at);
  // Lets the pointer events be handled before the caller reads the colour.
  QApplication::processEvents();
}

TEST_F(frmSplashTest, TheLinkLightsUpWhileThePointerIsOnIt) {
  QLabel* link = splash->labURL;
  // Reads the palette afresh on each call, so the same lambda serves before and after the moves.
  auto colour = [link] { return link->palette().color(QPalette::WindowText); };
  EXPECT_EQ(colour(), QColor(Qt::black));
  struct Step {
    QWidget* over;
    QColor expected;
  };
  // The order matters, since each step starts from where the last one left the pointer. The
  // repeated link step shows that the colour holds while the pointer stays, and the two black
  // steps leave the link for the frame itself and for a label within it.
  const Step steps[] = {{link, Qt::blue},
                        {link, Qt::blue},
                        {splash->Frame1, Qt::black},
                        {link, Qt::blue},
                        {splash->Label1, Qt::black},  // Label1 lies inside Frame1
                        {link, Qt::blue}};
  for (const Step& step : steps) {
    MoveOver(splash, step.over);
    EXPECT_EQ(colour(), step.expected) << step.over->objectName().toStdString();
  }
}

TEST_F(frmSplashTest, ClickOnTheLinkOpensExactlyTheMakersAddress) {
  AdvanceTo(300);
  QTest::mouseClick(splash->labURL, Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(QString::fromLatin1(kv27::kMakerUrl)));
  EXPECT_EQ(opened[0].toString(), QStringLiteral("https://www.velmora.example/"));
  // The link neither closes the splash nor stops its timer.
  EXPECT_TRUE(SplashOpen());
  EXPECT_TRUE(splash->Timer1().Enabled());

  // Even if the label were changed, only the fixed address goes out.
  splash->labURL->setText(QStringLiteral("file:///etc/passwd"));
  QTest::mouseClick(splash->labURL, Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], QUrl(QString::fromLatin1(kv27::kMakerUrl)));
}

TEST_F(frmSplashTest, OtherButtonsOnTheLinkOrPictureDoNothing) {
  QTest::mouseClick(splash->labURL, Qt::RightButton, {}, QPoint(3, 3));
  QTest::mouseClick(splash, Qt::RightButton, {}, QPoint(400, 300));
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(SplashOpen());
}

// The strip starts at y = 642, so the press at 300 is on the picture and the release at 660 is
// not. Both events are sent to the splash itself, so it has to judge the place of the release as
// well as that of the press.
TEST_F(frmSplashTest, PressOnThePictureReleasedOnTheStripIsNoClick) {
  QTest::mousePress(splash, Qt::LeftButton, {}, QPoint(400, 300));
  QTest::mouseRelease(splash, Qt::LeftButton, {}, QPoint(400, 660));
  EXPECT_TRUE(SplashOpen());
}

}  // namespace
