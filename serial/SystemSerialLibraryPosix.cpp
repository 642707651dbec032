/*
 * Makes the POSIX serial library over a port map taken from the environment.
 */
#include "serial/SystemSerialLibrary.h"

#include "serial/ComPortMap.h"
#include "serial/PosixSerialLibrary.h"

namespace kv27 {

std::unique_ptr<SerialLibrary> SystemSerialPorts() {
  return std::make_unique<PosixSerialLibrary>(ComPortMap::FromEnvironment());
}

}  // namespace kv27
