#pragma once
// Why a module of a batch failed, by the step that found it, with the
// values it concerns: a kind and its values, not a sentence. kv27ctl and
// the report say it in English (CommissionProblemText); the window says it
// in the operator's language from the same values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/LineSettings.h"
#include "device/ModuleSettings.h"
#include "master/ModbusMaster.h"

namespace kv27 {

struct CommissionProblem {
  enum class Kind {
    kNone,
    kWriteRefused,   // ref = value refused with an exception (result)
    kWriteUnknown,   // ref = value unanswered or answered wrongly (result): not known
    kRestartFailed,  // the restart request failed (result)
    kLineNotSet,     // the port could not be set to `line` to verify the module
    kOtherModule,    // station `address` answers with ID `hardwareId` after the restart
    kNoAnswer,       // no answer at station `address` at `line` within `ms` of the restart
    kVerification,   // `settings` read otherwise than they must be, or not read
    kStopped,        // the run was stopped before the module was verified
    kLineLost,       // the line was lost
    // What ends a run early:
    kLineFailed,        // an exchange ended in a line error (result)
    kNoAddressLeft,     // no station address is left from `address` to 247
    kReportNotWritten,  // the report could not be written (`reason`, the system's words)
    kLineNotSetBack,    // the port could not be set back to `line`
  };
  // One setting of the verification that did not pass.
  struct Setting {
    SettingRef ref;
    std::optional<int32_t> read;          // the value read, when one was
    int32_t expected = 0;                 // what the module must hold
    std::optional<uint16_t> unknownCode;  // a code outside the setting's list
    MasterResult result;                  // of its read, when it failed
  };

  Kind kind = Kind::kNone;
  SettingRef ref;
  int32_t value = 0;
  MasterResult result;
  LineFormat line;
  int address = 0;
  int hardwareId = 0;
  int ms = 0;
  std::vector<Setting> settings;
  std::string reason;
};

// The problem in English, as kv27ctl and the report say it:
// "writing lower-limit.ch2 = 0.5: no reply within 1000 ms (whether the
// module took it is not known)", "verification: offset.ch1 reads 0, not 3",
// ...; empty for kNone.
std::string CommissionProblemText(const CommissionProblem& problem);

}  // namespace kv27
