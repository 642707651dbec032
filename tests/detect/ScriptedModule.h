#pragma once
// A module on the fake serial line, scripted: it answers one request (the
// detection probe unless told otherwise) with one reply, but only when the
// tool's line is set to the module's rate and to 8 data bits, no parity, one
// stop bit. The reply's first byte is complete `turnaroundMs` after the
// request has left the line, plus one byte time; the rest follow at the
// pace of the rate. `msPerByte` can be slowed to make a reply that trickles.
#include <cmath>
#include <cstdint>

#include "codec/Crc16.h"
#include "serial/BaudTable.h"
#include "testing/FakeSerialLibrary.h"

namespace detect_test {

inline ByteFrame Probe() { return WithCRC({0x00, 0x03, 0x00, 0x00, 0x00, 0x05}); }

// 00 03 0A, five registers, CRC: 15 bytes.
inline ByteFrame ProbeReply() {
  return WithCRC({0x00, 0x03, 0x0A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A});
}

class ScriptedModule : public LinePeer {
 public:
  ScriptedModule(int32_t rate, double turnaroundMs) : rate_(rate), turnaroundMs_(turnaroundMs) {}

  ByteFrame request = Probe();
  ByteFrame reply = ProbeReply();
  // Milliseconds between reply bytes; 0 means the pace of the rate.
  double msPerByte = 0.0;
  int requestsSeen = 0;
  int answered = 0;

  void OnToolWrite(FakeSerialLibrary& library, int port, const ByteFrame& bytes,
                   uint32_t tick) override {
    ++requestsSeen;
    const FakeSerialLibrary::PortState* p = library.Port(port);
    if (BaudRateOfCode(p->baudCode) != rate_ || p->mode != kSioData8) return;
    if (bytes != request) return;
    ++answered;
    const double byteMs = 10000.0 / rate_;
    const double requestMs = byteMs * double(bytes.size());
    const uint32_t first = tick + uint32_t(std::ceil(requestMs + turnaroundMs_ + byteMs));
    library.Deliver(port, reply, first, msPerByte > 0 ? msPerByte : byteMs);
  }

 private:
  int32_t rate_;
  double turnaroundMs_;
};

}  // namespace detect_test
