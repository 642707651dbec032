/*
 * Models serial ports in memory, with the clock deciding which bytes have arrived. Settings calls
 * log themselves, require an open port, give any scripted failure and only then change state. A
 * write moves on the moment at which the line falls free and goes to the peer, which can answer
 * through Deliver; that queues bytes by arrival tick, and sio_read takes those whose tick is
 * reached. Deliveries, reads, hang-ups and new watchers pass through ArmWatch, which sets the
 * port's timer; its tick runs FireWatch, which calls the watcher and arms again.
 */
#include "testing/FakeSerialLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "serial/BaudTable.h"

namespace kv27 {

namespace {
// True when `tick` is at or before `now` on the wrapping counter.
bool Reached(uint32_t tick, uint32_t now) { return int32_t(now - tick) >= 0; }

// The moment the line is free again, seen from `now`: a moment from before a
// wrap of the clock is long past.
double LineFreeAt(const FakeSerialLibrary::PortState& p, uint32_t now) {
  // With lineFreeMs at 4294967290 and the clock wrapped round to 5, the difference is far above
  // 1e6 ms, so the line counts as free at 5. Without the upper bound, a write after the wrap would
  // queue behind a moment some 49 days ahead.
  const double free = p.lineFreeMs - double(now);
  return free > 0 && free < 1e6 ? p.lineFreeMs : double(now);
}

// The line settings a port was given (eight data bits).
LineFormat LineOf(const FakeSerialLibrary::PortState& p) {
  // Mode bits that name no parity fall back to none, so a line time can still be worked out.
  return {BaudRateOfCode(p.baudCode), StopBitsOfSioBits(p.mode),
          ParityOfSioBits(p.mode).value_or(Parity::kNone)};
}
}  // namespace

FakeSerialLibrary::FakeSerialLibrary(const Clock& clock) : clock_(clock) {}
FakeSerialLibrary::FakeSerialLibrary(Runtime& runtime)
    : clock_(runtime.clock()), runtime_(&runtime) {}
FakeSerialLibrary::~FakeSerialLibrary() = default;

FakeSerialLibrary::PortState& FakeSerialLibrary::AddPort(int port, std::string path) {
  // Adding a port that is already present keeps its state and replaces only its path. The returned
  // reference stays valid while other ports come and go, as map nodes do not move, but ends with
  // RemovePort.
  PortState& p = ports_[port];
  p.path = path.empty() ? "/dev/fake" + std::to_string(port) : std::move(path);
  return p;
}

void FakeSerialLibrary::RemovePort(int port) { ports_.erase(port); }

FakeSerialLibrary::PortState* FakeSerialLibrary::Port(int port) {
  auto it = ports_.find(port);
  return it == ports_.end() ? nullptr : &it->second;
}

const FakeSerialLibrary::PortState* FakeSerialLibrary::Port(int port) const {
  auto it = ports_.find(port);
  return it == ports_.end() ? nullptr : &it->second;
}

FakeSerialLibrary::PortState* FakeSerialLibrary::OpenPort(int port) {
  PortState* p = Port(port);
  return p && p->open ? p : nullptr;
}

void FakeSerialLibrary::DropArrived(PortState& p) {
  // Relies on the queue being in arrival order: it stops at the first byte still on its way, and
  // that byte and those behind it stay queued.
  const uint32_t now = clock_.GetTickCount();
  while (!p.incoming.empty() && Reached(p.incoming.front().first, now)) p.incoming.pop_front();
}

void FakeSerialLibrary::Deliver(int port, const ByteFrame& bytes, uint32_t firstTick,
                                double msPerByte) {
  PortState* p = Port(port);
  if (!p) return;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A byte is readable from the first whole millisecond at which it has
    // arrived completely.
    const uint32_t at = firstTick + uint32_t(std::llround(std::ceil(double(i) * msPerByte)));
    // With firstTick 100 and 1.04 ms per byte, the offsets 0, 1.04 and 2.08 give ticks 100, 102
    // and 103. Each is worked out from the index, so rounding does not build up.
    p->incoming.emplace_back(at, bytes[i]);
  }
  // Deliveries may overlap, so the queue is put in order again. The signed difference keeps tick
  // 0xFFFFFFFF ahead of tick 2 across a wrap, and the stable sort keeps bytes of one tick in the
  // order they were delivered, which matters when msPerByte is 0.
  std::stable_sort(p->incoming.begin(), p->incoming.end(),
                   [&](const auto& x, const auto& y) { return int32_t(x.first - y.first) < 0; });
  // The new bytes may be due before the one the timer was set for.
  ArmWatch(port);
}

size_t FakeSerialLibrary::Pending(int port) const {
  auto it = ports_.find(port);
  return it == ports_.end() ? 0 : it->second.incoming.size();
}

void FakeSerialLibrary::SetHungUp(int port, bool hungUp) {
  PortState* p = Port(port);
  if (!p) return;
  p->hungUp = hungUp;
  ArmWatch(port);
}

int FakeSerialLibrary::CountCalls(const std::string& op) const {
  return int(
      std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.op == op; }));
}

