/*
 * Plays modules on a fake serial line: OnToolWrite examines what the tool wrote and schedules an
 * answer with Deliver, at a tick worked out from the line's pace. ScriptedModule knows one exact
 * request at one baud rate, while RegisterPeer decodes reads and single writes against its
 * registers. A request that fits neither scheme gets silence.
 */
#include "testing/ScriptedModules.h"

#include <cmath>

#include "codec/Crc16.h"
#include "device/LineSettings.h"
#include "device/RegisterMap.h"
#include "device/RequestCatalogue.h"
#include "serial/BaudTable.h"
#include "testing/Frames.h"

namespace kv27 {

ByteFrame Probe() { return Framed(kv27::DetectionProbeText()); }

ByteFrame ProbeReply() {
  return WithCRC(
      {0x00, kv27::kReadHolding, 0x0A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A});
}

void ScriptedModule::OnToolWrite(FakeSerialLibrary& library, int port, const ByteFrame& bytes,
                                 uint32_t tick) {
  // Counted before the checks, so requests that are ignored show up here but not in answered.
  ++requestsSeen;
  const FakeSerialLibrary::PortState* p = library.Port(port);
  if (BaudRateOfCode(p->baudCode) != rate_ || p->mode != kSioData8) return;
  if (bytes != request) return;
  ++answered;
  const double byteMs = kv27::CharTimeMs(kv27::LineFormat{rate_});
  const double requestMs = byteMs * double(bytes.size());
  const uint32_t first = tick + uint32_t(std::ceil(requestMs + turnaroundMs_ + byteMs));
  library.Deliver(port, reply, first, msPerByte > 0 ? msPerByte : byteMs);
}

void RegisterPeer::OnToolWrite(FakeSerialLibrary& library, int port, const ByteFrame& bytes,
                               uint32_t tick) {
  ByteFrame reply;
  if (!answers) return;
  if (nextReply) {
    reply = *nextReply;
    // Used for one request only; the next is decoded again.
    nextReply.reset();
  } else if (bytes.size() == 8 && CheckCRC(bytes, 8)) {
    const uint16_t address = uint16_t(bytes[2] << 8 | bytes[3]);
    const uint16_t count = uint16_t(bytes[4] << 8 | bytes[5]);
    if ((bytes[1] == kv27::kReadHolding || bytes[1] == kv27::kReadInput) && count >= 1 &&
        count <= kv27::kMaxReadCount) {
      ByteFrame body{bytes[0], bytes[1], uint8_t(2 * count)};
      for (uint16_t i = 0; i < count; ++i) {
        if (refused.count({bytes[1], uint16_t(address + i)})) {
          // One refused register turns the whole reply into an exception, dropping the values
          // gathered so far.
          body = {bytes[0], uint8_t(bytes[1] | 0x80), kv27::kExIllegalAddress};
          break;
        }
        const uint16_t v = registers[{bytes[1], uint16_t(address + i)}];
        body.push_back(uint8_t(v >> 8));
        body.push_back(uint8_t(v & 0xFF));
      }
      reply = WithCRC(body);
    } else if (bytes[1] == kv27::kWriteSingle) {
      registers[{kv27::kReadHolding, address}] = uint16_t(bytes[4] << 8 | bytes[5]);
      reply = bytes;
    }
  }
  // The request crosses the line at the same pace before the module has it.
  const uint32_t crossed = tick + uint32_t(std::ceil(double(bytes.size()) * msPerByte - 1e-9));
  if (!reply.empty()) library.Deliver(port, reply, crossed + turnaroundMs, msPerByte);
}

}  // namespace kv27
