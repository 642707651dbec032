#include "serial/posix/PosixSerialLibrary.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/BaudTable.h"
#include "serial/SteadyClock.h"
#include "serial/posix/CustomSpeed.h"
#include "serial/posix/DeviceHolders.h"
#include "serial/posix/TermiosSpeed.h"

namespace kv27 {

namespace {

int SioFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return kSioNoDevice;
    case EBUSY:
    case EWOULDBLOCK: return kSioInUse;
    case EACCES:
    case EPERM: return kSioNoPermission;
    case ENOTTY: return kSioNotSerial;
    case EIO: return kSioDeviceGone;
    default: return kSioSystemError;
  }
}

// A pty's terminal side: Unix98 slaves (majors 136 to 143) and the old BSD
// ones (major 3).
bool IsPseudoTerminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return (m >= 136 && m <= 143) || m == 3;
}

}  // namespace

std::optional<speed_t> PosixSerialLibrary::SpeedOfCode(int code) {
  const int32_t rate = BaudRateOfCode(code);
  if (rate < 0) return std::nullopt;
  return TermiosSpeedOf(rate);
}

bool PosixSerialLibrary::CodeIsKnown(int code) { return BaudRateOfCode(code) > 0; }

bool PosixSerialLibrary::DeviceHolds(const termios& asked, const termios& held,
                                     bool pseudoTerminal) {
  tcflag_t cflags = CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | CREAD | CLOCAL;
  if (pseudoTerminal) cflags &= ~tcflag_t(CSIZE | PARENB);
  constexpr tcflag_t iflags = IXON | IXOFF | IXANY;
  return (asked.c_cflag & cflags) == (held.c_cflag & cflags) &&
         (asked.c_iflag & iflags) == (held.c_iflag & iflags) &&
         cfgetospeed(&asked) == cfgetospeed(&held);
}

PosixSerialLibrary::PosixSerialLibrary(ComPortMap map, UucpLocks locks)
    : map_(std::move(map)), locks_(std::move(locks)) {}

PosixSerialLibrary::~PosixSerialLibrary() {
  watch_.Clear();
  while (!ports_.empty()) sio_close(ports_.begin()->first);
}

PosixSerialLibrary::OpenPort* PosixSerialLibrary::Find(int port) {
  auto it = ports_.find(port);
  return it == ports_.end() ? nullptr : &it->second;
}

const PosixSerialLibrary::OpenPort* PosixSerialLibrary::Find(int port) const {
  auto it = ports_.find(port);
  return it == ports_.end() ? nullptr : &it->second;
}

int PosixSerialLibrary::SystemFailure(int port, int err, int result) {
  systemErrors_[port] = err;
  return result;
}

int PosixSerialLibrary::SystemFailure(int port, int err) {
  return SystemFailure(port, err, SioFromErrno(err));
}

std::string PosixSerialLibrary::SystemReason(int port) const {
  const auto it = systemErrors_.find(port);
  return it == systemErrors_.end() ? std::string() : std::string(std::strerror(it->second));
}

int PosixSerialLibrary::sio_open(int port) {
  systemErrors_.erase(port);
  if (Find(port)) return kSioInUse;
  const auto path = map_.OpenPath(port);
  if (!path) return kSioNoDevice;
  // Root opens a port that another program holds with TIOCEXCL; the flag
  // is read below instead.
  const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return SystemFailure(port, errno);

  OpenPort p;
  p.fd = fd;
  const auto fail = [fd](int result) {
    ::close(fd);
    return result;
  };
  // The flock keeps out other programs that take one, even when they run as
  // root, which TIOCEXCL alone does not.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    // Another holder's lock is the library's own finding, not a failure.
    return fail(err == EWOULDBLOCK ? kSioInUse : SystemFailure(port, err));
  }
  if (::tcgetattr(fd, &p.saved) != 0) {
    const int err = errno;
    return fail(err == ENOTTY || err == EINVAL ? kSioNotSerial : SystemFailure(port, err));
  }
  p.applied = p.saved;
  p.pseudoTerminal = IsPseudoTerminal(fd);
  // Only a flag seen clear can be set here and cleared again at close;
  // without TIOCGEXCL (Linux before 3.8) the flag is left alone.
  int exclusive = 0;
  const bool flagKnown = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
  if (flagKnown && exclusive) {
    // A program killed while it held the line (SIGKILL runs no code) leaves
    // its flag on a terminal that lives on (a pseudo-terminal whose other
    // side is still open), and its lock file naming a process that has
    // ended. The flag is taken for that program's, left behind, and cleared
    // only when no process has the terminal open but this one: device
    // numbers are reused, and a lock file may have been left by another
    // program long ago, while the flag is a live program's that keeps no
    // lock file.
    const bool leftBehind =
        locks_.LeftByEndedProcess(*path) && HoldersBesides(fd) == DeviceHolders::kNone;
    if (!leftBehind || ::ioctl(fd, TIOCNXCL) != 0) return fail(kSioInUse);
  }
  if (!locks_.Take(*path, p.lockPath)) return fail(kSioInUse);
  p.exclusiveSetHere = flagKnown && ::ioctl(fd, TIOCEXCL) == 0;

  termios raw = p.saved;
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  const int applied = Apply(port, p, raw, 0);
  if (applied != kSioOk) {
    Release(p);
    return applied;
  }
  // Bytes left from before the open are dropped where the terminal can; one
  // that cannot flush is still usable, so the open does not fail for it.
  (void)::tcflush(fd, TCIOFLUSH);
  ports_[port] = p;
  return kSioOk;
}

