#include "serial/win/WinSerialLibrary.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWinEventNotifier>
#include <algorithm>
#include <utility>
#include <vector>

#include "serial/ComPortMap.h"
#include "serial/win/WinErrors.h"
#include "serial/win/WinPortName.h"
#include "serial/win/WinPortRegistry.h"

namespace kv27 {

// The portable tables speak Win32's numbers; these are they.
static_assert(kWinNoParity == NOPARITY && kWinOddParity == ODDPARITY &&
              kWinEvenParity == EVENPARITY);
static_assert(kWinOneStopBit == ONESTOPBIT && kWinOne5StopBits == ONE5STOPBITS &&
              kWinTwoStopBits == TWOSTOPBITS);
static_assert(kWinDtrDisable == DTR_CONTROL_DISABLE && kWinDtrEnable == DTR_CONTROL_ENABLE);
static_assert(kWinRtsDisable == RTS_CONTROL_DISABLE && kWinRtsEnable == RTS_CONTROL_ENABLE &&
              kWinRtsHandshake == RTS_CONTROL_HANDSHAKE && kWinRtsToggle == RTS_CONTROL_TOGGLE);
static_assert(
    kWinErrorInvalidFunction == ERROR_INVALID_FUNCTION &&
    kWinErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
    kWinErrorPathNotFound == ERROR_PATH_NOT_FOUND && kWinErrorAccessDenied == ERROR_ACCESS_DENIED &&
    kWinErrorInvalidHandle == ERROR_INVALID_HANDLE && kWinErrorBadUnit == ERROR_BAD_UNIT &&
    kWinErrorNotReady == ERROR_NOT_READY && kWinErrorBadCommand == ERROR_BAD_COMMAND &&
    kWinErrorGenFailure == ERROR_GEN_FAILURE &&
    kWinErrorSharingViolation == ERROR_SHARING_VIOLATION &&
    kWinErrorNotSupported == ERROR_NOT_SUPPORTED && kWinErrorDevNotExist == ERROR_DEV_NOT_EXIST &&
    kWinErrorInvalidParameter == ERROR_INVALID_PARAMETER &&
    kWinErrorBrokenPipe == ERROR_BROKEN_PIPE && kWinErrorInvalidName == ERROR_INVALID_NAME &&
    kWinErrorBusy == ERROR_BUSY && kWinErrorAlreadyExists == ERROR_ALREADY_EXISTS &&
    kWinErrorOperationAborted == ERROR_OPERATION_ABORTED &&
    kWinErrorDeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED &&
    kWinErrorDeviceRemoved == ERROR_DEVICE_REMOVED);

namespace {

// Received bytes the library keeps at most; beyond them the next read is
// not started, and what comes waits in the driver.
constexpr size_t kReceiveLimit = 64 * 1024;
// How long a read of bytes the driver says it holds may take before it is
// given up (it does not wait for the line; this only bounds a driver that
// counted wrong).
constexpr DWORD kHeldReadWaitMs = 100;

CommState StateOf(const DCB& d) {
  CommState s;
  s.baudRate = d.BaudRate;
  s.byteSize = d.ByteSize;
  s.parity = d.Parity;
  s.stopBits = d.StopBits;
  s.binary = d.fBinary;
  s.parityCheck = d.fParity;
  s.outxCtsFlow = d.fOutxCtsFlow;
  s.outxDsrFlow = d.fOutxDsrFlow;
  s.dtrControl = uint8_t(d.fDtrControl);
  s.dsrSensitivity = d.fDsrSensitivity;
  s.txContinueOnXoff = d.fTXContinueOnXoff;
  s.outX = d.fOutX;
  s.inX = d.fInX;
  s.errorChar = d.fErrorChar;
  s.discardNull = d.fNull;
  s.rtsControl = uint8_t(d.fRtsControl);
  s.abortOnError = d.fAbortOnError;
  s.xonChar = d.XonChar;
  s.xoffChar = d.XoffChar;
  return s;
}

// `driver` (the DCB as read, with the fields this library leaves alone)
// with the fields of `s`.
DCB DcbOf(const CommState& s, DCB driver) {
  driver.DCBlength = sizeof(DCB);
  driver.BaudRate = s.baudRate;
  driver.ByteSize = s.byteSize;
  driver.Parity = s.parity;
  driver.StopBits = s.stopBits;
  driver.fBinary = s.binary;
  driver.fParity = s.parityCheck;
  driver.fOutxCtsFlow = s.outxCtsFlow;
  driver.fOutxDsrFlow = s.outxDsrFlow;
  driver.fDtrControl = s.dtrControl;
  driver.fDsrSensitivity = s.dsrSensitivity;
  driver.fTXContinueOnXoff = s.txContinueOnXoff;
  driver.fOutX = s.outX;
  driver.fInX = s.inX;
  driver.fErrorChar = s.errorChar;
  driver.fNull = s.discardNull;
  driver.fRtsControl = s.rtsControl;
  driver.fAbortOnError = s.abortOnError;
  driver.XonChar = s.xonChar;
  driver.XoffChar = s.xoffChar;
  return driver;
}

COMMTIMEOUTS TimeoutsOf(const CommTimeouts& t) {
  return COMMTIMEOUTS{t.readInterval, t.readTotalMultiplier, t.readTotalConstant,
                      t.writeTotalMultiplier, t.writeTotalConstant};
}

bool ReadState(HANDLE h, DCB& d) {
  d = DCB{};
  d.DCBlength = sizeof d;
  return GetCommState(h, &d) != 0;
}

}  // namespace

struct WinSerialLibrary::OpenPort {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE hold = nullptr;  // the named object of serial/win/WinPortName.h
  DCB savedDcb{};
  COMMTIMEOUTS savedTimeouts{};
  DCB driverDcb{};  // the last DCB set: the fields this library leaves alone
  CommState applied;
  uint32_t writeTimeoutMs = 1000;
  uint32_t timeoutsSetMs = 0;  // the write time-out the driver has now
  bool rtsLevel = true;

