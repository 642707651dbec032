#pragma once
// The values kv27ctl's options take, each read from its text: a whole
// number, a duration, a list of ports, rates, parities or stop bits. Each
// gives the value, or what it takes as its problem (the caller adds the
// option and what was given).
#include <cstdint>
#include <string>
#include <vector>

#include "base/Result.h"
#include "device/LineSettings.h"

namespace kv27 {

// The longest timeout and interval: a day.
inline constexpr double kMaxDurationMs = 24.0 * 3600 * 1000;

// A whole number, all of `text` ("12", "-3"); none for "", "1x", "1.0".
Result<long long> WholeNumber(const std::string& text);

// "0.5" seconds, "2s" or "500ms": whole milliseconds, rounded, at most
// kMaxDurationMs; at least 1, or 0 with `allowZero`.
Result<int> DurationMs(std::string text, bool allowZero);

// A COM number from "COM3" / "com3" / "3": 1 ... 255.
Result<int> ParseComNumber(const std::string& text);

// "1,3,5-8" (whole numbers) or, with `com`, "COM1,COM3-COM5" (COM numbers):
// every item in order, a range whole (at most 1000 apart, low to high).
Result<std::vector<long long>> NumberList(const std::string& text, bool com);

// Stop bits as a PC port sets them: "1" or "2" (or the module's "1.0",
// "2.0"); none for 1.5, which a PC port cannot set.
Result<StopBits> PcStopBits(const std::string& text);

// "none,even" and "1,2": each item once, in the order first given.
Result<std::vector<Parity>> ParityList(const std::string& text);
Result<std::vector<StopBits>> PcStopBitsList(const std::string& text);

}  // namespace kv27
