// When the program ends: it runs as long as one of its windows is open. These
// tests run the application's own event loop, so that Qt's rule for the last
// window (which leaves tool windows out unless told otherwise) is the one used.
#include <QTimer>
#include <functional>
#include <optional>

#include "tests/support/SplashFixture.h"

using namespace kv27;

namespace {

class ProgramLifetimeTest : public SplashFixture {
 protected:
  // Runs `scenario` inside QApplication::exec(). Returns the virtual time at
  // which the program's last window closed, or no value if windows were still
  // open when the scenario finished.
  std::optional<uint64_t> EndOfProgram(const std::function<void()>& scenario) {
    std::optional<uint64_t> endedAt;
    const auto connection = QObject::connect(qApp, &QGuiApplication::lastWindowClosed,
                                             [&] { endedAt = runtime.now(); });
    QTimer::singleShot(0, qApp, [&] {
      scenario();
      // Let closes and deletions settle, then leave the loop if the program did not end.
      QTimer::singleShot(0, qApp, [&] {
        if (!endedAt) QCoreApplication::exit(1);
      });
    });
    // A scenario that hangs must not hang the test run.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    watchdog.start(60000);
    const int rc = QApplication::exec();
    QObject::disconnect(connection);
    EXPECT_NE(rc, 2) << "the scenario did not come back";
    EXPECT_EQ(rc == 0, endedAt.has_value()) << "exit code " << rc;
    return endedAt;
  }
};

TEST_F(ProgramLifetimeTest, ClickBefore1500msEndsTheProgramWithoutTheMainWindow) {
  const auto end = EndOfProgram([&] {
    AdvanceTo(1000);
    ClickPicture();
  });
  EXPECT_EQ(end, 1000u);
  EXPECT_EQ(mainWindowsMade, 0);
}

TEST_F(ProgramLifetimeTest, LeftAloneTheProgramRunsUntilTheMainWindowCloses) {
  const auto end = EndOfProgram([&] {
    AdvanceTo(5000);
    ASSERT_TRUE(MainShown());
    ASSERT_FALSE(SplashOpen());
    mainWindow->close();
  });
  EXPECT_EQ(end, 5000u);
}

TEST_F(ProgramLifetimeTest, ClosingTheMainWindowFirstEndsTheProgramWhenTheSplashCloses) {
  const auto end = EndOfProgram([&] {
    AdvanceTo(1600);
    ASSERT_TRUE(MainShown());
    mainWindow->close();
    AdvanceTo(3000);
  });
  EXPECT_EQ(end, 2000u);
}

TEST_F(ProgramLifetimeTest, AReactivatedSplashKeepsTheProgramRunningUntilItsPictureIsClicked) {
  const auto end = EndOfProgram([&] {
    AdvanceTo(1800);
    ActivateSplash();
    mainWindow->close();
    AdvanceTo(30000);
    ASSERT_TRUE(SplashOpen());
    ClickPicture();
  });
  EXPECT_EQ(end, 30000u);
}

TEST_F(ProgramLifetimeTest, WhileBothWindowsAreOpenTheProgramRuns) {
  const auto end = EndOfProgram([&] { AdvanceTo(1700); });
  EXPECT_FALSE(end.has_value());
  EXPECT_TRUE(SplashOpen());
  EXPECT_TRUE(MainShown());
}

}  // namespace
