#include "comm/cComm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "serial/BaudTable.h"
#include "serial/ComPortMap.h"
#include "serial/PortSetup.h"

namespace kv27 {

namespace {

// Milliseconds per bit of the port's current rate; a rate the library cannot
// report counts as 1 ms, the floor of the send timeout anyway.
double MsPerBit(SerialLibrary& library, int port) {
  const int32_t baud = library.sio_getbaud(port);
  if (baud <= 0) return 1.0;
  return std::max(1.0, 1000.0 / baud);
}

}  // namespace

cComm::cComm(SerialLibrary& library, Runtime& runtime, QObject* parent)
    : QObject(parent), library_(library), runtime_(runtime), dataBuf_(kDataBufSize, 0) {}

cComm::~cComm() {
  if (oTimer_) {
    oTimer_->Stop();
    QObject::disconnect(tickConnection_);
  }
  CloseComm();
}

void cComm::InitObject(Timer& oFrmTimer) {
  if (oTimer_) QObject::disconnect(tickConnection_);
  oFrmTimer.Stop();
  oFrmTimer.SetInterval(kPollIntervalMs);
  oTimer_ = &oFrmTimer;
  tickConnection_ = connect(oTimer_.data(), &Timer::Tick, this, &cComm::OnPollTick);
}

cComm::OpenResult cComm::OpenComm(int32_t ComPort, int32_t Baudrate, int32_t StopBit,
                                  int32_t Parity) {
  if (settings_.open) return OpenResult::kAlreadyOpen;
  settings_.port = ComPort;
  settings_.baudCode = int16_t(GetBaudCode(Baudrate));
  // A stop-bit or parity index the lists do not have keeps the setting of
  // the last open. The tool keeps this on purpose: the window's lists only
  // ever pass their indexes, and an operator who cleared a list still gets
  // the line as it was rather than a silent change of format.
  if (StopBit == 0) settings_.stopBits = kSioStop1;
  if (StopBit == 1) settings_.stopBits = kSioStop2;
  if (Parity == 0) settings_.parity = kSioParityNone;
  if (Parity == 1) settings_.parity = kSioParityOdd;
  if (Parity == 2) settings_.parity = kSioParityEven;
  if (settings_.baudCode == -1) {
    lastSioError_ = kSioBadParam;
    return OpenResult::kRateUnknown;
  }

  if (oTimer_) oTimer_->Stop();
  const int opened = library_.sio_open(settings_.port);
  if (opened != kSioOk) {
    lastSioError_ = opened;
    // Harmless on a port that did not open (kSioBadPort); the open's own
    // result is the one kept.
    (void)library_.sio_close(settings_.port);
    return OpenResult::kRefused;
  }
  if (!ConfigComm()) {
    // The failed step's result is in lastSioError_; the close's adds nothing.
    (void)library_.sio_close(settings_.port);
    return OpenResult::kRefused;
  }
  lastSioError_ = kSioOk;
  settings_.open = true;
  if (oTimer_) oTimer_->Start();
  return OpenResult::kOpened;
}

bool cComm::ConfigComm() {
  const int flow = (settings_.hardwareFlow == 1 ? kSioFlowRtsCts : 0) |
                   (settings_.softwareFlow == 1 ? kSioFlowXonXoff : 0);
  const PortSetup setup{settings_.baudCode,
                        settings_.parity | settings_.dataBits | settings_.stopBits, flow,
                        settings_.dtr, settings_.rts};
  const int result = ConfigurePort(library_, settings_.port, setup);
  if (result != kSioOk) lastSioError_ = result;
  return result == kSioOk;
}

void cComm::CloseComm() {
  // kSioBadPort on a port that is not open, which is allowed here.
  (void)library_.sio_close(settings_.port);
  settings_.open = false;
}

int32_t cComm::GetComPortList(std::vector<int32_t>& outComPortList) {
  // Devices that came since the library last looked get their numbers.
  library_.RescanPorts();
  outComPortList.assign(kListedComPorts, 0);
  int32_t count = 0;
  for (int32_t n = 1; n <= kListedComPorts; ++n) {
    // A network port is listed as configured: an open would be a
    // connection, which may take its connect timeout.
    if (library_.IsNetworkPort(n)) {
      outComPortList[size_t(count++)] = n;
      continue;
    }
    if (library_.sio_open(n) == kSioOk) outComPortList[size_t(count++)] = n;
    (void)library_.sio_close(n);  // also after a failed open: harmless
  }
  return count;
}

void cComm::SendData(const ByteFrame& arrData) {
  const int port = settings_.port;
  // The results are not looked at: the window shows what it sent whatever
  // the line took, and a reply that does not come is what the operator
  // sees of a failed write; a closed port fails each step harmlessly.
  uint32_t saved = 0;
  (void)library_.sio_GetWriteTimeouts(port, &saved);
  // Time for 256 bits, doubled: room for the frame with a wide margin
  // (512 ms at 1000 bit/s and above). nearbyint rounds halves to even.
  const double t = MsPerBit(library_, port) * 256 * 2;
  (void)library_.sio_SetWriteTimeouts(port, uint32_t(std::nearbyint(t)));
  (void)library_.sio_write(port, arrData.data(), int(arrData.size()));
  (void)library_.sio_SetWriteTimeouts(port, saved);
  emit OnSend(arrData);
}

ByteFrame cComm::GetData() {
  ByteFrame copy(dataBuf_.begin(), dataBuf_.begin() + std::max<int32_t>(dataLen_, 1));
  dataLen_ = 0;
  return copy;
}

void cComm::OnPollTick() {
  const int n =
      std::min(library_.sio_read(settings_.port, readBuf_.data(), kReadBufSize), kReadBufSize);
  if (n == kSioDeviceGone && settings_.open) {
    // A dead line reads as gone at every poll; release it once so the owner
    // can tell the operator, instead of polling a corpse.
    CloseComm();
    emit OnLineLost();
  }
  if (n > 0) {
    // Bytes beyond the buffer are dropped; the frame still ends by its gap.
    const int room = kDataBufSize - dataLen_;
    const int kept = std::min(n, room);
    std::memcpy(dataBuf_.data() + dataLen_, readBuf_.data(), size_t(kept));
    dataLen_ += kept;
    droppedBytes_ += uint64_t(n - kept);
    idle_ = false;
    lastRecvTick_ = runtime_.clock().GetTickCount();
  }
  if (!idle_) {
    const uint32_t now = runtime_.clock().GetTickCount();
    if (ElapsedMs(now, lastRecvTick_) > uint32_t(kFrameGapMs)) {
      idle_ = true;
      emit OnComm();
    }
  }
}

}  // namespace kv27