  OVERLAPPED readOv{};  // the receiving one-byte read
  uint8_t readByte = 0;
  bool reading = false;
  OVERLAPPED heldOv{};  // reads of the bytes the driver holds
  OVERLAPPED writeOv{};
  std::vector<uint8_t> received;
  int lineError = kSioOk;   // kSioDeviceGone once the line is down, for good
  int readError = kSioOk;   // another failure of receiving, told once
  DWORD lineErrorCode = 0;  // the Win32 errors behind them
  DWORD readErrorCode = 0;

  std::unique_ptr<QWinEventNotifier> notifier;  // enabled while a watcher is set
  std::function<void()> watcher;
  bool dispatchQueued = false;
};

bool WinSerialLibrary::Waiting(const OpenPort& p) {
  return !p.received.empty() || p.lineError != kSioOk || p.readError != kSioOk;
}

WinSerialLibrary::WinSerialLibrary() = default;

WinSerialLibrary::~WinSerialLibrary() {
  while (!ports_.empty()) sio_close(ports_.begin()->first);
}

WinSerialLibrary::OpenPort* WinSerialLibrary::Find(int port) {
  const auto it = ports_.find(port);
  return it == ports_.end() ? nullptr : it->second.get();
}

int WinSerialLibrary::SystemFailure(int port, unsigned long error, int result) {
  systemErrors_[port] = error;
  return result;
}

std::string WinSerialLibrary::SystemReason(int port) const {
  const auto it = systemErrors_.find(port);
  if (it == systemErrors_.end()) return {};
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, it->second, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text) message = QString::fromWCharArray(text, qsizetype(length)).toStdString();
  if (text) LocalFree(text);
  return SystemMessageLine(std::move(message), it->second);
}

