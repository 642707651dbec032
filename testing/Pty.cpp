/*
 * Opens pseudo-terminal pairs and gives their slave sides COM names through symbolic links. Each
 * Close method resets its descriptor to -1, so Open and the destructor can call them at any time.
 */
#include "testing/Pty.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>

#include "testing/ReadBytes.h"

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
  return ReadBytes(master, count, timeoutMs);
}

bool PortsDir::Link(int com, const std::string& target) const {
  std::error_code ec;
  // Creating a link fails when the name exists, so the old one goes first; the result rests on the
  // second call, which sets ec anew.
  std::filesystem::remove(Path(com), ec);
  std::filesystem::create_symlink(target, Path(com), ec);
  return !ec;
}

std::string PortsDir::Path(int com) const { return Root() + "/COM" + std::to_string(com); }

std::string PortsDir::Root() const { return dir.path().toStdString(); }

}  // namespace kv27
