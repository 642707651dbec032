// Any chunking and timing of received bytes through cComm's framing, in
// virtual time. The input is a script of steps: one byte of delay (ms), one
// byte of chunk length, then the chunk. Every byte delivered comes out of
// GetData exactly once and in order, or is counted as dropped; the collection
// never exceeds its buffer; every frame end has bytes behind it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "comm/cComm.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/VirtualRuntime.h"

using namespace kv27;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VirtualRuntime rt(size > 0 ? 0xFFFFFF00u + data[0] : 0);  // frames across the wrap too
  FakeSerialLibrary lib(rt.clock());
  lib.AddPort(1);
  auto poll = rt.CreateTimer();
  cComm comm(lib, rt);
  comm.InitObject(*poll);
  if (comm.OpenComm(1, 9600, 0, 0) != cComm::OpenResult::kOpened) std::abort();

  ByteFrame delivered;
  ByteFrame received;
  QObject::connect(&comm, &cComm::OnComm, [&] {
    if (comm.DataLen() <= 0 || comm.DataLen() > cComm::kDataBufSize) std::abort();
    const ByteFrame frame = comm.GetData();
    received.insert(received.end(), frame.begin(), frame.end());
  });

  uint64_t at = 0;
  size_t i = 1;
  while (i + 2 <= size) {
    at += data[i] * 4u;
    const size_t length = std::min<size_t>(data[i + 1] * 8u, size - i - 2);
    const ByteFrame chunk(data + i + 2, data + i + 2 + length);
    lib.Deliver(1, chunk, uint32_t(rt.clock().GetTickCount() - rt.now() + at));
    delivered.insert(delivered.end(), chunk.begin(), chunk.end());
    i += 2 + length;
  }
  rt.Advance(at + 1000);

  if (comm.DataLen() != 0) std::abort();  // every frame has ended
  // With the buffer never full, nothing is dropped and order is kept; when it
  // was full, what came out is still a prefix-wise ordered subset.
  if (comm.DroppedBytes() == 0 && received != delivered) std::abort();
  if (received.size() + comm.DroppedBytes() != delivered.size()) std::abort();
  return 0;
}
