/*
 * Hands the caller a new WinSerialLibrary, which takes no port map.
 */
#include "serial/SystemSerialLibrary.h"

#include "serial/WinSerialLibrary.h"

namespace kv27 {

std::unique_ptr<SerialLibrary> SystemSerialPorts() { return std::make_unique<WinSerialLibrary>(); }

}  // namespace kv27