int WinSerialLibrary::sio_open(int port) {
  systemErrors_.erase(port);
  if (Find(port)) return kSioInUse;
  if (port < 1 || port > kLastComPort) return kSioNoDevice;
  auto p = std::make_unique<OpenPort>();
  // The name first: a second program of the tool must not even open the
  // device, where the system would let it, and change the line under the
  // first one.
  p->hold = CreateMutexW(nullptr, FALSE, PortHoldName(port).c_str());
  if (!p->hold) {
    const DWORD error = GetLastError();
    return SystemFailure(port, error, error == ERROR_ACCESS_DENIED ? kSioInUse : kSioSystemError);
  }
  // Another of the tool's programs holds it: the library's own finding.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(p->hold);
    return kSioInUse;
  }
  const auto fail = [&p](int result) {
    if (p->handle != INVALID_HANDLE_VALUE) CloseHandle(p->handle);
    for (OVERLAPPED* ov : {&p->readOv, &p->heldOv, &p->writeOv}) {
      if (ov->hEvent) CloseHandle(ov->hEvent);
    }
    CloseHandle(p->hold);
    return result;
  };
  p->handle = CreateFileW(ComDevicePath(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (p->handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return fail(SystemFailure(port, error, SioOfOpenError(error)));
  }
  // A device that takes no comm requests is no serial port: that is the
  // answer, not a failure of the system.
  const auto stateFailure = [&] {
    const DWORD error = GetLastError();
    const int result = SioOfStateError(error);
    return fail(result == kSioNotSerial ? result : SystemFailure(port, error, result));
  };
  if (!ReadState(p->handle, p->savedDcb)) return stateFailure();
  if (!GetCommTimeouts(p->handle, &p->savedTimeouts)) return stateFailure();
  // Manual-reset events, as overlapped I/O wants them; ReadFile and
  // WriteFile reset them when they start.
  for (OVERLAPPED* ov : {&p->readOv, &p->heldOv, &p->writeOv}) {
    ov->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ov->hEvent) return fail(SystemFailure(port, GetLastError(), kSioSystemError));
  }
  p->driverDcb = p->savedDcb;
  p->applied = StateOf(p->savedDcb);
  const int raw = Apply(port, *p, RawCommState(p->applied));
  if (raw != kSioOk) {
    (void)SetCommState(p->handle, &p->savedDcb);
    return fail(raw);
  }
  const COMMTIMEOUTS timeouts = TimeoutsOf(PortTimeouts(p->writeTimeoutMs));
  if (!SetCommTimeouts(p->handle, const_cast<COMMTIMEOUTS*>(&timeouts))) {
    const DWORD error = GetLastError();
    (void)SetCommState(p->handle, &p->savedDcb);
    return fail(SettingFailure(port, error));
  }
  p->timeoutsSetMs = p->writeTimeoutMs;
  // Bytes left from before the open are dropped; a driver that cannot
  // purge is still usable, so the open does not fail for it.
  (void)PurgeComm(p->handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  DWORD errors = 0;
  (void)ClearCommError(p->handle, &errors, nullptr);
  OpenPort& opened = *p;
  ports_[port] = std::move(p);
  StartRead(opened);
  return kSioOk;
}

int WinSerialLibrary::sio_close(int port) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  Unwatch(*p);
  // Every request of this handle ends before its buffers go.
  (void)CancelIoEx(p->handle, nullptr);
  DWORD n = 0;
  if (p->reading) (void)GetOverlappedResult(p->handle, &p->readOv, &n, TRUE);
  // The port is released whatever these report: a device that has gone
  // cannot take its old settings back, and the caller has nothing to retry.
  (void)SetCommState(p->handle, &p->savedDcb);
  (void)SetCommTimeouts(p->handle, &p->savedTimeouts);
  CloseHandle(p->handle);
  for (OVERLAPPED* ov : {&p->readOv, &p->heldOv, &p->writeOv}) CloseHandle(ov->hEvent);
  CloseHandle(p->hold);
  ports_.erase(port);
  return kSioOk;
}

int WinSerialLibrary::SettingFailure(int port, unsigned long error) {
  const int result = SioOfSettingError(error);
  // Settings the driver refuses are the answer, as a rate this library
  // lacks would be.
  return result == kSioBadParam ? result : SystemFailure(port, error, result);
}

