/*
 * Answers the serial library's calls for COM numbers that stand for TCP connections. sio_open
 * finds the address in ports_, connects and puts an OpenPort in open_; reads and writes then go
 * through its line, while rate and mode are only checked and kept. Readiness comes from watch_
 * through Notify, and RefireIfBuffered adds calls for bytes that have already left the socket.
 * Callbacks may close ports, so an entry is looked up again after each one.
 */
#include "serial/network/NetworkSerialLibrary.h"

#include <QTimer>

#include "serial/BaudTable.h"
#include "serial/network/TcpConnect.h"

namespace kv27 {

NetworkSerialLibrary::NetworkSerialLibrary(NetworkPorts ports) : ports_(std::move(ports)) {}

// sio_close erases the entry it is given, so the loop takes the first one afresh each time and
// ends when open_ is empty.
NetworkSerialLibrary::~NetworkSerialLibrary() {
  while (!open_.empty()) sio_close(open_.begin()->first);
  watch_.Clear();
}

void NetworkSerialLibrary::SetConnectTimeoutMs(int ms) { connectTimeoutMs_ = std::max(ms, 1); }

NetworkSerialLibrary::OpenPort* NetworkSerialLibrary::Find(int port) {
  const auto it = open_.find(port);
  return it == open_.end() ? nullptr : &it->second;
}

const NetworkSerialLibrary::OpenPort* NetworkSerialLibrary::Find(int port) const {
  const auto it = open_.find(port);
  return it == open_.end() ? nullptr : &it->second;
}

int NetworkSerialLibrary::sio_open(int port) {
  // Cleared before anything can fail, so the words kept never belong to an earlier attempt.
  systemReasons_.erase(port);
  if (Find(port)) return kSioInUse;
  const auto address = ports_.Find(port);
  if (!address) return kSioNoDevice;
  // Blocks the caller. The timeout starts before the name lookup, so a slow lookup leaves less
  // time for the connect.
  const TcpConnection c = ConnectTcp(address->host, address->port, connectTimeoutMs_);
  if (c.result != kSioOk) {
    if (!c.reason.empty()) systemReasons_[port] = c.reason;
    return c.result;
  }
  OpenPort p;
  // From here the line owns the socket and closes it when the entry goes.
  p.line = MakeNetworkLine(address->kind, c.fd);
  // Gives sio_getbaud an answer before the first sio_ioctl.
  p.baudCode = GetBaudCode(9600);
  open_.emplace(port, std::move(p));
  return kSioOk;
}

// Erasing the entry destroys the line and closes its socket. The system may give the same
// descriptor to the next socket, so a watch left behind could act on a stranger's.
int NetworkSerialLibrary::sio_close(int port) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  watch_.Remove(port);  // before the socket goes
  open_.erase(port);
  return kSioOk;
}

int NetworkSerialLibrary::sio_ioctl(int port, int baud, int mode) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  // Both values are checked before either is stored, so a refused call leaves the earlier settings
  // as they were.
  if (BaudRateOfCode(baud) <= 0 || !SioModeIsKnown(mode)) return kSioBadParam;
  p->baudCode = baud;
  p->mode = mode;
  p->formatSet = true;
  return kSioOk;
}

int NetworkSerialLibrary::sio_flowctrl(int port, int mode) {
  if (!Find(port)) return kSioBadPort;
  const int known = kSioFlowRtsCts | kSioFlowXonXoff;
  // Either flow control bit, both or none will do; any other bit is refused.
  return (mode & ~known) == 0 ? kSioOk : kSioBadParam;
}

int NetworkSerialLibrary::sio_DTR(int port, int) { return Find(port) ? kSioOk : kSioBadPort; }
int NetworkSerialLibrary::sio_RTS(int port, int) { return Find(port) ? kSioOk : kSioBadPort; }
int NetworkSerialLibrary::SetDriverRs485(int port, const Rs485Settings& settings) {
  if (!Find(port)) return kSioBadPort;
  return settings.mode == Rs485Mode::kOff ? kSioOk : kSioNotSerial;
}

std::string NetworkSerialLibrary::SystemReason(int port) const {
  const auto it = systemReasons_.find(port);
  return it == systemReasons_.end() ? std::string() : it->second;
}

int32_t NetworkSerialLibrary::sio_getbaud(int port) {
  const OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  return BaudRateOfCode(p->baudCode);
}

int NetworkSerialLibrary::sio_read(int port, uint8_t* buffer, int length) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  return p->line->Read(buffer, length);
}

int NetworkSerialLibrary::sio_write(int port, const uint8_t* buffer, int length) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  return p->line->Write(buffer, length, p->writeTimeoutMs);
}

int NetworkSerialLibrary::sio_GetWriteTimeouts(int port, uint32_t* ms) {
  const OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  if (ms) *ms = p->writeTimeoutMs;
  return kSioOk;
}

int NetworkSerialLibrary::sio_SetWriteTimeouts(int port, uint32_t ms) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  p->writeTimeoutMs = ms;
  return kSioOk;
}

// Reads ports_, not open_: a closed port has a path too, and after SetPorts a port still open
// shows the new address, not the one it is connected to.
std::string NetworkSerialLibrary::DevicePath(int port) const {
  const auto address = ports_.Find(port);
  return address ? address->Text() : std::string();
}

bool NetworkSerialLibrary::CarriesLineTime(int) const { return false; }
bool NetworkSerialLibrary::TellsRepliesApart(int port) const {
  const OpenPort* p = Find(port);
  return p && p->line->TellsRepliesApart();
}

uint64_t NetworkSerialLibrary::DroppedReplies(int port) const {
  const OpenPort* p = Find(port);
  return p ? p->line->DroppedReplies() : 0;
}

int NetworkSerialLibrary::Descriptor(int port) const {
  const OpenPort* p = Find(port);
  return p ? p->line->Descriptor() : -1;
}

int NetworkSerialLibrary::WatchReadable(int port, std::function<void()> onReadable) {
  OpenPort* p = Find(port);
  if (!p) return kSioBadPort;
  watch_.Set(port, p->line->Descriptor(), std::move(onReadable));
  // Bytes that were unpacked before the watch began raise no event on the socket, so they need a
  // call of their own.
  RefireIfBuffered(port);
  return kSioOk;
}

void NetworkSerialLibrary::Notify(int port) {
  if (!Find(port) || !watch_.Call(port)) return;
  RefireIfBuffered(port);
}

// Posts at most one call per port at a time, and only while someone watches and the line holds
// bytes. Going through the event loop instead of calling directly keeps the stack flat when a
// watcher reads only part of what is there.
void NetworkSerialLibrary::RefireIfBuffered(int port) {
  OpenPort* p = Find(port);
  if (!p || !watch_.Watching(port) || p->refirePosted || !p->line->HasBuffered()) return;
  p->refirePosted = true;
  QTimer::singleShot(0, &context_, [this, port] {
    // The port may have been closed since the call was posted, which is why the number is captured
    // and not the pointer.
    OpenPort* q = Find(port);
    if (!q) return;
    // Must come before Notify, whose own RefireIfBuffered would otherwise find the flag set and
    // post nothing.
    q->refirePosted = false;
    Notify(port);
  });
}

}  // namespace kv27
