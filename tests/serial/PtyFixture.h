#pragma once
// A pseudo-terminal mapped as COM1 through a ports directory of its own. The
// test holds the master side: what the tool writes to COM1 is read there, and
// what the test writes there arrives at COM1.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>

struct PtyPort {
  int master = -1;
  std::string slavePath;

  PtyPort() {
    int slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
      slavePath = name;
      ::close(slave);  // the side under test opens it by path
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
  }
  ~PtyPort() { CloseMaster(); }
  void CloseMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }

  // Reads from the master until `count` bytes came or `timeoutMs` passed.
  std::string ReadMaster(size_t count, int timeoutMs = 5000) const {
    std::string got;
    while (got.size() < count) {
      pollfd pfd{master, POLLIN, 0};
      if (::poll(&pfd, 1, timeoutMs) <= 0) break;
      char buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    return got;
  }
};

// A ports directory with COM<n> links to the given paths.
struct PortsDir {
  QTemporaryDir dir;
  void Link(int com, const std::string& target) const {
    std::filesystem::create_symlink(target, Path(com));
  }
  std::string Path(int com) const {
    return dir.path().toStdString() + "/COM" + std::to_string(com);
  }
};
