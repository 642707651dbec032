#pragma once
// kv27ctl's writes of its output (standard output and error, the watch's
// CSV file): every one checked, and none that a reader who takes nothing (a
// full pipe that nobody reads) can hold past a request to stop.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace kv27 {

enum class WriteOutcome {
  kWritten,     // every byte
  kFailed,      // the system refused it (`error`: ENOSPC, EIO, EFBIG, ...)
  kReaderGone,  // a pipe whose reader has gone (EPIPE; SIGPIPE must be ignored to see it)
  kStopAsked,   // the descriptor took no more while a stop was asked
};

struct WriteResult {
  WriteOutcome outcome = WriteOutcome::kWritten;
  int error = 0;  // the errno of kFailed
};

// How a stop request shows while a write waits for room.
struct StopRequest {
  int fd = -1;         // becomes readable when a stop is asked (a signalfd); -1 for none
  bool asked = false;  // a stop was asked already: a write that cannot go on at once gives up
};

// Writes all of `text` to `fd`. While `fd` has room the text goes out, a
// stop request or not; only when it has none does the write wait, for room
// or for `stop`, whichever comes first. Bytes are handed to write() only
// once poll() has seen room, at most PIPE_BUF at a time, so that on a pipe
// the call itself never blocks. What was written before a failure stays
// written.
WriteResult WriteOutput(int fd, std::string_view text, const StopRequest& stop);

// Whether `fd` is a terminal (a console on Windows): where a progress line
// that rewrites itself belongs.
bool IsTerminal(int fd);

// A file for output at `path`, made or emptied: its descriptor; the
// system's reason ("No such file or directory") when it cannot be.
Result<int> OpenOutputFile(const std::string& path);

// Cuts the output file `fd` back to its first `length` bytes, where a write
// that failed part way (a full disk) left a piece of more: done, or the
// system's reason.
Result<void> CutOutputFile(int fd, uint64_t length);

// Closes an output file: done, or the system's reason for a failure some
// file systems report only here (a write that did not reach the disk).
Result<void> CloseOutputFile(int fd);

// Ends the program at once after a write ended as `why`: kReaderGone by
// SIGPIPE, kStopAsked by the stop signal `stopSignal` (SIGTERM when 0), as
// if that signal had ended it. `release` runs first, to let go of what must
// not stay held (the ports, their locks).
[[noreturn]] void EndBySignal(WriteOutcome why, int stopSignal,
                              const std::function<void()>& release);

}  // namespace kv27
