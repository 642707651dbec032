#pragma once
// The splash window started by Main in virtual time, with a plain window as
// the main window and a recorder in place of the desktop's link handler.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <vector>

#include "app/Main.h"
#include "testing/VirtualRuntime.h"

using namespace kv27;

class SplashFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    splash = Main(
        runtime,
        [this] {
          ++mainWindowsMade;
          auto* window = new QWidget;
          window->setAttribute(Qt::WA_DeleteOnClose);
          window->setWindowTitle(QStringLiteral("main window"));
          mainWindow = window;
          return window;
        },
        [this](const QUrl& url) { opened.push_back(url); });
  }

  void TearDown() override {
    delete mainWindow.data();
    delete splash.data();
  }

  bool SplashOpen() const { return splash && splash->isVisible(); }
  bool MainShown() const { return mainWindow && mainWindow->isVisible(); }

  // Advances virtual time to `ms` after start.
  void AdvanceTo(uint64_t ms) {
    ASSERT_GE(ms, runtime.now());
    runtime.Advance(ms - runtime.now());
  }

  void ClickPicture() { QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(400, 300)); }

  // Makes the splash the active window again, as a click on it would.
  void ActivateSplash() {
    splash->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(splash));
  }

  VirtualRuntime runtime;
  QPointer<frmSplash> splash;
  QPointer<QWidget> mainWindow;
  int mainWindowsMade = 0;
  std::vector<QUrl> opened;
};
