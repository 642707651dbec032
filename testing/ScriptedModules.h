#pragma once
// Modules on the fake serial line whose replies a test scripts, for what the
// simulated module (SimulatedLine) does not give: exact replies at exact
// times, broken frames, silence.
//   ScriptedModule  the detection's counterpart: one request, one reply, at a
//                   given rate and 8N1 only, paced by the rate;
//   RegisterPeer    the window's: reads from a register map and
//                   echoed writes, whatever the line settings, at a fixed pace.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "codec/ByteFrame.h"
#include "testing/FakeSerialLibrary.h"

namespace kv27 {

// The detection's probe with its CRC ("00 03 00 00 00 05 ..").
ByteFrame Probe();
// A regular reply to it: 00 03 0A, five registers (01 02 ... 0A), CRC: 15 bytes.
ByteFrame ProbeReply();

// Answers `request` (the probe unless told otherwise) with `reply`, but only
// when the tool's line is set to the module's rate and to 8 data bits, no
// parity, one stop bit. The reply's first byte is complete `turnaroundMs`
// after the request has left the line, plus one byte time; the rest follow
// at the pace of the rate. `msPerByte` can be slowed to make a reply that
// trickles.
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
                   uint32_t tick) override;

 private:
  int32_t rate_;
  double turnaroundMs_;
};

// Answers reads (03, 04, 1 to kMaxReadCount registers) from its register map
// and echoes writes (06), storing the value; a read that takes in a register
// of `refused` is answered with exception 02, as the module answers one over
// a register it lacks; a reply scripted in `nextReply` goes out instead of
// the next answer. The request crosses the line `msPerByte` a
// byte; the reply's first byte arrives `turnaroundMs` after that, the others
// `msPerByte` apart.
class RegisterPeer : public LinePeer {
 public:
  std::map<std::pair<uint8_t, uint16_t>, uint16_t> registers;  // (function, address)
  std::set<std::pair<uint8_t, uint16_t>> refused;              // (function, address)
  std::optional<ByteFrame> nextReply;
  bool answers = true;  // false: the module stays silent
  uint32_t turnaroundMs = 5;
  double msPerByte = 1.04;  // 9600 bit/s, 10 bits a byte

  void Set(uint8_t function, uint16_t address, uint16_t value) {
    registers[{function, address}] = value;
  }

  void OnToolWrite(FakeSerialLibrary& library, int port, const ByteFrame& bytes,
                   uint32_t tick) override;
};

}  // namespace kv27
