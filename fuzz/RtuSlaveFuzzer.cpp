// Any bytes at any timing into the simulated module's framer, and every frame
// it hands out into the RTU slave. The input is: one byte for the station
// address (1 ... 247), one for the rate, one for stop bits and parity, one of
// fault switches (bit 0 silent, bit 1 corrupt CRC), then pairs of (silence
// before the byte in sixteenths of a character, byte).
//
// The framer loses and invents nothing: its frames put together are the
// bytes pushed, and a frame of a known request length is never longer than
// it. The slave answers only a frame that passes its CRC check and carries
// address 0 or the module's own, and each reply is well formed: a valid CRC
// (inverted last byte under the CRC fault), the request's address, then
// either an exception (5 bytes, function | 0x80, code 1 ... 3), a read reply
// (function echoed, byte count 2 x count, the registers' values) or the echo
// of a write.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "codec/Crc16.h"
#include "device/LineSettings.h"
#include "device/RegisterMap.h"
#include "fuzz/Require.h"
#include "sim/Kv27Model.h"
#include "sim/RtuFramer.h"
#include "sim/RtuSlave.h"

using namespace kv27;

namespace {

uint16_t Word(const ByteFrame& f, size_t at) { return uint16_t(f[at] << 8 | f[at + 1]); }

void CheckExchange(Kv27Model& model, RtuSlave& slave, const RtuFramer::Frame& frame) {
  const ByteFrame& request = frame.bytes;
  REQUIRE(!request.empty());
  if (request.size() >= 2) {
    if (const auto length = RequestLength(request[1])) REQUIRE(request.size() <= *length);
  }
  const uint32_t nowMs = uint32_t(uint64_t(std::llround(frame.endMs)));
  const uint8_t ownAddress = model.ActiveAddress();
  const bool silent = model.faults().silent;
  const bool corrupt = model.faults().corruptCrc;
  const bool crcOk = request.size() >= 4 && CheckCRC(request, int16_t(request.size()));
  const bool forUs = !request.empty() && (request[0] == 0 || request[0] == ownAddress);
  // A read's values, taken before the slave runs (a read changes nothing).
  const bool isRead =
      request.size() == 8 && (request[1] == kReadHolding || request[1] == kReadInput);
  const auto table = request.size() >= 2 && request[1] == kReadInput ? Kv27Model::Table::kInput
                                                                     : Kv27Model::Table::kHolding;

  const std::optional<ByteFrame> answer = slave.Answer(request, nowMs);
  if (!answer) return;
  REQUIRE(!silent && crcOk && forUs);

  ByteFrame reply = *answer;
  REQUIRE(reply.size() >= 5);
  if (corrupt) {
    REQUIRE(!CheckCRC(reply, int16_t(reply.size())));
    reply.back() ^= 0xFF;
  }
  REQUIRE(CheckCRC(reply, int16_t(reply.size())));
  REQUIRE(reply[0] == request[0]);
  const uint8_t function = request[1];
  if (reply[1] == uint8_t(function | 0x80)) {
    REQUIRE(reply.size() == 5 && reply[2] >= kExIllegalFunction && reply[2] <= kExIllegalValue);
    return;
  }
  REQUIRE(reply[1] == function && (reply[1] & 0x80) == 0);
  if (function == kWriteSingle) {
    REQUIRE(reply == request);
    return;
  }
  REQUIRE(isRead);
  const uint16_t reg = Word(request, 2);
  const uint16_t count = Word(request, 4);
  REQUIRE(count >= 1 && count <= kMaxReadCount);
  REQUIRE(reply[2] == 2 * count && reply.size() == 5 + 2 * size_t(count));
  for (uint16_t i = 0; i < count; ++i) {
    const auto value = model.Read(table, uint16_t(reg + i), nowMs);
    REQUIRE(value && Word(reply, 3 + 2 * size_t(i)) == *value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  Kv27Model model(data[0]);
  LineFormat line;
  line.bitRate = ModuleRates()[data[1] % ModuleRates().size()];
  line.stopBits = StopBits(data[2] % kStopBitCodeCount);
  line.parity = Parity(data[2] / kStopBitCodeCount % kParityCodeCount);
  REQUIRE(model.Configure(line, 1 + data[0] % kMaxStationAddress));
  model.faults().silent = (data[3] & 1) != 0;
  model.faults().corruptCrc = (data[3] & 2) != 0;
  RtuSlave slave(model);
  RtuFramer framer(CharTimeMs(line), FrameGapMs(line));

  ByteFrame pushed, framed;
  double at = 0, lastEnd = -1;
  auto handle = [&](const RtuFramer::Frame& frame) {
    REQUIRE(frame.endMs >= lastEnd);
    lastEnd = frame.endMs;
    framed.insert(framed.end(), frame.bytes.begin(), frame.bytes.end());
    CheckExchange(model, slave, frame);
    // A restart brings the new line settings into force at once.
    framer.SetTiming(CharTimeMs(model.ActiveLine()), FrameGapMs(model.ActiveLine()));
  };
  for (size_t i = 4; i + 2 <= size; i += 2) {
    const double charMs = CharTimeMs(model.ActiveLine());
    at += charMs + data[i] * charMs / 16.0;
    pushed.push_back(data[i + 1]);
    for (const auto& frame : framer.Push(data[i + 1], at)) handle(frame);
    if (framer.WaitingForSilence() && data[i] & 1) {
      // The line falls silent here for a moment: the frame ends by its gap.
      if (const auto frame = framer.Expire(*framer.Deadline())) handle(*frame);
      at = std::max(at, lastEnd);
    }
  }
  if (const auto deadline = framer.Deadline()) {
    const auto frame = framer.Expire(*deadline);
    REQUIRE(frame.has_value());
    handle(*frame);
  }
  REQUIRE(!framer.Deadline());
  REQUIRE(framed == pushed);
  return 0;
}
