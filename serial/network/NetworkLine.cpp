/*
 * Moves bytes between a connected socket and the code above it, wrapping them as Modbus TCP where
 * the port asks for that. ModbusTcpLine::Write sends an RTU frame as an MBAP one and notes its
 * transaction identifier. Read empties the socket into in_, has Unpack turn the whole frames there
 * into RTU bytes in out_, and hands those on. One request is awaited at a time, so a new write
 * gives up on the reply to the one before.
 */
#include "serial/network/NetworkLine.h"

#include <algorithm>

#include "codec/MbapFrame.h"
#include "serial/SerialLibrary.h"
#include "serial/SteadyClock.h"
#include "serial/network/TcpSockets.h"

namespace kv27 {

NetworkLine::~NetworkLine() { SocketClose(fd_); }

int NetworkLine::Receive(uint8_t* buffer, int length) {
  // recv asked for no bytes returns 0, which SocketReceive would take for the peer's close.
  if (length <= 0) return 0;
  return SocketReceive(fd_, buffer, length);
}

// Returns the bytes that went out, fewer than `length` when time runs out. An error is returned
// only if nothing went out before it. The clock is read only once the socket is full, so a timeout
// of 0 still gets one try.
int NetworkLine::Send(const uint8_t* bytes, int length, uint32_t timeoutMs) {
  int written = 0;
  const int64_t deadline = SteadyMs() + timeoutMs;
  while (written < length) {
    const int n = SocketSend(fd_, bytes + written, length - written);
    if (n > 0) {
      written += n;
      continue;
    }
    if (n < 0) return written > 0 ? written : n;
    const int64_t left = deadline - SteadyMs();
    if (left <= 0) break;
    if (!SocketWaitWritable(fd_, int(left))) return written > 0 ? written : kSioDeviceGone;
  }
  return written;
}

int ModbusTcpLine::Write(const uint8_t* bytes, int length, uint32_t timeoutMs) {
  const auto adu = MbapFromRtu(ByteFrame(bytes, bytes + std::max(length, 0)), next_);
  // A frame that cannot be wrapped uses up no transaction identifier.
  if (!adu) return kSioBadParam;
  const int sent = Send(adu->data(), int(adu->size()), timeoutMs);
  if (sent < 0) return sent;
  // A request that went out only in part can have no answer; its
  // transaction identifier is spent all the same.
  awaited_ = next_;
  awaiting_ = sent == int(adu->size());
  ++next_;
  // The caller counts RTU bytes, not MBAP ones. With 6 of 12 bytes sent for an 8-byte request it
  // is told 6 * 8 / 12 = 4; rounding down keeps a partial write below `length`.
  if (sent < int(adu->size())) return sent * length / int(adu->size());
  return length;
}

// The peer's close is only noted in gone_, so replies that came before it are still handed out;
// kSioDeviceGone follows once out_ is empty. What does not fit in `buffer` stays in out_ for the
// next call.
int ModbusTcpLine::Read(uint8_t* buffer, int length) {
  uint8_t chunk[512];
  while (!gone_) {
    const int n = Receive(chunk, sizeof chunk);
    if (n == kSioDeviceGone) {
      gone_ = true;
      break;
    }
    if (n <= 0) {
      if (n < 0) return n;
      break;
    }
    in_.insert(in_.end(), chunk, chunk + n);
  }
  Unpack();
  if (out_.empty()) return gone_ ? kSioDeviceGone : 0;
  const int n = std::min(length, int(out_.size()));
  std::copy_n(out_.begin(), n, buffer);
  out_.erase(out_.begin(), out_.begin() + n);
  return n;
}

// Takes whole frames off the front of in_ and leaves an unfinished one for the next read: with a
// 12-byte frame and 5 bytes of another, 12 are erased and 5 stay.
void ModbusTcpLine::Unpack() {
  size_t at = 0;
  while (at < in_.size()) {
    MbapTake t = TakeMbapFrame(in_.data() + at, in_.size() - at);
    if (t.outcome == MbapTake::Outcome::kNeedMore) break;
    if (t.outcome == MbapTake::Outcome::kBroken) {
      // Nothing tells where the next frame would start.
      ++dropped_;
      at = in_.size();
      break;
    }
    at += t.consumed;
    if (awaiting_ && t.transaction == awaited_) {
      // A second reply with the same identifier is then dropped like a foreign one.
      awaiting_ = false;
      out_.insert(out_.end(), t.rtu.begin(), t.rtu.end());
    } else {
      ++dropped_;
    }
  }
  in_.erase(in_.begin(), in_.begin() + std::ptrdiff_t(at));
}

std::unique_ptr<NetworkLine> MakeNetworkLine(NetworkKind kind, int fd) {
  if (kind == NetworkKind::kModbusTcp) return std::make_unique<ModbusTcpLine>(fd);
  return std::make_unique<TcpLine>(fd);
}

}  // namespace kv27