int FakeSerialLibrary::sio_open(int port) {
  // Logged before any check, so CountCalls includes refused calls.
  calls_.push_back({"sio_open", port});
  PortState* p = Port(port);
  // An absent or unplugged port is reported ahead of one in use, and both ahead of the scripted
  // result.
  if (!p || p->hungUp) return kSioNoDevice;
  if (p->open) return kSioInUse;
  if (p->openResult != kSioOk) return p->openResult;
  p->open = true;
  // Only the write timeout starts afresh; rate, mode, flow control and line levels carry over from
  // the last opening.
  p->writeTimeoutMs = kOpenWriteTimeoutMs;
  DropArrived(*p);
  return kSioOk;
}

int FakeSerialLibrary::sio_close(int port) {
  calls_.push_back({"sio_close", port});
  PortState* p = OpenPort(port);
  if (!p) return kSioBadPort;
  p->open = false;
  if (auto w = watches_.find(port); w != watches_.end()) {
    // The callback is cleared but the timer is kept, because a watcher may close the port from
    // inside that timer's tick.
    w->second.callback = nullptr;
    w->second.timer->Stop();
  }
  DropArrived(*p);
  return kSioOk;
}

int FakeSerialLibrary::sio_ioctl(int port, int baud, int mode) {
  calls_.push_back({"sio_ioctl", port, baud, mode});
  PortState* p = OpenPort(port);
  if (!p) return kSioBadPort;
  if (p->ioctlResult != kSioOk) return p->ioctlResult;
  // Both codes are checked before either is stored, so a refused call leaves the former settings
  // in force.
  if (BaudRateOfCode(baud) < 0 || !kv27::SioModeIsKnown(mode)) return kSioBadParam;
  p->baudCode = baud;
  p->mode = mode;
  return kSioOk;
}

int FakeSerialLibrary::sio_flowctrl(int port, int mode) {
  calls_.push_back({"sio_flowctrl", port, mode});
  PortState* p = OpenPort(port);
  if (!p) return kSioBadPort;
  if (p->flowResult != kSioOk) return p->flowResult;
  // Flow control is none, RTS/CTS (both bits of 3), XON/XOFF (both bits of
  // 12) or both; anything else names no mode.
  if (mode != kSioFlowNone && mode != kSioFlowRtsCts && mode != kSioFlowXonXoff &&
      mode != (kSioFlowRtsCts | kSioFlowXonXoff)) {
    return kSioBadParam;
  }
  p->flow = mode;
  return kSioOk;
}

int FakeSerialLibrary::sio_DTR(int port, int level) {
  calls_.push_back({"sio_DTR", port, level});
  PortState* p = OpenPort(port);
  if (!p) return kSioBadPort;
  if (p->dtrResult != kSioOk) return p->dtrResult;
  p->dtr = level;
  return kSioOk;
}

int FakeSerialLibrary::sio_RTS(int port, int level) {
  calls_.push_back({"sio_RTS", port, level});
  PortState* p = OpenPort(port);
  if (!p) return kSioBadPort;
  if (p->rtsResult != kSioOk) return p->rtsResult;
  p->rts = level;
  // Edges are recorded only for calls that succeed, and setting the same level twice records two.
  p->rtsEdges.push_back({clock_.GetTickCount(), level});
  return kSioOk;
}

int32_t FakeSerialLibrary::sio_getbaud(int port) {
  calls_.push_back({"sio_getbaud", port});
  PortState* p = OpenPort(port);
  if (!p) return kSioBadPort;
  return BaudRateOfCode(p->baudCode);
}

int FakeSerialLibrary::sio_read(int port, uint8_t* buffer, int length) {
  // Reads are not logged: the poll timer makes them every 50 ms.
  PortState* p = OpenPort(port);
  if (!p) return kSioBadPort;
  // Counted ahead of the hang-up check, so reads that fail with kSioDeviceGone count as well.
  ++p->reads;
  if (p->hungUp) return kSioDeviceGone;
  const uint32_t now = clock_.GetTickCount();
  int n = 0;
  while (n < length && !p->incoming.empty() && Reached(p->incoming.front().first, now)) {
    buffer[n++] = p->incoming.front().second;
    p->incoming.pop_front();
  }
  // Bytes left over because the buffer was full are told again; an emptied queue stops the timer.
  ArmWatch(port);
  return n;
}

int FakeSerialLibrary::sio_write(int port, const uint8_t* buffer, int length) {
  calls_.push_back({"sio_write", port, length});
  PortState* p = OpenPort(port);
  if (!p) return kSioBadPort;
  if (p->hungUp) return kSioDeviceGone;
  // The clamp keeps a negative length from forming a reversed range; such a write is recorded as
  // an empty frame.
  ByteFrame bytes(buffer, buffer + std::max(length, 0));
  p->writes.push_back(bytes);
  p->writeTimeoutsAtWrite.push_back(p->writeTimeoutMs);
  const uint32_t now = clock_.GetTickCount();
  // If a write at 1000 keeps the line busy until 1008.33, one at 1005 starts at 1008.33, not at
  // 1005; one at 1020 starts at once.
  const double start = LineFreeAt(*p, now);
  p->lineFreeMs = start + LineTimeMs(LineOf(*p), int(bytes.size()));
  p->sent.push_back({now, start, p->lineFreeMs});
  // Called last, so the peer finds this write and its line times already in the port's state and
  // can schedule its answer after lineFreeMs.
  if (p->peer) p->peer->OnToolWrite(*this, port, bytes, clock_.GetTickCount());
  return int(bytes.size());  // a negative count hands nothing to the line
}

