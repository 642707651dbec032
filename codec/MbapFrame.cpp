#include "codec/MbapFrame.h"

#include "codec/Crc16.h"

namespace kv27 {

std::optional<ByteFrame> MbapFromRtu(const ByteFrame& rtu, uint16_t transaction) {
  // Address and function at least, then the CRC.
  if (rtu.size() < 4 || rtu.size() - 2 > size_t(kMbapMaxLengthField)) return std::nullopt;
  if (!CheckCRC(rtu, int16_t(rtu.size()))) return std::nullopt;
  const size_t unitAndPdu = rtu.size() - 2;
  ByteFrame adu;
  adu.reserve(kMbapHeaderLength - 1 + unitAndPdu);
  adu.push_back(uint8_t(transaction >> 8));
  adu.push_back(uint8_t(transaction & 0xFF));
  adu.push_back(0);  // protocol: Modbus
  adu.push_back(0);
  adu.push_back(uint8_t(unitAndPdu >> 8));
  adu.push_back(uint8_t(unitAndPdu & 0xFF));
  adu.insert(adu.end(), rtu.begin(), rtu.end() - 2);
  return adu;
}

MbapTake TakeMbapFrame(const uint8_t* bytes, size_t size) {
  MbapTake t;
  // The header's first six bytes tell whether a frame can start here.
  if (size >= 4 && (bytes[2] != 0 || bytes[3] != 0)) {
    t.outcome = MbapTake::Outcome::kBroken;
    return t;
  }
  if (size < 6) return t;
  const int length = bytes[4] << 8 | bytes[5];
  // Unit and function at least.
  if (length < 2 || length > kMbapMaxLengthField) {
    t.outcome = MbapTake::Outcome::kBroken;
    return t;
  }
  const size_t whole = 6 + size_t(length);
  if (size < whole) return t;
  t.outcome = MbapTake::Outcome::kFrame;
  t.transaction = uint16_t(bytes[0] << 8 | bytes[1]);
  t.rtu.assign(bytes + 6, bytes + whole);
  t.rtu = WithCRC(std::move(t.rtu));
  t.consumed = whole;
  return t;
}

}  // namespace kv27
