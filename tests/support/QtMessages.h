#pragma once
// Qt's warnings in tests: every warning or critical message that Qt (or the
// code through qWarning) prints fails the test that printed it. The test
// main installs the check; a test that provokes a warning on purpose says
// which one with an ExpectQtWarning for as long as it may come.
#include <QString>

namespace kv27::test {

// While it lives, Qt warnings whose text contains `text` are expected: they
// are printed and fail nothing. When it ends it fails the test if fewer than
// `atLeast` of them came.
class ExpectQtWarning {
 public:
  explicit ExpectQtWarning(QString text, int atLeast = 1);
  ~ExpectQtWarning();
  ExpectQtWarning(const ExpectQtWarning&) = delete;
  ExpectQtWarning& operator=(const ExpectQtWarning&) = delete;

  // How many matching warnings came so far.
  int Seen() const;

 private:
  QString text_;
  int atLeast_;
};

// Installs the check (the test main does, before its QApplication).
void InstallQtWarningCheck();
// The warnings that came outside any test (before the first, after the last,
// in a suite's set-up): the program fails when there are any.
int QtWarningsOutsideTests();

}  // namespace kv27::test
