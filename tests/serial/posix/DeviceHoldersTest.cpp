// Who holds a device, looked up in a proc folder of the test's own making
// (process folders whose fd entries are links to real files) and in the
// system's.
#include "serial/posix/DeviceHolders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/Pty.h"
#include "testing/SimProcess.h"

using namespace kv27;

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string process;  // a folder name under the proc root; "SELF" for this process
  std::string fd;       // a name in its fd folder; "OWN" for the descriptor looked up
  std::string target;   // what it leads to: "TERMINAL", "LINK" (a link to it), "OTHER" or a path
};

struct Case {
  const char* name;
  std::vector<Entry> entries;
  DeviceHolders expected;
};

class DeviceHoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.master, 0);
    ASSERT_GE(other.master, 0);
    own = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(own, 0);
    ports.Link(1, pty.slavePath);
  }
  void TearDown() override { ::close(own); }

  // A proc folder holding `entries`.
  std::string ProcOf(const std::vector<Entry>& entries, const std::string& name) const {
    const std::string root = dir / name;
    fs::create_directories(root);
    for (const Entry& e : entries) {
      const std::string process = e.process == "SELF" ? std::to_string(::getpid()) : e.process;
      const std::string fd = e.fd == "OWN" ? std::to_string(own) : e.fd;
      const fs::path folder = fs::path(root) / process / "fd";
      fs::create_directories(folder);
      std::string target = e.target;
      if (target == "TERMINAL") target = pty.slavePath;
      if (target == "LINK") target = ports.Path(1);
      if (target == "OTHER") target = other.slavePath;
      fs::create_symlink(target, folder / fd);
    }
    return root;
  }

  PtyPort pty;
  PtyPort other;
  PortsDir ports;
  TempDir dir;
  int own = -1;
};

TEST_F(DeviceHoldersTest, OnlyAnotherDescriptorOfTheSameDeviceHoldsIt) {
  const Case cases[] = {
      {"only our own",
       {{"SELF", "OWN", "TERMINAL"}, {"SELF", "0", "/dev/null"}},
       DeviceHolders::kNone},
      {"another terminal",
       {{"SELF", "OWN", "TERMINAL"}, {"4321", "5", "OTHER"}},
       DeviceHolders::kNone},
      {"another process",
       {{"SELF", "OWN", "TERMINAL"}, {"4321", "5", "TERMINAL"}},
       DeviceHolders::kOthers},
      // Opened by another name: the same device number.
      {"by a link", {{"4321", "9", "LINK"}}, DeviceHolders::kOthers},
      {"our other descriptor",
       {{"SELF", "OWN", "TERMINAL"}, {"SELF", "77", "TERMINAL"}},
       DeviceHolders::kOthers},
      // Not processes, or processes whose descriptors went meanwhile.
      {"not a process",
       {{"self", "3", "TERMINAL"}, {"4321", "x", "TERMINAL"}},
       DeviceHolders::kNone},
      {"closed meanwhile", {{"4321", "3", "/nonexistent/device"}}, DeviceHolders::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HoldersBesides(own, ProcOf(c.entries, c.name)), c.expected) << c.name;
  }
}

TEST_F(DeviceHoldersTest, WhatCannotBeReadLeavesTheAnswerOpen) {
  EXPECT_EQ(HoldersBesides(own, dir / "absent"), DeviceHolders::kCannotTell);
  // A process folder whose fd is no folder to read.
  const std::string root = ProcOf({{"SELF", "OWN", "TERMINAL"}}, "unreadable");
  fs::create_directories(fs::path(root) / "4321");
  std::ofstream(fs::path(root) / "4321" / "fd") << "not a folder\n";
  EXPECT_EQ(HoldersBesides(own, root), DeviceHolders::kCannotTell);
  // A process that has ended (its folder without fd) holds nothing.
  const std::string ended = ProcOf({{"SELF", "OWN", "TERMINAL"}}, "ended");
  fs::create_directories(fs::path(ended) / "4321");
  EXPECT_EQ(HoldersBesides(own, ended), DeviceHolders::kNone);
  EXPECT_EQ(HoldersBesides(-1, ended), DeviceHolders::kCannotTell);
}

// The system's proc folder: a descriptor of a child process holds the
// terminal until the child ends.
TEST_F(DeviceHoldersTest, TheSystemsProcFolderShowsAChildsDescriptor) {
  if (geteuid() != 0) GTEST_SKIP() << "only root sees every process's descriptors";
  EXPECT_EQ(HoldersBesides(own), DeviceHolders::kNone);
  int ready[2], hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  const pid_t child = fork();
  if (child == 0) {
    ::close(own);
    ::close(ready[0]);
    ::close(hold[1]);
    const int fd = ::open(ports.Path(1).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    char c = fd >= 0 ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) _exit(1);
    (void)::read(hold[0], &c, 1);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  ::close(ready[1]);
  ::close(hold[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(HoldersBesides(own), DeviceHolders::kOthers);
  ::close(hold[1]);
  ASSERT_NE(WaitForExit(child, 30000), -1);
  ::close(ready[0]);
  EXPECT_EQ(HoldersBesides(own), DeviceHolders::kNone);
}

}  // namespace
