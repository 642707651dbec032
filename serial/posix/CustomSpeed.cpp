/*
 * Changes the rate by read-modify-write, so the line's other settings survive.
 */
#include "serial/posix/CustomSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kv27 {

int SetCustomSpeed(int fd, unsigned rate) {
  struct termios2 t {};
  if (::ioctl(fd, TCGETS2, &t) != 0) return -1;
  // BOTHER in the output and shifted input fields makes the kernel use c_ospeed and c_ispeed.
  t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = rate;
  t.c_ospeed = rate;
  return ::ioctl(fd, TCSETS2, &t);
}

long GetLineSpeed(int fd) {
  struct termios2 t {};
  if (::ioctl(fd, TCGETS2, &t) != 0) return -1;
  // Numeric even when a B constant set the rate.
  return long(t.c_ospeed);
}

}  // namespace kv27
