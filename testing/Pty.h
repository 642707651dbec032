#pragma once
// Pseudo-terminals for tests on the real tty layer. The test holds the
// master side; the side under test opens the slave side by its path, usually
// through a ports directory (the KV27_PORTS layout) whose COM<n> links point
// to it.
#include <QTemporaryDir>
#include <string>

#include "codec/ByteFrame.h"

namespace kv27 {

struct Pty {
  int master = -1;
  int slave = -1;  // -1 unless the slave side is held
  std::string slavePath;

  Pty() = default;
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Opens a new pseudo-terminal in place of this one (closing what is
  // open), its master side non-blocking. With `holdSlave` a descriptor of
  // the slave side stays open, so that the master never sees a hang-up
  // while the side under test has the port closed. False on failure.
  bool Open(bool holdSlave);
  void CloseMaster();
  void CloseSlave();

  // Reads from the master until `count` bytes came or `timeoutMs` passed
  // since the call; what came by then.
  ByteFrame ReadMaster(size_t count, int timeoutMs = 5000) const;
};

// A ports directory of its own with COM<n> links.
struct PortsDir {
  QTemporaryDir dir;

  // Makes COM<com> a link to `target`, replacing a link already there.
  bool Link(int com, const std::string& target) const;
  std::string Path(int com) const;
  std::string Root() const;
};

// A pty whose slave side is opened by path only (none held here).
struct PtyPort : Pty {
  PtyPort() { Open(false); }
};

// A pty with its slave side held, linked as a COM port of a ports
// directory of its own.
struct PtyPair : Pty {
  PortsDir ports;

  // Makes a new pty (in place of one open before) and the link COM<com> to
  // its slave side.
  bool Open(int com) {
    return Pty::Open(true) && ports.dir.isValid() && ports.Link(com, slavePath);
  }
  std::string PortsPath() const { return ports.Root(); }
};

}  // namespace kv27
