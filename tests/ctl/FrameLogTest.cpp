// The -v line of a frame: direction, bytes, the line with several -p, and
// why a received frame was not taken.
#include "ctl/FrameLog.h"

#include <gtest/gtest.h>

using namespace kv27;

namespace {

// The line is built from the time as given, the port only when it is not empty, an arrow for the
// direction, and the bytes in upper-case hex.
TEST(FrameLog, EveryFrameWithItsDirectionAndWhyItWasNotTaken) {
  const std::string t = "2026-12-31T09:54:03.123+01:00";
  const ByteFrame request{0x01, 0x03, 0x00, 0x1F, 0x00, 0x01};
  struct Case {
    MasterFrame frame;
    std::string port;
    std::string line;
  };
  // A reason in parentheses follows only where there is one to give. For a received frame it comes
  // from the outcome, while an unexpected frame gets its own from the direction alone, even though
  // its outcome is kOk.
  const Case cases[] = {
      {{FrameDirection::kSent, request, 0, MasterOutcome::kOk}, "", t + " -> 01 03 00 1F 00 01\n"},
      {{FrameDirection::kReceived, {0x01, 0x03}, 0, MasterOutcome::kOk}, "", t + " <- 01 03\n"},
      {{FrameDirection::kReceived, {0x01, 0x03}, 0, MasterOutcome::kCrcError},
       "",
       t + " <- 01 03  (CRC error)\n"},
      {{FrameDirection::kReceived, {0x01}, 0, MasterOutcome::kIncomplete},
       "COM3",
       t + " COM3 <- 01  (incomplete reply)\n"},
      {{FrameDirection::kUnexpected, {0x7F}, 0, MasterOutcome::kOk},
       "",
       t + " <? 7F  (unexpected, dropped)\n"},
      {{FrameDirection::kSent, request, 0, MasterOutcome::kOk},
       "tcp://10.0.0.5:4001",
       t + " tcp://10.0.0.5:4001 -> 01 03 00 1F 00 01\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FrameLogLine(c.frame, t, c.port), c.line);
}

}  // namespace
