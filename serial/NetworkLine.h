#pragma once
// One open network port: a connected TCP socket carrying Modbus frames, with
// the reads and writes of the serial library (serial/SerialLibrary.h): a read
// returns what has arrived without waiting, a write blocks at most its
// timeout, and a connection the peer closed or reset is kSioDeviceGone, as a
// pulled USB adapter is. The line owns the socket and closes it when it goes.
//
// Two kinds (serial/NetworkAddress.h):
//   TcpLine        RTU frames as they are, over the stream;
//   ModbusTcpLine  RTU frames written go out as Modbus TCP, and replies come
//                  back as the RTU frames they stand for.
#include <cstdint>
#include <memory>

#include "codec/ByteFrame.h"
#include "serial/NetworkAddress.h"

namespace kv27 {

class NetworkLine {
 public:
  explicit NetworkLine(int fd) : fd_(fd) {}
  virtual ~NetworkLine();
  NetworkLine(const NetworkLine&) = delete;
  NetworkLine& operator=(const NetworkLine&) = delete;

  // The socket, for readiness.
  int Descriptor() const { return fd_; }
  // Up to `length` received bytes, a count (0: nothing yet) or kSioDeviceGone.
  virtual int Read(uint8_t* buffer, int length) = 0;
  // Writes all of `bytes` within `timeoutMs`: the count handed to the line,
  // or a negative result.
  virtual int Write(const uint8_t* bytes, int length, uint32_t timeoutMs) = 0;
  // True when bytes wait inside the line itself, which the socket's
  // readiness does not show.
  virtual bool HasBuffered() const { return false; }
  // Replies dropped because they answer no request on the line.
  virtual uint64_t DroppedReplies() const { return 0; }
  // True when only the answer to the request on the line is ever read
  // (SerialLibrary::TellsRepliesApart).
  virtual bool TellsRepliesApart() const { return false; }

 protected:
  // The socket's own reads and writes: a count, 0 for nothing yet (reads),
  // kSioDeviceGone once the peer has closed or reset the connection.
  int Receive(uint8_t* buffer, int length);
  int Send(const uint8_t* bytes, int length, uint32_t timeoutMs);

 private:
  int fd_;
};

class TcpLine : public NetworkLine {
 public:
  using NetworkLine::NetworkLine;
  int Read(uint8_t* buffer, int length) override { return Receive(buffer, length); }
  int Write(const uint8_t* bytes, int length, uint32_t timeoutMs) override {
    return Send(bytes, length, timeoutMs);
  }
};

// Each write is one whole RTU frame (address, function, data, CRC); a write
// whose CRC is wrong is refused (kSioBadParam), as no gateway could pass it.
// It goes out as Modbus TCP under the next transaction identifier, with the
// address as unit identifier. A reply is handed out as its RTU frame (unit,
// PDU, CRC computed here) only when it carries the transaction identifier of
// the request on the line, and only once; any other is dropped and counted.
// A stream that is out of step (a protocol identifier other than 0, a
// length no frame has) is dropped as far as it has come, and counted.
class ModbusTcpLine : public NetworkLine {
 public:
  using NetworkLine::NetworkLine;
  int Read(uint8_t* buffer, int length) override;
  int Write(const uint8_t* bytes, int length, uint32_t timeoutMs) override;
  bool HasBuffered() const override { return !out_.empty(); }
  uint64_t DroppedReplies() const override { return dropped_; }
  bool TellsRepliesApart() const override { return true; }
  // The transaction identifier the next request gets.
  uint16_t NextTransaction() const { return next_; }

 private:
  // Moves whole frames from in_ to out_ (or drops them).
  void Unpack();

  ByteFrame in_;   // Modbus TCP bytes received, not yet a whole frame
  ByteFrame out_;  // RTU bytes ready for Read
  uint16_t next_ = 1;
  bool awaiting_ = false;  // a request is on the line and has had no reply
  uint16_t awaited_ = 0;
  bool gone_ = false;
  uint64_t dropped_ = 0;
};

// The line of `kind` over the connected socket `fd`.
std::unique_ptr<NetworkLine> MakeNetworkLine(NetworkKind kind, int fd);

}  // namespace kv27
