#include "testing/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace kv27 {

Pty::~Pty() {
  CloseMaster();
  CloseSlave();
}

bool Pty::Open(bool holdSlave) {
  CloseMaster();
  CloseSlave();
  char name[128] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    master = slave = -1;
    return false;
  }
  slavePath = name;
  if (!holdSlave) CloseSlave();
  return ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) == 0;
}

void Pty::CloseMaster() {
  if (master >= 0) ::close(master);
  master = -1;
}

void Pty::CloseSlave() {
  if (slave >= 0) ::close(slave);
  slave = -1;
}

ByteFrame Pty::ReadMaster(size_t count, int timeoutMs) const {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  ByteFrame got;
  while (got.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) break;
    pollfd pfd{master, POLLIN, 0};
    if (::poll(&pfd, 1, int(left)) <= 0) continue;
    uint8_t buf[256];
    const ssize_t n = ::read(master, buf, std::min(sizeof buf, count - got.size()));
    if (n > 0) {
      got.insert(got.end(), buf, buf + n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;
    }
  }
  return got;
}

bool PortsDir::Link(int com, const std::string& target) const {
  std::error_code ec;
  std::filesystem::remove(Path(com), ec);
  std::filesystem::create_symlink(target, Path(com), ec);
  return !ec;
}

std::string PortsDir::Path(int com) const { return Root() + "/COM" + std::to_string(com); }

std::string PortsDir::Root() const { return dir.path().toStdString(); }

}  // namespace kv27
