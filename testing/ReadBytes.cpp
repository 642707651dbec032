/*
 * Collects bytes from a descriptor by polling and reading against one fixed deadline, handing back
 * a partial result when it ends early.
 */
#include "testing/ReadBytes.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kv27 {

ByteFrame ReadBytes(int fd, size_t count, int timeoutMs) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  ByteFrame got;
  while (fd >= 0 && got.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) break;
    pollfd pfd{fd, POLLIN, 0};
    // A poll cut short by a signal is asked again until the deadline.
    if (::poll(&pfd, 1, int(left)) <= 0) continue;
    uint8_t buffer[512];
    // Capped at what is still missing, so later bytes stay for the next call: for 600 bytes, at
    // most 512 and then 88.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n > 0) {
      got.insert(got.end(), buffer, buffer + n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;
    }
  }
  return got;
}

}  // namespace kv27