int PosixSerialLibrary::Apply(int port, OpenPort& p, const termios& t, unsigned customRate) {
  // tcsetattr applies what the driver takes and succeeds when any of it
  // took; a second call with settings a pty trimmed fails with EINVAL
  // although nothing is wrong. What the device holds afterwards decides.
  const int set = ::tcsetattr(p.fd, TCSANOW, &t);
  const int setErr = errno;
  termios held{};
  if (::tcgetattr(p.fd, &held) != 0) return SystemFailure(port, errno);
  if (!DeviceHolds(t, held, p.pseudoTerminal)) {
    if (set != 0 && setErr != EINVAL) return SystemFailure(port, setErr);
    // The driver does not run this format: back to what it had. The answer
    // is kSioBadParam either way; a driver that will not go back shows at
    // the next read or write.
    (void)::tcsetattr(p.fd, TCSANOW, &p.applied);
    if (p.customRate != 0) (void)SetCustomSpeed(p.fd, p.customRate);
    return kSioBadParam;
  }
  // tcsetattr knows only the speed constants; a custom rate is set again
  // after every change of the other settings.
  if (customRate != 0 && SetCustomSpeed(p.fd, customRate) != 0) {
    return SystemFailure(port, errno);
  }
  p.applied = t;
  p.customRate = customRate;
  return kSioOk;
}

void PosixSerialLibrary::Release(const OpenPort& p) {
  // The port is released whatever these report: a line that has gone
  // cannot take its old settings back, and the caller has nothing to retry.
  if (p.exclusiveSetHere) (void)::ioctl(p.fd, TIOCNXCL);
  if (p.savedRs485) {
    serial_rs485 saved = *p.savedRs485;
    (void)::ioctl(p.fd, TIOCSRS485, &saved);
  }
  (void)::tcsetattr(p.fd, TCSANOW, &p.saved);
  ::close(p.fd);
  UucpLocks::Release(p.lockPath);
}

int PosixSerialLibrary::sio_close(int port) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  watch_.Remove(port);  // before its descriptor goes
  Release(*p);
  ports_.erase(port);
  return kSioOk;
}

int PosixSerialLibrary::sio_ioctl(int port, int baud, int mode) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  if (!CodeIsKnown(baud) || !kv27::SioModeIsKnown(mode)) return kSioBadParam;
  const auto speed = SpeedOfCode(baud);

  termios t = p->applied;
  tcflag_t size = CS8;
  switch (mode & kSioDataMask) {
    case kSioData5: size = CS5; break;
    case kSioData6: size = CS6; break;
    case kSioData7: size = CS7; break;
    default: size = CS8; break;
  }
  t.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD);
  t.c_cflag |= size;
  if ((mode & kSioStopMask) == kSioStop2) t.c_cflag |= CSTOPB;
  switch (mode & kSioParityMask) {
    case kSioParityNone: break;
    case kSioParityOdd: t.c_cflag |= PARENB | PARODD; break;
    case kSioParityEven: t.c_cflag |= PARENB; break;
    default: return kSioBadParam;
  }
  // Without a constant the termios speed stays as it was; the custom rate
  // then overrides it.
  if (speed) {
    cfsetispeed(&t, *speed);
    cfsetospeed(&t, *speed);
  }
  return Apply(port, *p, t, speed ? 0 : unsigned(BaudRateOfCode(baud)));
}

int PosixSerialLibrary::sio_flowctrl(int port, int mode) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  if (!SioFlowModeIsKnown(mode)) return kSioBadParam;
  termios t = p->applied;
  t.c_cflag &= ~tcflag_t(CRTSCTS);
  t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
  if (mode & kSioFlowRtsCts) t.c_cflag |= CRTSCTS;
  if (mode & kSioFlowXonXoff) t.c_iflag |= IXON | IXOFF;
  return Apply(port, *p, t, p->customRate);
}

