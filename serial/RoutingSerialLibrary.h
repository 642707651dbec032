#pragma once
// One serial library over two: the network ports at their COM numbers (those
// the network library says IsNetworkPort of, serial/network/), the serial
// ports at all the others. The window's COM list and kv27ctl's -p then reach
// both without knowing which is which. A COM number that is a network port
// hides a serial device of the same number.
#include <memory>

#include "serial/SerialLibrary.h"

namespace kv27 {

class RoutingSerialLibrary : public SerialLibrary {
 public:
  // Neither library is owned; both must outlive this one.
  RoutingSerialLibrary(SerialLibrary& serial, SerialLibrary& network)
      : serial_(serial), network_(network) {}
  // Owning both.
  RoutingSerialLibrary(std::unique_ptr<SerialLibrary> serial,
                       std::unique_ptr<SerialLibrary> network)
      : ownedSerial_(std::move(serial)),
        ownedNetwork_(std::move(network)),
        serial_(*ownedSerial_),
        network_(*ownedNetwork_) {}

  int sio_open(int port) override { return To(port).sio_open(port); }
  int sio_close(int port) override { return To(port).sio_close(port); }
  int sio_ioctl(int port, int baud, int mode) override {
    return To(port).sio_ioctl(port, baud, mode);
  }
  int sio_flowctrl(int port, int mode) override { return To(port).sio_flowctrl(port, mode); }
  int sio_DTR(int port, int level) override { return To(port).sio_DTR(port, level); }
  int sio_RTS(int port, int level) override { return To(port).sio_RTS(port, level); }
  int32_t sio_getbaud(int port) override { return To(port).sio_getbaud(port); }
  int sio_read(int port, uint8_t* buffer, int length) override {
    return To(port).sio_read(port, buffer, length);
  }
  int sio_write(int port, const uint8_t* buffer, int length) override {
    return To(port).sio_write(port, buffer, length);
  }
  int sio_GetWriteTimeouts(int port, uint32_t* ms) override {
    return To(port).sio_GetWriteTimeouts(port, ms);
  }
  int sio_SetWriteTimeouts(int port, uint32_t ms) override {
    return To(port).sio_SetWriteTimeouts(port, ms);
  }
  int DrainOutput(int port) override { return To(port).DrainOutput(port); }
  int SetDriverRs485(int port, const Rs485Settings& settings) override {
    return To(port).SetDriverRs485(port, settings);
  }
  std::string DevicePath(int port) const override {
    return network_.IsNetworkPort(port) ? network_.DevicePath(port) : serial_.DevicePath(port);
  }
  std::string SystemReason(int port) const override {
    return network_.IsNetworkPort(port) ? network_.SystemReason(port) : serial_.SystemReason(port);
  }
  bool IsNetworkPort(int port) const override { return network_.IsNetworkPort(port); }
  bool TellsRepliesApart(int port) const override {
    return network_.IsNetworkPort(port) && network_.TellsRepliesApart(port);
  }
  bool CarriesLineTime(int port) const override {
    return network_.IsNetworkPort(port) ? network_.CarriesLineTime(port)
                                        : serial_.CarriesLineTime(port);
  }
  // The network ports are the settings'; only the serial side looks again.
  void RescanPorts() override { serial_.RescanPorts(); }
  int WatchReadable(int port, std::function<void()> onReadable) override {
    return To(port).WatchReadable(port, std::move(onReadable));
  }

 private:
  SerialLibrary& To(int port) {
    if (network_.IsNetworkPort(port)) return network_;
    return serial_;
  }

  std::unique_ptr<SerialLibrary> ownedSerial_;  // before the references to them
  std::unique_ptr<SerialLibrary> ownedNetwork_;
  SerialLibrary& serial_;
  SerialLibrary& network_;
};

}  // namespace kv27
