// Test entry point: every test program gets a QApplication on the offscreen
// platform, so widget tests and plain tests share one main. A Qt warning
// fails the test that printed it (tests/support/QtMessages.h), and the
// program when it came outside any test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "tests/support/QtMessages.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  kv27::test::InstallQtWarningCheck();
  // A session's runtime folder, of the program's own where the session has
  // none (a service, a build, CI): Qt asks for it, and warns without one.
  QTemporaryDir runtimeDir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid()) {
    QFile::setPermissions(runtimeDir.path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
  }
  int result = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  return result != 0 || kv27::test::QtWarningsOutsideTests() > 0 ? 1 : 0;
}
