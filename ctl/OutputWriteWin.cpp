// kv27ctl's output on Windows. A Windows pipe has no readiness to wait for
// and no PIPE_BUF, so a write to a reader that takes nothing blocks until it
// does; the stop request, when it comes first, is seen by the next write.
// The rest is as on Linux: every write checked, a reader that has gone is
// kReaderGone, and the program ends with the status of the request that
// ended it.
#include "ctl/OutputWrite.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kv27 {

bool IsTerminal(int fd) { return _isatty(fd) != 0; }

WriteResult WriteOutput(int fd, std::string_view text, const StopRequest& stop) {
  size_t done = 0;
  while (done < text.size()) {
    const unsigned chunk =
        unsigned(std::min(text.size() - done, size_t(std::numeric_limits<int>::max())));
    const int n = ::_write(fd, text.data() + done, chunk);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A pipe whose reader has gone: EPIPE, or EINVAL from a closed one.
    if (n < 0 && (errno == EPIPE || (errno == EINVAL && GetLastError() == ERROR_NO_DATA))) {
      return {WriteOutcome::kReaderGone, EPIPE};
    }
    if (stop.asked) return {WriteOutcome::kStopAsked, 0};
    return {WriteOutcome::kFailed, n < 0 ? errno : EIO};
  }
  return {};
}

Result<int> OpenOutputFile(const std::string& path) {
  const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
  if (fd < 0) return Problem{std::strerror(errno)};
  return fd;
}

Result<void> CutOutputFile(int fd, uint64_t length) {
  if (const errno_t e = ::_chsize_s(fd, static_cast<long long>(length)); e != 0)
    return Problem{std::strerror(e)};
  return {};
}

Result<void> CloseOutputFile(int fd) {
  if (::_close(fd) != 0) return Problem{std::strerror(errno)};
  return {};
}

namespace {
// SIGPIPE's number on Linux; Windows has none.
constexpr int kPipeSignal = 13;
}  // namespace

void EndBySignal(WriteOutcome why, int stopSignal, const std::function<void()>& release) {
  int signo = kPipeSignal;
  if (why == WriteOutcome::kStopAsked) signo = stopSignal != 0 ? stopSignal : SIGTERM;
  release();
  // Windows has no signal that ends a program with its number: the status
  // a shell shows for one, as on Linux.
  std::_Exit(128 + signo);
}

}  // namespace kv27