int WinSerialLibrary::Apply(int port, OpenPort& p, const CommState& state) {
  DCB asked = DcbOf(state, p.driverDcb);
  if (!SetCommState(p.handle, &asked)) {
    const DWORD error = GetLastError();
    // A refused setting may leave part of it behind.
    DCB previous = DcbOf(p.applied, p.driverDcb);
    (void)SetCommState(p.handle, &previous);
    return SettingFailure(port, error);
  }
  DCB held{};
  if (!ReadState(p.handle, held)) {
    const DWORD error = GetLastError();
    return SystemFailure(port, error, SioOfIoError(error));
  }
  if (!CommStateHolds(state, StateOf(held))) {
    DCB previous = DcbOf(p.applied, p.driverDcb);
    (void)SetCommState(p.handle, &previous);
    return kSioBadParam;
  }
  p.driverDcb = asked;
  p.applied = state;
  return kSioOk;
}

int WinSerialLibrary::sio_ioctl(int port, int baud, int mode) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  const auto state = WithLine(p->applied, baud, mode);
  if (!state) return kSioBadParam;
  return Apply(port, *p, *state);
}

int WinSerialLibrary::sio_flowctrl(int port, int mode) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  const auto state = WithFlow(p->applied, mode, p->rtsLevel);
  if (!state) return kSioBadParam;
  return Apply(port, *p, *state);
}

int WinSerialLibrary::ModemLine(int port, bool dtr, int level) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  const DWORD function = dtr ? (level ? SETDTR : CLRDTR) : (level ? SETRTS : CLRRTS);
  if (!EscapeCommFunction(p->handle, function)) {
    const DWORD error = GetLastError();
    if (!LacksModemLines(error)) return SystemFailure(port, error, SioOfIoError(error));
  }
  // The DCB says the level too, or the next SetCommState would change it.
  if (dtr) {
    p->applied.dtrControl = level ? kWinDtrEnable : kWinDtrDisable;
  } else {
    p->rtsLevel = level != 0;
    if (p->applied.rtsControl != kWinRtsHandshake && p->applied.rtsControl != kWinRtsToggle) {
      p->applied.rtsControl = level ? kWinRtsEnable : kWinRtsDisable;
    }
  }
  p->driverDcb = DcbOf(p->applied, p->driverDcb);
  return kSioOk;
}

std::optional<CommState> WinSerialLibrary::DriverState(int port) const {
  const auto it = ports_.find(port);
  if (it == ports_.end()) return std::nullopt;
  DCB held{};
  if (!ReadState(it->second->handle, held)) return std::nullopt;
  return StateOf(held);
}

int WinSerialLibrary::DrainOutput(int port) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  const ULONGLONG until = GetTickCount64() + p->writeTimeoutMs;
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(p->handle, &errors, &status)) {
      const DWORD error = GetLastError();
      return SystemFailure(port, error, SioOfIoError(error));
    }
    if (status.cbOutQue == 0 || GetTickCount64() >= until) return kSioOk;
    Sleep(1);
  }
}

int WinSerialLibrary::SetDriverRs485(int port, const Rs485Settings& settings) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  if (settings.mode == Rs485Mode::kOff) return kSioOk;
  const auto toggle = WithRtsToggle(p->applied, settings);
  if (!toggle) {
    // The master drives RTS from now on: the driver's toggle, asked for
    // before, goes.
    if (p->applied.rtsControl == kWinRtsToggle) {
      CommState own = p->applied;
      own.rtsControl = p->rtsLevel ? kWinRtsEnable : kWinRtsDisable;
      (void)Apply(port, *p, own);
    }
    return kSioBadParam;
  }
  const int result = Apply(port, *p, *toggle);
  if (result != kSioOk) return result;
  // A driver that takes the toggle and reads back another RTS control does
  // not toggle: the master does then.
  DCB held{};
  if (ReadState(p->handle, held) && held.fRtsControl == RTS_CONTROL_TOGGLE) return kSioOk;
  CommState back = *toggle;
  back.rtsControl = p->rtsLevel ? kWinRtsEnable : kWinRtsDisable;
  (void)Apply(port, *p, back);
  return kSioBadParam;
}

int WinSerialLibrary::sio_DTR(int port, int level) { return ModemLine(port, true, level); }
int WinSerialLibrary::sio_RTS(int port, int level) { return ModemLine(port, false, level); }

