#pragma once
// What set and restore say of the writes they made: each setting written
// and read back, or why not.
#include <QJsonArray>
#include <string_view>
#include <vector>

#include "ctl/CtlSession.h"

namespace kv27 {

// What set, restore and write say after a line setting was written.
inline constexpr std::string_view kLineSettingsAfterRestart =
    "address, rate, stop-bits and parity take effect after a restart (kv27ctl restart)";

// Tells each of `checks` (made on `line`): a text line for each one
// verified, an error for each that was not; and, in the JSON form, appends
// one object each to `json`. True when every one was verified.
bool ReportWrites(CtlSession& session, const CtlLine& line, const std::vector<WriteCheck>& checks,
                  QJsonArray& json);

}  // namespace kv27
