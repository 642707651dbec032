// The test main's check of Qt's warnings: a warning nobody expected fails the
// test that printed it, from the test's thread or another; an expected one
// fails nothing, and an expectation that did not come true fails; a warning
// outside any test fails the program although its tests passed.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QObject>
#include <QProcess>
#include <QWidget>
#include <thread>

#include "tests/support/QtMessages.h"

using kv27::test::ExpectQtWarning;

TEST(QtWarningCheck, AnUnexpectedWarningFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(qWarning("the plot has no axis"),
                          "Qt printed a warning that no test expected: the plot has no axis");
  EXPECT_NONFATAL_FAILURE(qCritical("the port is gone"),
                          "Qt printed a critical message that no test expected: the port is gone");
  // Qt's own, as a connect to a signal it cannot find prints it.
  EXPECT_NONFATAL_FAILURE(QObject::connect(QCoreApplication::instance(), "2nothing()",
                                           QCoreApplication::instance(), SLOT(quit())),
                          "QObject::connect");
}

TEST(QtWarningCheck, AWarningFromAnotherThreadFailsTheTest) {
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(std::thread([] { qWarning("from a worker"); }).join(),
                                         "from a worker");
}

TEST(QtWarningCheck, AnExpectedWarningFailsNothingAndIsCounted) {
  ExpectQtWarning expected("is not writable", 2);
  qWarning("the folder /nowhere is not writable");
  EXPECT_EQ(expected.Seen(), 1);
  qWarning("the folder /elsewhere is not writable");
  EXPECT_EQ(expected.Seen(), 2);
  // Another one is still a failure while the expectation lives.
  EXPECT_NONFATAL_FAILURE(qWarning("something else"), "something else");
  EXPECT_EQ(expected.Seen(), 2);
}

TEST(QtWarningCheck, AnExpectedWarningThatDoesNotComeFails) {
  EXPECT_NONFATAL_FAILURE({ ExpectQtWarning expected("never printed"); },
                          "the Qt warning \"never printed\" was expected");
  EXPECT_NONFATAL_FAILURE(
      {
        ExpectQtWarning expected("twice", 2);
        qWarning("once, not twice");
      },
      "the Qt warning \"twice\" was expected");
}

TEST(QtWarningCheck, TheOffscreenPlatformsGapsAloneFailNothing) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  // A window with size limits, raised: the platform says it cannot pass
  // either on, and no test is the worse for it.
  QWidget window;
  window.setFixedSize(200, 100);
  window.show();
  window.raise();
  EXPECT_TRUE(window.isVisible());
  // The same words about anything else are a warning like any other.
  EXPECT_NONFATAL_FAILURE(qWarning("This plugin does not support raise() of the moon"),
                          "of the moon");
}

TEST(QtWarningCheck, AWarningOutsideAnyTestFailsTheProgram) {
  QProcess probe;
  probe.setProgram(
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qt_warning_probe")));
  probe.start();
  ASSERT_TRUE(probe.waitForFinished(120000)) << probe.errorString().toStdString();
  const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
  const QString err = QString::fromLocal8Bit(probe.readAllStandardError());
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(probe.exitCode(), 1) << out.toStdString() << err.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
  EXPECT_TRUE(err.contains(
      QStringLiteral("FAIL: a Qt warning outside any test: a warning before the first test")))
      << err.toStdString();
}
