/*
 * Works out the CRC bit by bit in one loop, which both the append and the check use, so the two
 * agree on the byte order.
 */
#include "codec/Crc16.h"

#include <algorithm>

namespace kv27 {

void GetCRC(const ByteFrame& Data, int16_t Nums, uint8_t& crcL, uint8_t& crcH) {
  uint32_t crc = 0xFFFF;
  const int16_t count = int16_t(std::min<long>(Nums, long(Data.size())));
  for (int16_t i = 0; i < count; ++i) {
    crc ^= Data[size_t(i)];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
  }
  crcL = uint8_t(crc % 256);
  crcH = uint8_t(crc / 256);
}

bool CheckCRC(const ByteFrame& Data, int16_t Nums) {
  if (Nums < 3 || size_t(Nums) > Data.size()) return false;
  uint8_t low = 0;
  uint8_t high = 0;
  // The count leaves out the CRC itself: of 8 bytes, 6 are covered and bytes 6 and 7 are compared.
  GetCRC(Data, int16_t(Nums - 2), low, high);
  return low == Data[size_t(Nums - 2)] && high == Data[size_t(Nums - 1)];
}

ByteFrame WithCRC(ByteFrame frame) {
  uint8_t low = 0;
  uint8_t high = 0;
  GetCRC(frame, int16_t(frame.size()), low, high);
  frame.push_back(low);
  frame.push_back(high);
  return frame;
}

}  // namespace kv27
