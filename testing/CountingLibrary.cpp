/*
 * Hands each serial call to the wrapped library and returns its answer unchanged; sio_read is also
 * tallied, after the inner call has returned, so the tallies cover finished reads.
 */
#include "testing/CountingLibrary.h"

namespace kv27 {

long CountingLibrary::ReadsWith(int result) const {
  // A lookup with find leaves the map as it is, so a result that no read has given counts as 0
  // without gaining an entry.
  auto it = readResults_.find(result);
  return it == readResults_.end() ? 0 : it->second;
}

int CountingLibrary::sio_open(int port) { return inner_.sio_open(port); }
int CountingLibrary::sio_close(int port) { return inner_.sio_close(port); }
int CountingLibrary::sio_ioctl(int port, int baud, int mode) {
  return inner_.sio_ioctl(port, baud, mode);
}
int CountingLibrary::sio_flowctrl(int port, int mode) { return inner_.sio_flowctrl(port, mode); }
int CountingLibrary::sio_DTR(int port, int level) { return inner_.sio_DTR(port, level); }
int CountingLibrary::sio_RTS(int port, int level) { return inner_.sio_RTS(port, level); }
int32_t CountingLibrary::sio_getbaud(int port) { return inner_.sio_getbaud(port); }

int CountingLibrary::sio_read(int port, uint8_t* buffer, int length) {
  const int n = inner_.sio_read(port, buffer, length);
  ++reads_;
  // Reads returning 8, 3, 0 and 0 leave the tallies {0: 2, 1: 2}: byte counts share key 1, while 0
  // and each negative error keep a key of their own.
  ++readResults_[n > 0 ? 1 : n];
  return n;
}

int CountingLibrary::sio_write(int port, const uint8_t* buffer, int length) {
  return inner_.sio_write(port, buffer, length);
}
int CountingLibrary::sio_GetWriteTimeouts(int port, uint32_t* ms) {
  return inner_.sio_GetWriteTimeouts(port, ms);
}
int CountingLibrary::sio_SetWriteTimeouts(int port, uint32_t ms) {
  return inner_.sio_SetWriteTimeouts(port, ms);
}
std::string CountingLibrary::DevicePath(int port) const { return inner_.DevicePath(port); }

}  // namespace kv27
