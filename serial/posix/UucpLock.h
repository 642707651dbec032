#pragma once
// UUCP lock files: the convention by which serial programs (minicom,
// picocom, cu, ...) keep each other off a line. A file LCK..<device name> in
// the lock folder holds the owner's process ID as ten characters,
// right-aligned, and a newline (the HDB form). A lock whose process is alive
// means the line is in use; a lock whose process is gone is stale and is
// removed.
#include <string>
#include <vector>

namespace kv27 {

class UucpLocks {
 public:
  // The folder named by KV27_LOCK_DIR when it is set and not empty (tests
  // use it to stay out of the system's folder); otherwise the system's lock
  // folders, /var/lock and /run/lock, those that exist, each once (on Debian
  // one is a link to the other).
  static UucpLocks FromEnvironment();
  // Locks live in `folders`; a folder that does not exist holds none.
  explicit UucpLocks(std::vector<std::string> folders);

  // Takes the lock of `device` (a device path; the name of the lock is its
  // last component, "ttyUSB0" for /dev/ttyUSB0, after links are followed).
  // Returns false when a live process holds it, this one included. Otherwise
  // true, with `lockPath` the file written, or "" when no folder takes one
  // (a folder this user may not write): the line is then used without.
  bool Take(const std::string& device, std::string& lockPath) const;
  // True when a lock of `device` names a process that has ended: it was
  // killed before it could release the line.
  bool LeftByEndedProcess(const std::string& device) const;
  // Removes a lock that Take wrote, if it still holds this process's ID.
  static void Release(const std::string& lockPath);

  // The lock file's name for `device`: "LCK..ttyUSB0".
  static std::string LockName(const std::string& device);

 private:
  std::vector<std::string> folders_;
};

}  // namespace kv27
