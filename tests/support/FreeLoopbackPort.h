#pragma once
// A TCP port on 127.0.0.1 that nothing listens on just now: the system
// hands one out to a socket bound to port 0, which is then closed.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv27 {

inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace kv27
