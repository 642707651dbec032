#pragma once
// How a port is made ready for the module, the same for the window's port
// object and for the master: after the open, the rate and character format,
// the flow control, DTR, RTS (only without hardware flow control, which
// drives RTS itself), then a write timeout of three bit times, at least
// 100 ms.
#include <cstdint>

#include "serial/SerialLibrary.h"

namespace kv27 {

struct PortSetup {
  int baudCode = 0;  // a BaudTable code
  int mode = 0;      // sio_ioctl mode bits: data bits | stop bits | parity
  int flow = kSioFlowNone;
  int dtr = 1;
  int rts = 1;
};

// The write timeout a port gets on open: three bit times at `bitRate`,
// rounded up to whole milliseconds so that it is never shorter, and at
// least 100 ms, which it is for every rate of the table. A rate of 0 or
// less (one the library could not report) gives 100 ms.
uint32_t OpenWriteTimeoutMs(int32_t bitRate);

// The steps after sio_open on the open COM `port`: sio_ioctl, sio_flowctrl,
// sio_DTR, sio_RTS (skipped with RTS/CTS flow control), then the write
// timeout of OpenWriteTimeoutMs(sio_getbaud), the rate the port reports
// (its result is not looked at: it fails only on a port that is not open).
// kSioOk, or the result of the first step that failed; the steps after it
// are not made and the port is left open.
int ConfigurePort(SerialLibrary& library, int port, const PortSetup& setup);

// sio_open, then ConfigurePort. kSioOk, or the result of the step that
// failed: after a failed open nothing else is called (a port that another
// owner here holds stays that owner's); after a failed later step the port
// is closed again.
int OpenPort(SerialLibrary& library, int port, const PortSetup& setup);

}  // namespace kv27
