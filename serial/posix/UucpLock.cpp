#include "serial/posix/UucpLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kv27 {

namespace fs = std::filesystem;

namespace {

enum class LockState { kNone, kStale, kLive };

// The process ID a lock file holds, or 0 when it holds none that can be
// read (being written, another format, garbage).
pid_t LockOwner(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char text[32] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  if (end == text || (*end != '\n' && *end != '\0') || pid <= 0 || pid > INT_MAX) return 0;
  return pid_t(pid);
}

LockState StateOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LockState::kNone;
  const pid_t owner = LockOwner(path);
  // A lock that cannot be read is not ours to judge: it holds the line.
  if (owner == 0) return LockState::kLive;
  if (::kill(owner, 0) == 0 || errno == EPERM) return LockState::kLive;
  return LockState::kStale;
}

// Writes this process's lock at `path` atomically: a file of its own first,
// then linked to the lock's name, which fails when the name exists. The
// folder is writable by everyone, so the file of its own gets a name no one
// can guess and is made new (mkostemp, O_EXCL): nothing planted there
// beforehand, a file or a link, is opened, followed or turned into the lock.
// 0, or the errno of the failure (EEXIST when another lock came first).
int WriteLock(const std::string& folder, const std::string& path) {
  std::string temp = folder + "/LTMP.XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  char text[16];
  const int len = std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
  // Readable by every program that checks the lock, as the convention has it.
  const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text, size_t(len)) == len;
  const int writeErr = errno;
  const bool closed = ::close(fd) == 0;
  int result = 0;
  if (!written || !closed) {
    result = !written && writeErr != 0 ? writeErr : EIO;
  } else if (::link(temp.c_str(), path.c_str()) != 0) {
    result = errno;
  }
  ::unlink(temp.c_str());
  return result;
}

}  // namespace

UucpLocks UucpLocks::FromEnvironment() {
  const char* dir = std::getenv("KV27_LOCK_DIR");
  if (dir && *dir) return UucpLocks({dir});
  std::vector<std::string> folders;
  std::vector<fs::path> seen;
  for (const char* candidate : {"/var/lock", "/run/lock"}) {
    std::error_code ec;
    const fs::path real = fs::canonical(candidate, ec);
    if (ec || !fs::is_directory(real, ec)) continue;
    bool known = false;
    for (const auto& s : seen) known = known || s == real;
    if (known) continue;
    seen.push_back(real);
    folders.emplace_back(candidate);
  }
  return UucpLocks(std::move(folders));
}

UucpLocks::UucpLocks(std::vector<std::string> folders) : folders_(std::move(folders)) {}

std::string UucpLocks::LockName(const std::string& device) {
  std::error_code ec;
  fs::path real = fs::canonical(device, ec);
  if (ec) real = device;
  return "LCK.." + real.filename().string();
}

bool UucpLocks::Take(const std::string& device, std::string& lockPath) const {
  lockPath.clear();
  const std::string name = LockName(device);
  for (const auto& folder : folders_) {
    const std::string path = folder + "/" + name;
    const LockState state = StateOf(path);
    if (state == LockState::kLive) return false;
    // The owner is gone; its lock would keep the line from everyone.
    if (state == LockState::kStale) ::unlink(path.c_str());
  }
  for (const auto& folder : folders_) {
    const std::string path = folder + "/" + name;
    // Twice: a stale lock written between the look above and this one is
    // removed, and the second attempt takes its place.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int err = WriteLock(folder, path);
      if (err == 0) {
        lockPath = path;
        return true;
      }
      if (err != EEXIST) break;  // not writable here: the next folder
      const LockState state = StateOf(path);
      if (state == LockState::kLive) return false;
      if (state == LockState::kStale) ::unlink(path.c_str());
    }
  }
  return true;
}

bool UucpLocks::LeftByEndedProcess(const std::string& device) const {
  const std::string name = LockName(device);
  for (const auto& folder : folders_) {
    if (StateOf(folder + "/" + name) == LockState::kStale) return true;
  }
  return false;
}

void UucpLocks::Release(const std::string& lockPath) {
  if (lockPath.empty()) return;
  if (LockOwner(lockPath) == ::getpid()) ::unlink(lockPath.c_str());
}

}  // namespace kv27
