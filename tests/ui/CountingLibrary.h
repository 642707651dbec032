#pragma once
// A serial library that passes every call on to another one and counts the
// reads and their results, so a test can tell a poll at its pace from a busy
// loop on a dead line.
#include <map>

#include "serial/SerialLibrary.h"

class CountingLibrary : public SerialLibrary {
 public:
  explicit CountingLibrary(SerialLibrary& inner) : inner_(inner) {}

  // sio_read calls so far, and how many returned each result (a count of
  // bytes > 0 counts as 1).
  long Reads() const { return reads_; }
  long ReadsWith(int result) const {
    auto it = readResults_.find(result);
    return it == readResults_.end() ? 0 : it->second;
  }

  int sio_open(int port) override { return inner_.sio_open(port); }
  int sio_close(int port) override { return inner_.sio_close(port); }
  int sio_ioctl(int port, int baud, int mode) override { return inner_.sio_ioctl(port, baud, mode); }
  int sio_flowctrl(int port, int mode) override { return inner_.sio_flowctrl(port, mode); }
  int sio_DTR(int port, int level) override { return inner_.sio_DTR(port, level); }
  int sio_RTS(int port, int level) override { return inner_.sio_RTS(port, level); }
  int32_t sio_getbaud(int port) override { return inner_.sio_getbaud(port); }
  int sio_read(int port, uint8_t* buffer, int length) override {
    const int n = inner_.sio_read(port, buffer, length);
    ++reads_;
    ++readResults_[n > 0 ? 1 : n];
    return n;
  }
  int sio_write(int port, const uint8_t* buffer, int length) override {
    return inner_.sio_write(port, buffer, length);
  }
  int sio_GetWriteTimeouts(int port, uint32_t* ms) override {
    return inner_.sio_GetWriteTimeouts(port, ms);
  }
  int sio_SetWriteTimeouts(int port, uint32_t ms) override {
    return inner_.sio_SetWriteTimeouts(port, ms);
  }
  std::string DevicePath(int port) const override { return inner_.DevicePath(port); }

 private:
  SerialLibrary& inner_;
  long reads_ = 0;
  std::map<int, long> readResults_;
};