int FakeSerialLibrary::sio_GetWriteTimeouts(int port, uint32_t* ms) {
  calls_.push_back({"sio_GetWriteTimeouts", port});
  PortState* p = OpenPort(port);
  if (!p) return kSioBadPort;
  if (ms) *ms = p->writeTimeoutMs;
  return kSioOk;
}

int FakeSerialLibrary::sio_SetWriteTimeouts(int port, uint32_t ms) {
  calls_.push_back({"sio_SetWriteTimeouts", port, int(ms)});
  PortState* p = OpenPort(port);
  if (!p) return kSioBadPort;
  p->writeTimeoutMs = ms;
  return kSioOk;
}

int FakeSerialLibrary::DrainOutput(int port) {
  calls_.push_back({"DrainOutput", port});
  PortState* p = OpenPort(port);
  if (!p) return kSioBadPort;
  if (p->hungUp) return kSioDeviceGone;
  ++p->drains;
  const uint32_t now = clock_.GetTickCount();
  // Nothing blocks here and the clock does not move; the comparison only notes that a real drain
  // would have had to wait.
  if (LineFreeAt(*p, now) > double(now)) ++p->drainsWhileSending;
  return kSioOk;
}

int FakeSerialLibrary::SetDriverRs485(int port, const Rs485Settings& settings) {
  calls_.push_back({"SetDriverRs485", port, int(settings.mode)});
  PortState* p = OpenPort(port);
  if (!p) return kSioBadPort;
  if (settings.mode == Rs485Mode::kOff) return kSioOk;
  // A refused request leaves the settings the driver took earlier.
  if (p->driverRs485Result == kSioOk) p->driverRs485 = settings;
  return p->driverRs485Result;
}

std::string FakeSerialLibrary::SystemReason(int port) const {
  const PortState* p = Port(port);
  return p && p->systemErrno != 0 ? std::string(std::strerror(p->systemErrno)) : std::string();
}

std::string FakeSerialLibrary::DevicePath(int port) const {
  auto it = ports_.find(port);
  return it == ports_.end() ? std::string() : it->second.path;
}

int FakeSerialLibrary::WatchReadable(int port, std::function<void()> onReadable) {
  if (!runtime_) return kSioBadParam;
  if (!OpenPort(port)) return kSioBadPort;
  Watch& w = watches_[port];
  // A port has one watcher: a second call replaces the callback and reuses the timer.
  w.callback = std::move(onReadable);
  if (!w.timer) {
    // Kept for the life of the library: a watcher may remove itself from
    // inside this timer's tick.
    w.timer = runtime_->CreateTimer();
    // Connected once, when the timer is made; connecting at each call would fire the watcher
    // several times per tick. The port number is captured, so FireWatch looks up the current
    // watch.
    QObject::connect(w.timer.get(), &Timer::Tick, [this, port] { FireWatch(port); });
  }
  // Covers bytes already waiting and a line already hung up, which no later event would announce.
  ArmWatch(port);
  return kSioOk;
}

bool FakeSerialLibrary::Watched(int port) const {
  auto it = watches_.find(port);
  return it != watches_.end() && bool(it->second.callback);
}

void FakeSerialLibrary::ArmWatch(int port) {
  auto it = watches_.find(port);
  if (it == watches_.end()) return;
  Watch& w = it->second;
  const PortState* p = Port(port);
  if (!w.callback || !p || !p->open) {
    w.timer->Stop();
    return;
  }
  // A line that has hung up stays readable (sio_read says kSioDeviceGone),
  // as a hung-up descriptor does.
  if (p->hungUp) {
    w.timer->SetInterval(1);
    w.timer->Start();
    return;
  }
  if (p->incoming.empty()) {
    w.timer->Stop();
    return;
  }
  // A byte on its way is told at its arrival; bytes that wait already are
  // told (again) a millisecond from now.
  const int32_t wait = int32_t(p->incoming.front().first - clock_.GetTickCount());
  // A front byte due at 120 seen at 100 waits 20 ms; one due at 95 gives -5 and so 1 ms. The
  // signed difference holds across a wrap: due at 3, seen at 0xFFFFFFFE, waits 5.
  w.timer->SetInterval(wait > 0 ? wait : 1);
  w.timer->Start();
}

void FakeSerialLibrary::FireWatch(int port) {
  auto it = watches_.find(port);
  if (it == watches_.end() || !it->second.callback) return;
  it->second.timer->Stop();
  const auto callback = it->second.callback;  // it may replace or remove itself
  callback();
  // Looks up port and watch afresh, since the callback may have read the bytes, closed the port or
  // set another watcher; whatever is still unread brings the next tick.
  ArmWatch(port);
}

}  // namespace kv27