int PosixSerialLibrary::ModemLine(int port, int line, int level) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  int bits = line;
  if (::ioctl(p->fd, level ? TIOCMBIS : TIOCMBIC, &bits) == 0) return kSioOk;
  // A pseudo-terminal has no modem lines; it is used like a port that has.
  if (errno == ENOTTY || errno == EINVAL) return kSioOk;
  return SystemFailure(port, errno);
}

int PosixSerialLibrary::sio_DTR(int port, int level) { return ModemLine(port, TIOCM_DTR, level); }
int PosixSerialLibrary::sio_RTS(int port, int level) { return ModemLine(port, TIOCM_RTS, level); }

int32_t PosixSerialLibrary::sio_getbaud(int port) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  const long rate = GetLineSpeed(p->fd);
  if (rate <= 0) return rate < 0 ? SioFromErrno(errno) : kSioSystemError;
  return int32_t(rate);
}

int PosixSerialLibrary::sio_read(int port, uint8_t* buffer, int length) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  if (length <= 0) return 0;
  const ssize_t n = ::read(p->fd, buffer, size_t(length));
  if (n > 0) return int(n);
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return 0;
    const int err = errno;
    return SystemFailure(port, err,
                         err == EIO || err == ENXIO ? kSioDeviceGone : SioFromErrno(err));
  }
  // With VMIN = VTIME = 0 a read of nothing returns 0 both when the line is
  // quiet and when its other side has gone; poll tells the two apart.
  pollfd pfd{p->fd, POLLIN, 0};
  if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    return kSioDeviceGone;
  }
  return 0;
}

int PosixSerialLibrary::sio_write(int port, const uint8_t* buffer, int length) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  int written = 0;
  const int64_t deadline = SteadyMs() + p->writeTimeoutMs;
  while (written < length) {
    const ssize_t n = ::write(p->fd, buffer + written, size_t(length - written));
    if (n > 0) {
      written += int(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      const int err = errno;
      if (written > 0) return written;
      return SystemFailure(port, err, err == EIO ? kSioDeviceGone : SioFromErrno(err));
    }
    const int64_t left = deadline - SteadyMs();
    if (left <= 0) break;
    pollfd pfd{p->fd, POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, int(left));
    if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      return written > 0 ? written : kSioDeviceGone;
    }
  }
  return written;
}

int PosixSerialLibrary::sio_GetWriteTimeouts(int port, uint32_t* ms) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  if (ms) *ms = p->writeTimeoutMs;
  return kSioOk;
}

int PosixSerialLibrary::sio_SetWriteTimeouts(int port, uint32_t ms) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  p->writeTimeoutMs = ms;
  return kSioOk;
}

std::string PosixSerialLibrary::DevicePath(int port) const { return map_.Describe(port); }

int PosixSerialLibrary::DrainOutput(int port) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  while (::tcdrain(p->fd) != 0) {
    if (errno != EINTR) return SystemFailure(port, errno);
  }
  return kSioOk;
}

int PosixSerialLibrary::SetDriverRs485(int port, const Rs485Settings& settings) {
  systemErrors_.erase(port);
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  if (settings.mode == Rs485Mode::kOff) return kSioOk;
  if (settings.mode != Rs485Mode::kKernel) return kSioBadParam;
  serial_rs485 before{};
  if (::ioctl(p->fd, TIOCGRS485, &before) != 0) {
    return SystemFailure(port, errno, kSioBadParam);
  }
  serial_rs485 asked{};
  asked.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  asked.delay_rts_before_send = uint32_t(settings.delayBeforeMs);
  asked.delay_rts_after_send = uint32_t(settings.delayAfterMs);
  if (::ioctl(p->fd, TIOCSRS485, &asked) != 0) {
    return SystemFailure(port, errno, kSioBadParam);
  }
  if (!p->savedRs485) p->savedRs485 = before;
  serial_rs485 held{};
  if (::ioctl(p->fd, TIOCGRS485, &held) != 0 || !(held.flags & SER_RS485_ENABLED)) {
    // A driver that says yes and keeps nothing is refused as one that says no.
    (void)::ioctl(p->fd, TIOCSRS485, &before);
    return kSioBadParam;
  }
  return kSioOk;
}

std::optional<termios> PosixSerialLibrary::AppliedTermios(int port) const {
  const OpenPort* p = Find(port);
  if (!p) return std::nullopt;
  return p->applied;
}

int PosixSerialLibrary::Descriptor(int port) const {
  const OpenPort* p = Find(port);
  return p ? p->fd : -1;
}

int PosixSerialLibrary::WatchReadable(int port, std::function<void()> onReadable) {
  const OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  watch_.Set(port, p->fd, std::move(onReadable));
  return kSioOk;
}

}  // namespace kv27
