/*
 * Checks that each result code of the serial library is turned into the reason it stands for, that
 * the two codes for a port that is not there share one reason, and that unknown codes still get
 * one.
 */
#include "serial/PortFailure.h"

#include <gtest/gtest.h>

#include "serial/SerialLibrary.h"

using namespace kv27;

TEST(PortFailure, EveryResultOfTheLibraryHasItsReason) {
  const struct {
    int result;
    PortFailure reason;
  } cases[] = {
      {kSioBadPort, PortFailure::kAbsent},
      {kSioNoDevice, PortFailure::kAbsent},
      {kSioInUse, PortFailure::kInUse},
      {kSioNoPermission, PortFailure::kNoPermission},
      {kSioBadParam, PortFailure::kFormatRefused},
      {kSioNotSerial, PortFailure::kNotSerial},
      {kSioDeviceGone, PortFailure::kDisconnected},
      {kSioSystemError, PortFailure::kSystemError},
      {kSioRefused, PortFailure::kRefused},
      {kSioTimedOut, PortFailure::kTimedOut},
      {kSioUnreachable, PortFailure::kUnreachable},
      // A result no row has is a failure of the system, told with its code.
      {-12, PortFailure::kSystemError},
      {-99, PortFailure::kSystemError},
  };
  // The code is printed on a mismatch, since the loop alone would not tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(PortFailureOf(c.result), c.reason) << c.result;
}
