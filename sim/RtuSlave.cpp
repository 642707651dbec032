/*
 * Decides in two stages what the module says to a request frame. Answer settles whether it speaks
 * at all; Carry then produces a frame in every case, data, echo or exception, which Answer may
 * still spoil for the CRC fault. Carry does not check the request's size itself but relies on
 * Answer having done so.
 */
#include "sim/RtuSlave.h"

#include "codec/Crc16.h"
#include "device/RegisterMap.h"
#include "sim/RtuFramer.h"

namespace kv27 {

namespace {

ByteFrame Exception(uint8_t address, uint8_t function, uint8_t code) {
  return WithCRC({address, uint8_t(function | 0x80), code});
}

uint16_t Word(const ByteFrame& f, size_t at) { return uint16_t(f[at] << 8 | f[at + 1]); }

}  // namespace

std::optional<ByteFrame> RtuSlave::Answer(const ByteFrame& request, uint32_t nowMs) {
  if (model_.faults().silent) return std::nullopt;
  if (request.size() < 4 || !CheckCRC(request, int16_t(request.size()))) return std::nullopt;
  const uint8_t address = request[0];
  if (address != 0 && address != model_.ActiveAddress()) return std::nullopt;
  const auto length = RequestLength(request[1]);
  if (length && request.size() != *length) return std::nullopt;

  ByteFrame reply = Carry(request, nowMs);
  if (model_.faults().corruptCrc) reply.back() ^= 0xFF;
  return reply;
}

ByteFrame RtuSlave::Carry(const ByteFrame& request, uint32_t nowMs) {
  const uint8_t address = request[0];
  const uint8_t function = request[1];
  if (function != kReadHolding && function != kReadInput && function != kWriteSingle) {
    return Exception(address, function, kExIllegalFunction);
  }
  // Only the three known functions get here, and Answer lets those through at 8 bytes only, so
  // offsets 2 to 5 exist. A frame turned away above may have just 4 bytes.
  const uint16_t reg = Word(request, 2);
  const uint16_t operand = Word(request, 4);

  if (function == kWriteSingle) {
    switch (model_.Write(reg, operand)) {
      case Kv27Model::WriteResult::kDone: return request;
      case Kv27Model::WriteResult::kNoSuchRegister:
        return Exception(address, function, kExIllegalAddress);
      case Kv27Model::WriteResult::kBadValue: return Exception(address, function, kExIllegalValue);
    }
    return Exception(address, function, kExIllegalValue);  // not reached: every result is handled
  }

  const uint16_t count = operand;
  if (count < 1 || count > kMaxReadCount) return Exception(address, function, kExIllegalValue);
  // The sum is taken in 32 bits so that it cannot wrap: register 0xFFFF with count 1 gives 0x10000
  // and passes, with count 2 it is refused.
  if (uint32_t(reg) + count > 0x10000) return Exception(address, function, kExIllegalAddress);
  const auto table = function == kReadInput ? Kv27Model::Table::kInput : Kv27Model::Table::kHolding;
  // The largest count, 125, makes 250 data bytes, which still fits the one-byte length field.
  ByteFrame reply{address, function, uint8_t(2 * count)};
  for (uint32_t r = reg; r < uint32_t(reg) + count; ++r) {
    const auto value = model_.Read(table, uint16_t(r), nowMs);
    if (!value) return Exception(address, function, kExIllegalAddress);
    reply.push_back(uint8_t(*value >> 8));
    reply.push_back(uint8_t(*value & 0xFF));
  }
  return WithCRC(std::move(reply));
}

}  // namespace kv27
