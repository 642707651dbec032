#pragma once
// A serial library that passes every call on to another one and counts the
// reads and their results, so a test can tell a poll at its pace from a busy
// loop on a dead line.
#include <map>

#include "serial/SerialLibrary.h"

namespace kv27 {

class CountingLibrary : public SerialLibrary {
 public:
  explicit CountingLibrary(SerialLibrary& inner) : inner_(inner) {}

  // sio_read calls so far, and how many returned each result (a count of
  // bytes > 0 counts as 1).
  long Reads() const { return reads_; }
  long ReadsWith(int result) const;

  int sio_open(int port) override;
  int sio_close(int port) override;
  int sio_ioctl(int port, int baud, int mode) override;
  int sio_flowctrl(int port, int mode) override;
  int sio_DTR(int port, int level) override;
  int sio_RTS(int port, int level) override;
  int32_t sio_getbaud(int port) override;
  int sio_read(int port, uint8_t* buffer, int length) override;
  int sio_write(int port, const uint8_t* buffer, int length) override;
  int sio_GetWriteTimeouts(int port, uint32_t* ms) override;
  int sio_SetWriteTimeouts(int port, uint32_t ms) override;
  std::string DevicePath(int port) const override;
  std::string SystemReason(int port) const override { return inner_.SystemReason(port); }

 private:
  SerialLibrary& inner_;
  long reads_ = 0;
  std::map<int, long> readResults_;
};

}  // namespace kv27
