#pragma once
// The KV27's Modbus RTU slave: turns one whole request frame into the reply
// frame, carrying out reads and writes on the model. No I/O and no clock; the
// caller frames the bytes (RtuFramer) and puts the reply on its line.
//
// It answers requests addressed to 0 and to the module's active station
// address and keeps silent for every other address. (On this module address 0
// is not a broadcast: it answers it, so a tool that does not know the address
// can still reach a single module.) The reply carries the address of the
// request. Frames shorter than 4 bytes or with a bad CRC are ignored, as are
// frames of functions 03/04/06 that are not 8 bytes long.
//
// Functions: 03 read holding registers and 04 read input registers, 1 to
// kMaxReadCount (125);
// 06 write single register (the reply echoes the request).
// Exceptions (function + 0x80, code):
//   01 any other function;
//   03 a read count of 0 or above kMaxReadCount, or a written value out of range;
//   02 a register the module does not have in that table (kRegisterRuns; one missing
//      register anywhere in a read is enough), or a write to a read-only one.
#include <cstdint>
#include <optional>

#include "codec/ByteFrame.h"
#include "sim/Kv27Model.h"

namespace kv27 {

class RtuSlave {
 public:
  explicit RtuSlave(Kv27Model& model) : model_(model) {}

  // The reply to `request` received at `nowMs` (readings are taken at that
  // time), or no value when the module keeps silent (see above; also while
  // the silence fault is on). With the CRC fault on, the reply's last byte is
  // inverted. A restart requested by the frame takes place before this
  // returns, so the caller must take the line settings for the reply before
  // the call.
  std::optional<ByteFrame> Answer(const ByteFrame& request, uint32_t nowMs);

 private:
  ByteFrame Carry(const ByteFrame& request, uint32_t nowMs);

  Kv27Model& model_;
};

}  // namespace kv27
