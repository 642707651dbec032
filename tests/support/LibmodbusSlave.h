#pragma once
// libmodbus as an RTU slave on the master side of a pty, in a thread of its
// own: a third-party peer for the tools' Modbus masters. libmodbus is handed
// the descriptor with modbus_set_socket, so its receive and reply only read
// and write it; modbus_connect (which would open a path and set termios) and
// modbus_close are never called.
//
// A pty carries the request at once; on a line the slave would have it only
// when its last byte had crossed, so it answers no sooner than the request's
// line time at `rate` (a master refuses an answer that begins before it).
#include <modbus/modbus.h>
#include <poll.h>

#include <atomic>
#include <cmath>
#include <thread>

class LibmodbusSlave {
 public:
  // `holding` holding registers from 0, answering station `station`.
  explicit LibmodbusSlave(int fd, int holding = 0x100, int station = 1, int rate = 9600)
      : fd_(fd), msPerByte_(10000.0 / rate) {
    ctx_ = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    mapping_ = modbus_mapping_new(0, 0, holding, 0x10);
    if (!ctx_ || !mapping_) return;
    modbus_set_slave(ctx_, station);
    modbus_set_socket(ctx_, fd_);
  }
  ~LibmodbusSlave() {
    Stop();
    if (ctx_) {
      modbus_set_socket(ctx_, -1);
      modbus_free(ctx_);
    }
    if (mapping_) modbus_mapping_free(mapping_);
  }
  bool Valid() const { return ctx_ && mapping_; }
  modbus_mapping_t& Mapping() { return *mapping_; }

  void Run() {
    thread_ = std::thread([this] {
      uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
      while (!stop_) {
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, 50) <= 0 || !(pfd.revents & POLLIN)) continue;
        const int n = modbus_receive(ctx_, query);
        if (n > 0) {
          ::poll(nullptr, 0, int(std::ceil(n * msPerByte_)));  // the request crossing the line
          modbus_reply(ctx_, query, n, mapping_);
          ++replies;
        }
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<int> replies{0};

 private:
  int fd_;
  double msPerByte_;
  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