int32_t WinSerialLibrary::sio_getbaud(int port) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  DCB d{};
  if (!ReadState(p->handle, d)) return SioOfIoError(GetLastError());
  if (d.BaudRate == 0) return kSioSystemError;
  return int32_t(d.BaudRate);
}

void WinSerialLibrary::StartRead(OpenPort& p) {
  if (p.reading || p.lineError != kSioOk || p.received.size() >= kReceiveLimit) return;
  // Done or pending, it ends in the event; Collect looks at it.
  if (ReadFile(p.handle, &p.readByte, 1, nullptr, &p.readOv) ||
      GetLastError() == ERROR_IO_PENDING) {
    p.reading = true;
    return;
  }
  Fail(p, GetLastError());
}

void WinSerialLibrary::Fail(OpenPort& p, unsigned long error) {
  const int result = SioOfIoError(error);
  // A line that has gone stays gone; any other failure is told once, and
  // receiving starts again at the next read.
  if (result == kSioDeviceGone) {
    p.lineError = result;
    p.lineErrorCode = error;
  } else {
    p.readError = result;
    p.readErrorCode = error;
  }
}

void WinSerialLibrary::Collect(OpenPort& p) {
  if (!p.reading) {
    StartRead(p);
    if (!p.reading) return;
  }
  DWORD n = 0;
  if (!GetOverlappedResult(p.handle, &p.readOv, &n, FALSE)) {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_INCOMPLETE) return;  // no byte yet
    p.reading = false;
    // Aborted by a purge (another program's, or a driver's on a line
    // error): the line is still there.
    if (error == ERROR_OPERATION_ABORTED) {
      DWORD errors = 0;
      (void)ClearCommError(p.handle, &errors, nullptr);
      StartRead(p);
      return;
    }
    Fail(p, error);
    return;
  }
  p.reading = false;
  if (n == 1) p.received.push_back(p.readByte);
  // The bytes that came with it or after it are in the driver: reading
  // them does not wait for the line.
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(p.handle, &errors, &status)) {
    Fail(p, GetLastError());
    return;
  }
  const size_t room = kReceiveLimit > p.received.size() ? kReceiveLimit - p.received.size() : 0;
  const DWORD held = DWORD(std::min<size_t>(status.cbInQue, room));
  if (held > 0) {
    const size_t at = p.received.size();
    p.received.resize(at + held);
    DWORD got = 0;
    bool done = ReadFile(p.handle, p.received.data() + at, held, nullptr, &p.heldOv) != 0;
    if (!done && GetLastError() != ERROR_IO_PENDING) {
      p.received.resize(at);
      Fail(p, GetLastError());
      return;
    }
    if (!done && WaitForSingleObject(p.heldOv.hEvent, kHeldReadWaitMs) != WAIT_OBJECT_0) {
      (void)CancelIoEx(p.handle, &p.heldOv);
    }
    if (!GetOverlappedResult(p.handle, &p.heldOv, &got, TRUE)) {
      const DWORD error = GetLastError();
      if (error != ERROR_OPERATION_ABORTED) {
        p.received.resize(at);
        Fail(p, error);
        return;
      }
    }
    p.received.resize(at + got);
  }
  StartRead(p);
}

int WinSerialLibrary::sio_read(int port, uint8_t* buffer, int length) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  if (length <= 0) return 0;
  Collect(*p);
  const size_t n = std::min(p->received.size(), size_t(length));
  if (n == 0) {
    if (p->lineError != kSioOk) return SystemFailure(port, p->lineErrorCode, p->lineError);
    if (p->readError != kSioOk) {
      return SystemFailure(port, p->readErrorCode, std::exchange(p->readError, kSioOk));
    }
    return 0;
  }
  std::copy_n(p->received.begin(), n, buffer);
  p->received.erase(p->received.begin(), p->received.begin() + std::ptrdiff_t(n));
  StartRead(*p);  // not started while the library's store was full
  return int(n);
}

