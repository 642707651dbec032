#pragma once

namespace kv27 {

// Line rates outside the termios speed constants (7200 bit/s), set and read
// through the kernel's termios2 interface. Kept apart because its header
// clashes with <termios.h>.

// Sets both directions of `fd` to `rate` bit/s; 0 on success, -1 with errno.
int SetCustomSpeed(int fd, unsigned rate);
// The output rate of `fd` in bit/s, or -1 with errno.
long GetLineSpeed(int fd);

}  // namespace kv27
