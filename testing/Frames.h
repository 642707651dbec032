#pragma once
// Frames as tests write them: frame text ("01 03 00 28 00 01", the form the
// monitor box shows) turned into bytes, with or without its CRC, and the
// one-register replies that the tests' peers send. Every test, peer and
// bench takes its frames from here.
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/ByteFrame.h"

namespace kv27 {

// The bytes of frame text (codec/HexText.h). Text that is not frame text is
// a mistake in the test: it throws std::invalid_argument naming the text, so
// that the test fails where the frame is written.
ByteFrame Hex(std::string_view text);

// The bytes of frame text with the CRC-16/MODBUS appended, low byte first:
// a whole RTU frame. Throws as Hex does.
ByteFrame Framed(std::string_view text);

// Framed(text) as frame text, as the monitor box shows a frame on the wire.
std::string FramedText(std::string_view text);

// The RTU reply of station `address` to a read of one register by
// `function` (03 or 04): address, function, byte count 2, `value` high byte
// first, CRC.
ByteFrame OneRegisterReply(uint8_t address, uint8_t function, uint16_t value);

// The same reply of station 1 to function 03 in Modbus TCP form, under
// `transaction`: the MBAP header (transaction, protocol 0, length 5, unit 1)
// and the PDU, no CRC. Written out byte by byte here, not by the codec that
// the tests check.
ByteFrame MbapOneRegisterReply(uint16_t transaction, uint16_t value);

}  // namespace kv27
