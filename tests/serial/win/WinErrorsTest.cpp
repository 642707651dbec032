/*
 * Checks, from plain numbers and strings without opening a port, how Windows error codes turn into
 * the library's kSio results. The same code is put through four functions, because its meaning
 * depends on the step that failed: open, GetCommState, SetCommState or read/write. The other tests
 * cover which codes mean that a device lacks modem lines, and how a system message becomes one
 * line.
 */
#include "serial/win/WinErrors.h"

#include <gtest/gtest.h>

#include "serial/SerialLibrary.h"

using namespace kv27;

TEST(WinErrors, EachStepGivesTheResultsTheToolKnows) {
  struct Case {
    uint32_t error;
    // Only open yields kSioNoDevice or kSioInUse. Once a port is held, the same code means
    // something else: kWinErrorAccessDenied is kSioInUse on open but kSioDeviceGone in the other
    // three columns.
    int open, state, setting, io;
  } const cases[] = {
      // What                       open            GetCommState     SetCommState    read/write
      {kWinErrorFileNotFound, kSioNoDevice, kSioDeviceGone, kSioDeviceGone, kSioDeviceGone},
      {kWinErrorPathNotFound, kSioNoDevice, kSioDeviceGone, kSioDeviceGone, kSioDeviceGone},
      {kWinErrorInvalidName, kSioNoDevice, kSioDeviceGone, kSioDeviceGone, kSioDeviceGone},
      {kWinErrorDeviceNotConnected, kSioNoDevice, kSioDeviceGone, kSioDeviceGone, kSioDeviceGone},
      {kWinErrorGenFailure, kSioNoDevice, kSioDeviceGone, kSioDeviceGone, kSioDeviceGone},
      {kWinErrorNotReady, kSioNoDevice, kSioDeviceGone, kSioDeviceGone, kSioDeviceGone},
      {kWinErrorAccessDenied, kSioInUse, kSioDeviceGone, kSioDeviceGone, kSioDeviceGone},
      {kWinErrorSharingViolation, kSioInUse, kSioSystemError, kSioSystemError, kSioSystemError},
      {kWinErrorBusy, kSioInUse, kSioSystemError, kSioSystemError, kSioSystemError},
      {kWinErrorInvalidFunction, kSioSystemError, kSioNotSerial, kSioBadParam, kSioSystemError},
      {kWinErrorNotSupported, kSioSystemError, kSioNotSerial, kSioBadParam, kSioSystemError},
      {kWinErrorInvalidParameter, kSioSystemError, kSioNotSerial, kSioBadParam, kSioSystemError},
      {kWinErrorInvalidHandle, kSioSystemError, kSioNotSerial, kSioDeviceGone, kSioDeviceGone},
      {kWinErrorBrokenPipe, kSioSystemError, kSioDeviceGone, kSioDeviceGone, kSioDeviceGone},
      {kWinErrorBadCommand, kSioSystemError, kSioDeviceGone, kSioDeviceGone, kSioDeviceGone},
      {kWinErrorOperationAborted, kSioSystemError, kSioSystemError, kSioSystemError,
       kSioSystemError},
      {8 /* not enough memory */, kSioSystemError, kSioSystemError, kSioSystemError,
       kSioSystemError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SioOfOpenError(c.error), c.open) << c.error;
    EXPECT_EQ(SioOfStateError(c.error), c.state) << c.error;
    EXPECT_EQ(SioOfSettingError(c.error), c.setting) << c.error;
    EXPECT_EQ(SioOfIoError(c.error), c.io) << c.error;
  }
}

TEST(WinErrors, OnlyARefusedRequestMeansTheDeviceHasNoModemLines) {
  for (const uint32_t e :
       {kWinErrorNotSupported, kWinErrorInvalidFunction, kWinErrorInvalidParameter}) {
    EXPECT_TRUE(LacksModemLines(e)) << e;
  }
  // These codes tell of a lost device, a denied access or an aborted call, not of a request the
  // driver does not know, so they must not be taken as proof that the lines are absent.
  for (const uint32_t e : {kWinErrorAccessDenied, kWinErrorBrokenPipe, kWinErrorGenFailure,
                           kWinErrorDeviceNotConnected, kWinErrorOperationAborted}) {
    EXPECT_FALSE(LacksModemLines(e)) << e;
  }
}

TEST(WinErrors, TheSystemsWordsAreOneLineWithoutTheFullStop) {
  struct Case {
    const char* message;
    const char* line;
  } const cases[] = {
      {"Access is denied.\r\n", "Access is denied"},
      {"The system cannot find the file specified.\r\n",
       "The system cannot find the file specified"},
      {"Zugriff verweigert\r\n", "Zugriff verweigert"},
      {"\xe6\x8b\x92\xe7\xbb\x9d\xe8\xae\xbf\xe9\x97\xae\xe3\x80\x82\r\n",
       "\xe6\x8b\x92\xe7\xbb\x9d\xe8\xae\xbf\xe9\x97\xae\xe3\x80\x82"},
      {"First line.\r\nSecond line.\r\n", "First line.  Second line"},
      {"", "Windows error 1234"},
      {" \r\n", "Windows error 1234"},
  };
  // Trailing white space goes first, then one ASCII full stop; the row in UTF-8 escapes keeps its
  // last character. An inner "\r\n" becomes two spaces, one for each character. Text that is empty
  // or blank falls back to the number passed in, here 1234.
  for (const Case& c : cases) EXPECT_EQ(SystemMessageLine(c.message, 1234), c.line) << c.message;
}
