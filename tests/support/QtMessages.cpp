#include "tests/support/QtMessages.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace kv27::test {

namespace {

struct Expectation {
  const ExpectQtWarning* owner;
  QString text;
  int seen = 0;
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
std::vector<Expectation>& Expectations() {
  static std::vector<Expectation> expectations;
  return expectations;
}
int outsideTests = 0;
QtMessageHandler previous = nullptr;

// What the offscreen platform, on which the tests show their windows, says
// it cannot do (a window's size limits handed to a window system, raising a
// window above others): gaps of that platform, not faults of the code that
// asked. Those texts, exactly, and only there.
bool OffscreenPlatformGap(const QString& message) {
  static const QStringList gaps = {
      QStringLiteral("This plugin does not support propagateSizeHints()"),
      QStringLiteral("This plugin does not support raise()")};
  return QGuiApplication::platformName() == QLatin1String("offscreen") && gaps.contains(message);
}

const char* KindOf(QtMsgType type) {
  return type == QtCriticalMsg ? "critical message" : "warning";
}

void Check(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && OffscreenPlatformGap(message)) return;
  // Printed as Qt prints it, whatever comes of it.
  if (previous) {
    previous(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
  if (type != QtWarningMsg && type != QtCriticalMsg) return;
  {
    std::lock_guard<std::mutex> hold(Lock());
    auto& expectations = Expectations();
    // The innermost expectation that fits takes it.
    auto it = std::find_if(expectations.rbegin(), expectations.rend(),
                           [&](const Expectation& e) { return message.contains(e.text); });
    if (it != expectations.rend()) {
      ++it->seen;
      return;
    }
    if (!::testing::UnitTest::GetInstance()->current_test_info()) {
      ++outsideTests;
      std::fprintf(stderr, "FAIL: a Qt %s outside any test: %s\n", KindOf(type),
                   qPrintable(message));
      return;
    }
  }
  ADD_FAILURE() << "Qt printed a " << KindOf(type)
                << " that no test expected: " << message.toStdString();
}

}  // namespace

ExpectQtWarning::ExpectQtWarning(QString text, int atLeast)
    : text_(std::move(text)), atLeast_(atLeast) {
  std::lock_guard<std::mutex> hold(Lock());
  Expectations().push_back({this, text_});
}

ExpectQtWarning::~ExpectQtWarning() {
  int seen = 0;
  {
    std::lock_guard<std::mutex> hold(Lock());
    auto& expectations = Expectations();
    auto it = std::find_if(expectations.begin(), expectations.end(),
                           [this](const Expectation& e) { return e.owner == this; });
    if (it == expectations.end()) return;
    seen = it->seen;
    expectations.erase(it);
  }
  EXPECT_GE(seen, atLeast_) << "the Qt warning \"" << text_.toStdString() << "\" was expected";
}

int ExpectQtWarning::Seen() const {
  std::lock_guard<std::mutex> hold(Lock());
  for (const Expectation& e : Expectations()) {
    if (e.owner == this) return e.seen;
  }
  return 0;
}

void InstallQtWarningCheck() { previous = qInstallMessageHandler(Check); }

int QtWarningsOutsideTests() {
  std::lock_guard<std::mutex> hold(Lock());
  return outsideTests;
}

}  // namespace kv27::test
