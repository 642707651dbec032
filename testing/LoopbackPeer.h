#pragma once
// The far end of a network port in tests: a TCP listener on 127.0.0.1 (never
// another address) at a free port, and the one connection it accepts, read
// and written with bounded waits. Everything it does is on the calling
// thread, so a test scripts the peer step by step around the code it tests.
#include <cstdint>
#include <string>
#include <vector>

#include "codec/ByteFrame.h"

namespace kv27 {

class LoopbackPeer {
 public:
  // Listens on 127.0.0.1 at a port the system picks, with `backlog`.
  explicit LoopbackPeer(int backlog = 8);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  bool Listening() const { return listener_ >= 0; }
  uint16_t Port() const { return port_; }
  // "tcp://127.0.0.1:PORT" or "mbtcp://127.0.0.1:PORT".
  std::string Url(const std::string& scheme) const;

  // Accepts the next connection within `timeoutMs`, closing one accepted
  // before; false when none came.
  bool Accept(int timeoutMs = 10000);
  // Reads until `n` bytes have come or `timeoutMs` has passed.
  ByteFrame Read(size_t n, int timeoutMs = 10000);
  // Writes all of `bytes` to the accepted connection.
  bool Write(const ByteFrame& bytes);
  // Ends the accepted connection's sending side (the line sees the end of
  // its stream while it can still send).
  void ShutdownSending();
  // Closes the accepted connection.
  void Close();
  // Closes the listener (new connections are refused from then on).
  void StopListening();
  int Connection() const { return conn_; }

 private:
  int listener_ = -1;
  int conn_ = -1;
  uint16_t port_ = 0;
};

// A TCP port on 127.0.0.1 that nothing listens on, held for the object's
// life (bound, not listening), so a connect to it is refused and no other
// program can start listening there meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A listener on 127.0.0.1 that never accepts, with its backlog filled, so a
// further connect hangs without an answer until the connecting side gives
// up. False from Full() when the backlog could not be filled.
class UnansweringListener {
 public:
  UnansweringListener();
  ~UnansweringListener();
  UnansweringListener(const UnansweringListener&) = delete;
  UnansweringListener& operator=(const UnansweringListener&) = delete;
  uint16_t Port() const { return peer_.Port(); }
  bool Full() const { return full_; }

 private:
  LoopbackPeer peer_{0};
  std::vector<int> fillers_;
  bool full_ = false;
};

// The number of descriptors this process has open (/proc/self/fd).
int OpenDescriptorCount();

}  // namespace kv27
