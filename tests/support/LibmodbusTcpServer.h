#pragma once
// libmodbus as a Modbus TCP server on 127.0.0.1 at a free port, in a thread
// of its own: a third-party peer answering the tool's master over mbtcp://.
// It serves one connection at a time, as long as its client keeps it.
#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

class LibmodbusTcpServer {
 public:
  explicit LibmodbusTcpServer(int holding = 0x200) {
    ctx_ = modbus_new_tcp("127.0.0.1", 0);
    mapping_ = modbus_mapping_new(0, 0, holding, 0x10);
    if (!ctx_ || !mapping_) return;
    listener_ = modbus_tcp_listen(ctx_, 1);
    if (listener_ < 0) return;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~LibmodbusTcpServer() {
    Stop();
    if (listener_ >= 0) ::close(listener_);
    if (ctx_) modbus_free(ctx_);
    if (mapping_) modbus_mapping_free(mapping_);
  }
  bool Valid() const { return ctx_ && mapping_ && port_ > 0; }
  int Port() const { return port_; }
  modbus_mapping_t& Mapping() { return *mapping_; }

  void Run() {
    thread_ = std::thread([this] {
      uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
      int client = -1;
      while (!stop_) {
        pollfd pfd{client >= 0 ? client : listener_, POLLIN, 0};
        if (::poll(&pfd, 1, 50) <= 0) continue;
        if (client < 0) {
          int s = listener_;
          client = modbus_tcp_accept(ctx_, &s);
          continue;
        }
        const int n = modbus_receive(ctx_, query);
        if (n > 0) {
          modbus_reply(ctx_, query, n, mapping_);
          ++replies;
        } else if (n < 0) {
          // The client went: wait for the next one.
          ::close(client);
          client = -1;
        }
      }
      if (client >= 0) ::close(client);
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<int> replies{0};

 private:
  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
