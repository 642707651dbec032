#include "serial/PortSetup.h"

#include <algorithm>

namespace kv27 {

namespace {
constexpr uint32_t kMinWriteTimeoutMs = 100;
}  // namespace

uint32_t OpenWriteTimeoutMs(int32_t bitRate) {
  if (bitRate <= 0) return kMinWriteTimeoutMs;
  // Whole milliseconds up, in integers: 3000 / rate rounded to nearest
  // could come out below three bit times at a rate under 30 bit/s.
  const int64_t threeBits = (int64_t(3000) + bitRate - 1) / bitRate;
  return uint32_t(std::max<int64_t>(threeBits, kMinWriteTimeoutMs));
}

int ConfigurePort(SerialLibrary& library, int port, const PortSetup& setup) {
  if (const int r = library.sio_ioctl(port, setup.baudCode, setup.mode); r != kSioOk) return r;
  if (const int r = library.sio_flowctrl(port, setup.flow); r != kSioOk) return r;
  if (const int r = library.sio_DTR(port, setup.dtr); r != kSioOk) return r;
  // With RTS/CTS the driver drives RTS; setting it by hand would fight it.
  if ((setup.flow & kSioFlowRtsCts) != kSioFlowRtsCts) {
    if (const int r = library.sio_RTS(port, setup.rts); r != kSioOk) return r;
  }
  // The rate the port runs, read back: the one the write must fit.
  (void)library.sio_SetWriteTimeouts(port, OpenWriteTimeoutMs(library.sio_getbaud(port)));
  return kSioOk;
}

int OpenPort(SerialLibrary& library, int port, const PortSetup& setup) {
  const int opened = library.sio_open(port);
  if (opened != kSioOk) return opened;
  const int configured = ConfigurePort(library, port, setup);
  // The failed step's result is the one kept; the close's adds nothing.
  if (configured != kSioOk) (void)library.sio_close(port);
  return configured;
}

}  // namespace kv27
