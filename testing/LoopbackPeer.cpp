/*
 * Plays the far end of TCP connections on the loopback address, step by step on the caller's
 * thread. The sockets that wait for a connect are bound through one helper, and their port is read
 * back afterwards. LoopbackPeer holds at most one accepted connection, which Accept must supply
 * before Read or Write can move bytes. A closed descriptor is set to -1 there, so closing can be
 * repeated.
 */
#include "testing/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "testing/ReadBytes.h"

namespace kv27 {

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Binding to port 0 leaves the choice to the system, so the number has to be asked of the socket;
// 0 means that the query failed.
uint16_t BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// A socket bound to 127.0.0.1 at a free port, or -1.
int BindLoopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in a = Loopback(0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LoopbackPeer::LoopbackPeer(int backlog) {
  listener_ = BindLoopback();
  if (listener_ < 0) return;
  if (::listen(listener_, backlog) != 0) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  port_ = BoundPort(listener_);
}

LoopbackPeer::~LoopbackPeer() {
  Close();
  StopListening();
}

std::string LoopbackPeer::Url(const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_);
}

bool LoopbackPeer::Accept(int timeoutMs) {
  Close();
  if (listener_ < 0) return false;
  pollfd p{listener_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return conn_ >= 0;
}

ByteFrame LoopbackPeer::Read(size_t n, int timeoutMs) { return ReadBytes(conn_, n, timeoutMs); }

bool LoopbackPeer::Write(const ByteFrame& bytes) {
  size_t done = 0;
  while (conn_ >= 0 && done < bytes.size()) {
    // One send may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL makes
    // a closed far end an error return instead of a SIGPIPE that would end the process.
    const ssize_t w = ::send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (w <= 0) return false;
    done += size_t(w);
  }
  return done == bytes.size();
}

void LoopbackPeer::ShutdownSending() {
  if (conn_ >= 0) ::shutdown(conn_, SHUT_WR);
}

void LoopbackPeer::Close() {
  if (conn_ >= 0) ::close(conn_);
  conn_ = -1;
}

void LoopbackPeer::StopListening() {
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

RefusingPort::RefusingPort() {
  fd_ = BindLoopback();
  if (fd_ >= 0) port_ = BoundPort(fd_);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
}

UnansweringListener::UnansweringListener() {
  // With a backlog of 0 the accept queue takes one connection; once it is
  // full the listener drops further handshakes, and a connect gets no answer
  // at all. Fill it until a connect does not complete within a moment.
  for (int i = 0; i < 16 && !full_; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    // Recorded before the connect, so the destructor closes it whatever the outcome.
    fillers_.push_back(fd);
    const sockaddr_in a = Loopback(peer_.Port());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) continue;
    if (errno != EINPROGRESS) break;
    pollfd p{fd, POLLOUT, 0};
    // Only 0, meaning 200 ms without an outcome, counts as full; a finished connect makes the
    // socket ready and the loop tries another one.
    if (::poll(&p, 1, 200) == 0) full_ = true;
  }
}

UnansweringListener::~UnansweringListener() {
  for (const int fd : fillers_) ::close(fd);
}

int OpenDescriptorCount() {
  int n = 0;
  std::error_code ec;
  // The walk holds a descriptor on the directory itself, and that one is counted too.
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

}  // namespace kv27
