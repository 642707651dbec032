#pragma once
// PLACEHOLDER, NOT THE WINDOWS SERIAL LIBRARY: it stands in its place so that
// the Windows programs build and their packages can be made and tested
// before the real one (CreateFileW on \\.\COMn, SetCommState, overlapped
// reads) is written. Every open fails with kSioNoDevice, so the programs
// find no port. The real WinSerialLibrary replaces both files.
#include <string>

#include "serial/SerialLibrary.h"

namespace kv27 {

class WinSerialLibrary : public SerialLibrary {
 public:
  WinSerialLibrary() = default;

  int sio_open(int port) override;
  int sio_close(int port) override;
  int sio_ioctl(int port, int baud, int mode) override;
  int sio_flowctrl(int port, int mode) override;
  int sio_DTR(int port, int level) override;
  int sio_RTS(int port, int level) override;
  int32_t sio_getbaud(int port) override;
  int sio_read(int port, uint8_t* buffer, int length) override;
  int sio_write(int port, const uint8_t* buffer, int length) override;
  int sio_GetWriteTimeouts(int port, uint32_t* ms) override;
  int sio_SetWriteTimeouts(int port, uint32_t ms) override;
  std::string DevicePath(int port) const override;
};

}  // namespace kv27
