#pragma once
// Modbus TCP framing: the MBAP header (transaction identifier, protocol 0,
// length of what follows, unit identifier) in front of a PDU (function and
// data), with no CRC. An RTU frame (address, function, data, CRC-16) stands
// for the same request or reply with the unit identifier as its address, so
// a Modbus TCP line translates between the two and the master above it
// keeps speaking RTU; a Modbus TCP server does the same the other way. Both
// directions have the same form.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "codec/ByteFrame.h"

namespace kv27 {

inline constexpr size_t kMbapHeaderLength = 7;  // transaction, protocol, length, unit
// The length field counts the unit identifier and the PDU, whose longest
// form (a Modbus PDU) is 253 bytes.
inline constexpr int kMbapMaxLengthField = 254;

// The Modbus TCP frame of the RTU frame `rtu` (address, function, data, CRC),
// under `transaction`; no value when `rtu` is shorter than address, function
// and CRC, or its CRC is wrong.
std::optional<ByteFrame> MbapFromRtu(const ByteFrame& rtu, uint16_t transaction);

struct MbapTake {
  enum class Outcome {
    kNeedMore,  // the bytes are the start of a frame; nothing is consumed
    kFrame,     // a whole frame: `transaction`, `rtu`, `consumed`
    kBroken,    // no frame can start here (protocol not 0, a length outside
                // 2 ... kMbapMaxLengthField): the stream is out of step
  };
  Outcome outcome = Outcome::kNeedMore;
  uint16_t transaction = 0;
  ByteFrame rtu;  // unit, function, data, CRC-16 computed here
  size_t consumed = 0;
};

// The first Modbus TCP frame at the start of `bytes`.
MbapTake TakeMbapFrame(const uint8_t* bytes, size_t size);

}  // namespace kv27
