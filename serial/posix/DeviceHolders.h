#pragma once
// Who holds a device open: the descriptors of every process, as the proc
// file system shows them (/proc/<pid>/fd/<n>, a link to the file behind
// each). A device is the same one when its device number is, whatever name
// it was opened by (/dev/ttyUSB0, a link in /dev/serial/by-id, /proc/self/fd);
// a pseudo-terminal is also told by the devpts instance it lives in, since
// each instance numbers its terminals from 0.
//
// Only root sees the descriptors of every user's processes; a process whose
// descriptors cannot be read leaves the answer open.
#include <sys/types.h>

#include <string>

namespace kv27 {

enum class DeviceHolders {
  kNone,        // no descriptor of the device but the caller's own
  kOthers,      // another descriptor holds it (another process's, or another of the caller's)
  kCannotTell,  // the proc folder, or a process's descriptors in it, could not be read
};

// Looks through `procRoot` ("/proc") for descriptors of the device that the
// descriptor `fd` of this process has open; that descriptor itself is not
// counted.
DeviceHolders HoldersBesides(int fd, const std::string& procRoot = "/proc");

}  // namespace kv27
