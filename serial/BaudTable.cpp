#include "serial/BaudTable.h"

#include "device/LineSettings.h"

namespace kv27 {

int32_t GetBaudCode(int32_t rate) {
  const kv27::RateRow* row = kv27::FindRate(rate);
  return row ? row->libraryCode : -1;
}

int32_t BaudRateOfCode(int code) {
  const kv27::RateRow* row = kv27::RateOfLibraryCode(code);
  return row ? row->bitRate : -1;
}

}  // namespace kv27
