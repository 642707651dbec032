#pragma once
// The line kv27ctl -v writes on standard error for every frame of the
// master: when, on which line (with several -p), which way, the bytes, and
// for a received frame that did not pass, why it was not taken.
//   2026-01-05T10:00:00.123+01:00 -> 01 03 00 1F 00 01 B5 CC
//   2026-01-05T10:00:00.170+01:00 <- 01 03 02 00 05 79 87  (CRC error)
//   2026-01-05T10:00:00.180+01:00 tcp://10.0.0.5:4001 <? 01 03 02 00 05  (unexpected, dropped)
#include <string>

#include "master/ModbusMaster.h"

namespace kv27 {

// The line of `frame` at `time`, ending in a newline; `port` "" leaves the
// line's name out.
std::string FrameLogLine(const MasterFrame& frame, const std::string& time,
                         const std::string& port);

}  // namespace kv27
