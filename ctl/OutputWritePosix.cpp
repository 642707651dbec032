/*
 * Writes output through poll() and write() so that a stop request can end a wait for room.
 * WriteOutput repeats a poll and a bounded write until the text is out or an outcome ends the
 * loop; the file functions turn errno into a Problem. EndBySignal takes such an outcome and ends
 * the process by the matching signal.
 */
#include "ctl/OutputWrite.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace kv27 {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

WriteResult WriteOutput(int fd, std::string_view text, const StopRequest& stop) {
  size_t done = 0;
  while (done < text.size()) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stop.fd, POLLIN, 0}};
    const nfds_t count = stop.fd >= 0 ? 2 : 1;
    // A stop already asked makes the timeout 0, so a full descriptor gives ready == 0 at once and
    // kStopAsked below; -1 waits without limit.
    const int ready = ::poll(fds, count, stop.asked ? 0 : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {WriteOutcome::kFailed, errno};
    }
    // Room, or an error or hang-up that the write itself then reports.
    if ((fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
      if (fds[0].revents & POLLNVAL) return {WriteOutcome::kFailed, EBADF};
      if (ready == 0 || (fds[1].revents & POLLIN)) return {WriteOutcome::kStopAsked, 0};
      continue;
    }
    // A pipe with room takes PIPE_BUF bytes without blocking.
    const size_t chunk = std::min(text.size() - done, size_t(PIPE_BUF));
    const ssize_t n = ::write(fd, text.data() + done, chunk);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0 && errno == EPIPE) return {WriteOutcome::kReaderGone, EPIPE};
    // A write that returns 0 sets no errno, so EIO stands for it.
    return {WriteOutcome::kFailed, n < 0 ? errno : EIO};
  }
  return {};
}

Result<int> OpenOutputFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Problem{std::strerror(errno)};
  return fd;
}

Result<void> CutOutputFile(int fd, uint64_t length) {
  if (::ftruncate(fd, off_t(length)) != 0) return Problem{std::strerror(errno)};
  return {};
}

Result<void> CloseOutputFile(int fd) {
  if (::close(fd) != 0) return Problem{std::strerror(errno)};
  return {};
}

void EndBySignal(WriteOutcome why, int stopSignal, const std::function<void()>& release) {
  int signo = SIGPIPE;
  if (why == WriteOutcome::kStopAsked) signo = stopSignal != 0 ? stopSignal : SIGTERM;
  release();
  // An ignored or blocked signal would not end the process at raise(), so the default action and
  // the unblocking come first.
  std::signal(signo, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signo);
  // Reached only when the signal did not end the process; SIGPIPE then gives 128 + 13 = 141.
  std::_Exit(128 + signo);
}

}  // namespace kv27