int WinSerialLibrary::sio_write(int port, const uint8_t* buffer, int length) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  if (length <= 0) return 0;
  if (p->lineError != kSioOk) return SystemFailure(port, p->lineErrorCode, p->lineError);
  if (p->timeoutsSetMs != p->writeTimeoutMs) {
    const COMMTIMEOUTS timeouts = TimeoutsOf(PortTimeouts(p->writeTimeoutMs));
    if (SetCommTimeouts(p->handle, const_cast<COMMTIMEOUTS*>(&timeouts))) {
      p->timeoutsSetMs = p->writeTimeoutMs;
    }
  }
  DWORD sent = 0;
  if (!WriteFile(p->handle, buffer, DWORD(length), nullptr, &p->writeOv)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return SystemFailure(port, error, SioOfIoError(error));
    // The driver's own time-out may be longer than asked, or missing: the
    // wait here is the bound.
    if (WaitForSingleObject(p->writeOv.hEvent, p->writeTimeoutMs) != WAIT_OBJECT_0) {
      (void)CancelIoEx(p->handle, &p->writeOv);
    }
  }
  if (!GetOverlappedResult(p->handle, &p->writeOv, &sent, TRUE)) {
    const DWORD error = GetLastError();
    // Cancelled or timed out: what left before that counts.
    if (error != ERROR_OPERATION_ABORTED && error != ERROR_SEM_TIMEOUT && error != ERROR_TIMEOUT &&
        sent == 0) {
      return SystemFailure(port, error, SioOfIoError(error));
    }
  }
  return int(sent);
}

int WinSerialLibrary::sio_GetWriteTimeouts(int port, uint32_t* ms) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  if (ms) *ms = p->writeTimeoutMs;
  return kSioOk;
}

int WinSerialLibrary::sio_SetWriteTimeouts(int port, uint32_t ms) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  // The driver is told at the next write: a caller that changes the time-out
  // around each write costs no request of its own.
  p->writeTimeoutMs = ms;
  return kSioOk;
}

std::string WinSerialLibrary::DevicePath(int port) const {
  const auto ports = SystemComPorts();
  const auto it = ports.find(port);
  if (it == ports.end()) return {};
  return PortDescription(it->second.friendlyName, it->second.deviceName);
}

int WinSerialLibrary::WatchReadable(int port, std::function<void()> onReadable) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  p->watcher = std::move(onReadable);
  if (!p->notifier) {
    p->notifier = std::make_unique<QWinEventNotifier>(p->readOv.hEvent);
    QObject::connect(p->notifier.get(), &QWinEventNotifier::activated, p->notifier.get(),
                     [this, port] { Dispatch(port); });
  }
  p->notifier->setEnabled(bool(p->watcher));
  // Bytes that came before the watcher have already signalled the event,
  // or were taken by a read that did not look at the watcher.
  if (p->watcher && Waiting(*p)) {
    if (!p->dispatchQueued) {
      p->dispatchQueued = true;
      QTimer::singleShot(0, p->notifier.get(), [this, port] { Dispatch(port); });
    }
  }
  return kSioOk;
}

void WinSerialLibrary::Dispatch(int port) {
  OpenPort* p = Find(port);
  if (!p) return;
  p->dispatchQueued = false;
  if (!p->watcher) return;
  Collect(*p);
  if (!Waiting(*p)) return;
  // A copy: the watcher may replace or remove itself, or close the port.
  const auto watcher = p->watcher;
  watcher();
  // Level-triggered: while bytes wait (or the line is down) and a watcher
  // is set, it is called again from the event loop. The event alone would
  // not say so: it is reset once the next read has started.
  p = Find(port);
  if (!p || !p->watcher || p->dispatchQueued) return;
  if (Waiting(*p)) {
    p->dispatchQueued = true;
    QTimer::singleShot(0, p->notifier.get(), [this, port] { Dispatch(port); });
  }
}

void WinSerialLibrary::Unwatch(OpenPort& p) {
  p.watcher = nullptr;
  if (!p.notifier) return;
  // The port may be closed from inside the notifier's own signal; the
  // notifier goes once that has returned, and a queued call dies with it.
  QWinEventNotifier* n = p.notifier.release();
  n->setEnabled(false);
  n->deleteLater();
}

}  // namespace kv27
