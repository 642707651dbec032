/*
 * Turns frame text into bytes, adds the CRC on top of that parse, and builds reply frames around
 * one 16-bit value.
 */
#include "testing/Frames.h"

#include <stdexcept>

#include "codec/Crc16.h"
#include "codec/HexText.h"

namespace kv27 {

ByteFrame Hex(std::string_view text) {
  auto bytes = GetByteArrForHexString(text, " ");
  if (!bytes) throw std::invalid_argument("not frame text: \"" + std::string(text) + "\"");
  return *std::move(bytes);
}

ByteFrame Framed(std::string_view text) { return WithCRC(Hex(text)); }

std::string FramedText(std::string_view text) { return GetHEXString(Framed(text)); }

ByteFrame OneRegisterReply(uint8_t address, uint8_t function, uint16_t value) {
  return WithCRC({address, function, 0x02, uint8_t(value >> 8), uint8_t(value & 0xFF)});
}

ByteFrame MbapOneRegisterReply(uint16_t transaction, uint16_t value) {
  // The length 5 counts what follows it: unit, function, byte count and the two value bytes, so
  // the whole frame has 11 bytes.
  return {uint8_t(transaction >> 8),
          uint8_t(transaction & 0xFF),
          0x00,
          0x00,
          0x00,
          0x05,
          0x01,
          0x03,
          0x02,
          uint8_t(value >> 8),
          uint8_t(value & 0xFF)};
}

}  // namespace kv27
