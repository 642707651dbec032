#pragma once
// A pseudo-terminal whose slave side is mapped as a COM port through a ports
// directory of its own (the KV27_PORTS layout). The test holds the master
// side, and keeps a slave descriptor open for the whole test so that the
// master never sees a hang-up while the tool has the port closed.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>

struct PtyPair {
  int master = -1;
  int slave = -1;
  std::string slavePath;
  QTemporaryDir portsDir;

  // Makes the pty and the link COM<com> to its slave side.
  bool Open(int com) {
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    slavePath = name;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    std::error_code ec;
    std::filesystem::create_symlink(slavePath, PortsPath() + "/COM" + std::to_string(com), ec);
    return !ec && portsDir.isValid();
  }
  std::string PortsPath() const { return portsDir.path().toStdString(); }

  ~PtyPair() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
};
