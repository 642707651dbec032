// PLACEHOLDER (see WinSerialLibrary.h): no port opens, so no other operation
// finds an open port.
#include "serial/WinSerialLibrary.h"

namespace kv27 {

// The same answer for every number: nothing is present there, as opposed to a port in use or
// refused.
int WinSerialLibrary::sio_open(int) { return kSioNoDevice; }
int WinSerialLibrary::sio_close(int) { return kSioBadPort; }
int WinSerialLibrary::sio_ioctl(int, int, int) { return kSioBadPort; }
int WinSerialLibrary::sio_flowctrl(int, int) { return kSioBadPort; }
int WinSerialLibrary::sio_DTR(int, int) { return kSioBadPort; }
int WinSerialLibrary::sio_RTS(int, int) { return kSioBadPort; }
int32_t WinSerialLibrary::sio_getbaud(int) { return kSioBadPort; }
// Negative rather than 0, which would tell a polling reader that the line is open and merely
// quiet.
int WinSerialLibrary::sio_read(int, uint8_t*, int) { return kSioBadPort; }
int WinSerialLibrary::sio_write(int, const uint8_t*, int) { return kSioBadPort; }
// Leaves *ms unwritten, so the result has to be checked before the value is used.
int WinSerialLibrary::sio_GetWriteTimeouts(int, uint32_t*) { return kSioBadPort; }
int WinSerialLibrary::sio_SetWriteTimeouts(int, uint32_t) { return kSioBadPort; }

std::string WinSerialLibrary::DevicePath(int) const { return {}; }

}  // namespace kv27
