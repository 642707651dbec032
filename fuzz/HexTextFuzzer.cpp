// Any text through the frame-text conversion, and any bytes through the CRC
// routines: nothing crashes, and what converts comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "codec/Crc16.h"
#include "codec/HexText.h"

using namespace kv27;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto bytes = GetByteArrForHexString(text, " ")) {
    const std::string again = GetHEXString(*bytes);
    if (GetByteArrForHexString(again, " ") != *bytes) std::abort();
    const ByteFrame framed = WithCRC(*bytes);
    if (framed.size() >= 3 && !CheckCRC(framed, int16_t(framed.size()))) std::abort();
  }
  const ByteFrame raw(data, data + size);
  for (int16_t count : {int16_t(size), int16_t(size + 3), int16_t(-int(size)), int16_t(2)}) {
    uint8_t low = 0, high = 0;
    GetCRC(raw, count, low, high);
    (void)CheckCRC(raw, count);
  }
  return 0;
}
