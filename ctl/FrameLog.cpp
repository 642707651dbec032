/*
 * Puts a frame together from left to right, direction mark and hex bytes always, port and closing
 * note only when there is something to tell.
 */
#include "ctl/FrameLog.h"

#include "codec/HexText.h"

namespace kv27 {

std::string FrameLogLine(const MasterFrame& f, const std::string& time, const std::string& port) {
  std::string line = time + " ";
  if (!port.empty()) line += port + " ";
  line += std::string(DirectionMark(f.direction)) + " " + GetHEXString(f.bytes);
  // A sent frame gets no note, whatever its outcome.
  if (f.direction == FrameDirection::kReceived && f.outcome != MasterOutcome::kOk) {
    line += "  (" + std::string(OutcomeName(f.outcome)) + ")";
  }
  if (f.direction == FrameDirection::kUnexpected) line += "  (unexpected, dropped)";
  return line + "\n";
}

}  // namespace kv27
