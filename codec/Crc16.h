#pragma once
// CRC-16/MODBUS: initial value 0xFFFF, reflected polynomial 0xA001, no final
// XOR. In a frame the CRC follows the covered bytes, low byte first.
#include <cstdint>

#include "codec/ByteFrame.h"

namespace kv27 {

// Computes the CRC over the first `Nums` bytes of `Data` into crcL (low byte)
// and crcH (high byte). A count of zero or less gives FF FF. A count beyond
// the frame is cut to the frame's length.
void GetCRC(const ByteFrame& Data, int16_t Nums, uint8_t& crcL, uint8_t& crcH);

// True when the last two of the first `Nums` bytes (the whole frame, CRC
// included) are the CRC of the bytes before them. False for fewer than three
// bytes, and for a count beyond the frame.
bool CheckCRC(const ByteFrame& Data, int16_t Nums);

// `frame` with its CRC appended, low byte first.
ByteFrame WithCRC(ByteFrame frame);

}  // namespace kv27
