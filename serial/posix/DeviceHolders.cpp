#include "serial/posix/DeviceHolders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace kv27 {

namespace {

// Unix98 pseudo-terminal slaves (majors 136 to 143) and the old BSD ones (3).
bool IsPtyMajor(dev_t rdev) {
  const unsigned m = major(rdev);
  return (m >= 136 && m <= 143) || m == 3;
}

bool SameDevice(const struct stat& a, const struct stat& b) {
  if (!S_ISCHR(a.st_mode) || !S_ISCHR(b.st_mode) || a.st_rdev != b.st_rdev) return false;
  return !IsPtyMajor(a.st_rdev) || a.st_dev == b.st_dev;
}

// A folder name of digits only: a process ID.
bool ProcessNumber(const char* name, long& pid) {
  if (*name < '0' || *name > '9') return false;
  char* end = nullptr;
  pid = std::strtol(name, &end, 10);
  return *end == '\0';
}

using Dir = std::unique_ptr<DIR, int (*)(DIR*)>;

}  // namespace

DeviceHolders HoldersBesides(int fd, const std::string& procRoot) {
  struct stat own {};
  if (::fstat(fd, &own) != 0) return DeviceHolders::kCannotTell;
  Dir processes(::opendir(procRoot.c_str()), ::closedir);
  if (!processes) return DeviceHolders::kCannotTell;
  const long self = long(::getpid());
  bool unreadable = false;
  while (const dirent* p = ::readdir(processes.get())) {
    long pid = 0;
    if (!ProcessNumber(p->d_name, pid)) continue;
    const std::string folder = procRoot + "/" + p->d_name + "/fd";
    Dir descriptors(::opendir(folder.c_str()), ::closedir);
    if (!descriptors) {
      // A process that has ended meanwhile holds nothing.
      if (errno != ENOENT) unreadable = true;
      continue;
    }
    while (const dirent* d = ::readdir(descriptors.get())) {
      long n = 0;
      if (!ProcessNumber(d->d_name, n)) continue;
      if (pid == self && n == long(fd)) continue;
      struct stat held {};
      // The link leads to the file itself (stat follows it), by whatever
      // name it was opened; one closed meanwhile is gone.
      if (::stat((folder + "/" + d->d_name).c_str(), &held) != 0) continue;
      if (SameDevice(own, held)) return DeviceHolders::kOthers;
    }
  }
  return unreadable ? DeviceHolders::kCannotTell : DeviceHolders::kNone;
}

}  // namespace kv27
