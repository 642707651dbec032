// A test program whose one test passes and which prints a Qt warning before
// it, outside any test: QtWarningCheckTest runs it and sees it fail.
#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

class WarnBeforeTheTests : public ::testing::Environment {
 public:
  void SetUp() override { qWarning("a warning before the first test"); }
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new WarnBeforeTheTests);

TEST(QtWarningProbe, RunsInTheTestsApplication) {
  EXPECT_NE(QCoreApplication::instance(), nullptr);
}

}  // namespace
