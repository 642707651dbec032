// kv27ctl as a whole program against kv27-sim on a pseudo-terminal (linked
// as COM3 in the test's own ports directory), against a libmodbus RTU slave,
// and checked by mbpoll: backup and restore, a refused file, watch's CSV,
// the address scan, Ctrl-C, and the exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "device/RegisterMap.h"
#include "serial/posix/UucpLock.h"
#include "testing/Pty.h"
#include "testing/SimProcess.h"
#include "tests/support/LibmodbusSlave.h"

using namespace kv27;

namespace {

const std::string kCtl = KV27CTL_PATH;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int Status(const RunResult& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

// Fills the pipe whose write end is `fd` to the brim, so that the next
// write of any size waits for its reader. False when it cannot.
bool FillPipe(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, "f", 1) > 0) {
  }
  const bool full = errno == EAGAIN;
  return fcntl(fd, F_SETFL, flags) == 0 && full;
}

// `kv27ctl -p COM3 -r 0 watch --interval INTERVAL` with its stdout on a
// pipe whose only reader is the test: `readFd` is that end. With `full` the
// pipe is full before kv27ctl starts: its first line already waits.
pid_t WatchOnPipe(const char* interval, int& readFd, bool full = false) {
  int out[2];
  if (pipe(out) != 0) return -1;
  if (full && !FillPipe(out[1])) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    execl(kCtl.c_str(), kCtl.c_str(), "-p", "COM3", "-r", "0", "watch", "--interval", interval,
          nullptr);
    _exit(127);
  }
  ::close(out[1]);
  readFd = out[0];
  return pid;
}

// A kv27-sim linked as COM3 in a ports directory that kv27ctl is given.
class CtlOnSim : public ::testing::Test {
 protected:
  void StartSim(std::vector<std::string> args = {}) {
    ASSERT_FALSE(dir.path().empty());
    ports = dir / "ports";
    std::filesystem::create_directory(ports);
    setenv("KV27_PORTS", ports.c_str(), 1);
    // A lock folder of the test's own: what is left in it was left by this test.
    locks = dir / "locks";
    std::filesystem::create_directory(locks);
    setenv("KV27_LOCK_DIR", locks.c_str(), 1);
    args.insert(args.begin(), {"--link", ports + "/COM3", "--seed", "7"});
    const Result<void> started = sim.Start(KV27_SIM_PATH, args, dir / "sim.err");
    ASSERT_TRUE(started) << started.text();
  }
  // kv27ctl -p COM3 -r 0 ARGS...: no retry hides a reply lost on a loaded
  // machine; the byte timeout takes a reply whole that kv27-sim's pace
  // breaks into pieces there.
  RunResult Ctl(std::vector<std::string> args) {
    args.insert(args.begin(), {kCtl, "-p", "COM3", "-r", "0"});
    return RunToEnd(args, dir, 60000);
  }
  std::string Get(const std::string& key) {
    const RunResult r = Ctl({"get", key});
    EXPECT_EQ(Status(r), 0) << r.err;
    return r.out;
  }

  // After a kv27ctl run has ended: it left no lock file, and the port is
  // free at once (no exclusive flag left on it): another run opens it.
  void ExpectPortLeftFree(const std::string& after) {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(locks)) {
      left.push_back(e.path().filename().string());
    }
    EXPECT_TRUE(left.empty()) << after << ": left " << left.front();
    const RunResult r = Ctl({"get", "rate"});
    EXPECT_NE(Status(r), 3) << after << ": " << r.err;
    EXPECT_EQ(r.err.find("in use"), std::string::npos) << after << ": " << r.err;
  }
  // `kv27ctl watch --interval 0` on a pipe (see WatchOnPipe), once its first
  // sample line is there to read.
  void WatchUntilItsFirstLine(pid_t& pid, int& out) {
    pid = WatchOnPipe("0", out);
    ASSERT_GT(pid, 0);
    pollfd p{out, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 30000), 0) << "no sample line";
  }
  // Waits up to 30 s for `pid` to end; its status, or a failure and -1 after
  // it has been killed.
  int EndOf(pid_t pid, const std::string& after) {
    const int status = WaitForExit(pid, 30000);
    if (status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "kv27ctl still ran 30 s " << after;
    }
    return status;
  }

  TempDir dir;
  std::string ports;
  std::string locks;
  SimProcess sim;
};

TEST_F(CtlOnSim, BackupChangeRestoreVerify) {
  StartSim();
  const std::string file = dir / "module.json";
  RunResult r = Ctl({"backup", file});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_NE(r.out.find("12 settings written to " + file), std::string::npos) << r.out;
  const std::string before = Get("all");

  r = Ctl({"set", "upper-limit.ch1=12.5", "input-type.ch2=4~20mA", "offset.ch1=-3"});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(Get("upper-limit.ch1"), "upper-limit.ch1 = 12.5\n");
  EXPECT_EQ(Get("input-type.ch2"), "input-type.ch2 = 7 (4~20mA)\n");

  r = Ctl({"restore", file, "--dry-run"});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(r.out,
            "upper-limit.ch1: module 12.5, file 100.0: would be written\n"
            "offset.ch1: module -3, file 0: would be written\n"
            "input-type.ch2: module 7 (4~20mA), file 2 (0-10V): would be written\n"
            "9 settings as in the file\n"
            "dry run: nothing written\n");
  EXPECT_EQ(Get("offset.ch1"), "offset.ch1 = -3\n");

  r = Ctl({"restore", file});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_NE(r.out.find("upper-limit.ch1 = 100.0: written and read back"), std::string::npos);
  EXPECT_NE(r.out.find("offset.ch1 = 0: written and read back"), std::string::npos);
  EXPECT_NE(r.out.find("input-type.ch2 = 2 (0-10V): written and read back"), std::string::npos);
  // The settings are those of the backup again (the readings drift on).
  const auto settingsOf = [](const std::string& all) {
    std::string kept;
    for (const std::string& line : Lines(all)) {
      if (line.rfind("upper", 0) == 0 || line.rfind("lower", 0) == 0 ||
          line.rfind("offset", 0) == 0 || line.rfind("input-type", 0) == 0) {
        kept += line + "\n";
      }
    }
    return kept;
  };
  EXPECT_EQ(settingsOf(Get("all")), settingsOf(before));
  EXPECT_EQ(settingsOf(before).size() > 0, true);
}

TEST_F(CtlOnSim, ABrokenFileIsRefusedAndNothingIsWritten) {
  StartSim();
  const std::string file = dir / "module.json";
  ASSERT_EQ(Status(Ctl({"backup", file})), 0);
  const RunResult set = Ctl({"set", "upper-limit.ch2=55.5"});
  ASSERT_EQ(Status(set), 0) << set.err;
  std::string text = Slurp(file);
  const std::string was = "\"lower-limit.ch1\": \"0.0\"";
  const size_t at = text.find(was);
  ASSERT_NE(at, std::string::npos) << text;
  const int line = 1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
  text.replace(at, was.size(), "\"lower-limit.ch1\": \"0.05\"");
  std::ofstream(dir / "broken.json") << text;
  std::ofstream(dir / "cut.json") << text.substr(0, text.size() / 2);

  RunResult r = Ctl({"-v", "restore", dir / "broken.json"});
  EXPECT_EQ(Status(r), 2);
  EXPECT_NE(r.err.find(dir / "broken.json:" + std::to_string(line) + ": lower-limit.ch1:"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos);
  EXPECT_EQ(r.err.find("->"), std::string::npos) << "a frame was sent:\n" << r.err;
  r = Ctl({"-v", "restore", dir / "cut.json"});
  EXPECT_EQ(Status(r), 2);
  EXPECT_NE(r.err.find("not valid JSON"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("->"), std::string::npos);
  EXPECT_EQ(Get("upper-limit.ch2"), "upper-limit.ch2 = 55.5\n");
}

TEST_F(CtlOnSim, WatchWritesOneCsvLinePerSample) {
  StartSim();
  const std::string csv = dir / "watch.csv";
  RunResult r = Ctl({"watch", "--interval", "0.05", "--count", "5", "--csv", csv});
  ASSERT_EQ(Status(r), 0) << r.err;
  const auto lines = Lines(Slurp(csv));
  ASSERT_EQ(lines.size(), 6u) << Slurp(csv);
  EXPECT_EQ(lines[0], "time,reading.ch1,reading.ch2,problem");
  const std::regex row(
      R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)),(-?\d+\.\d),(-?\d+\.\d),)");
  std::string previous;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
    EXPECT_GT(m[1].str(), previous);  // ISO times sort as text
    previous = m[1].str();
    // CH1 drifts between 15 and 85 % of its 0.0 ... 100.0 range.
    EXPECT_GE(std::stod(m[3].str()), 15.0);
    EXPECT_LE(std::stod(m[3].str()), 85.0);
  }
  EXPECT_NE(r.out.find("summary: 5 samples\nreading.ch1: 5 values, 0 missed, min "),
            std::string::npos)
      << r.out;

  // No station 9: every value is missed, with the reason, and the run goes on.
  r = Ctl({"-a", "9", "-t", "100ms", "watch", "--interval", "0", "--count", "2", "--csv", csv});
  EXPECT_EQ(Status(r), 1);
  const auto missed = Lines(Slurp(csv));
  ASSERT_EQ(missed.size(), 3u);
  const std::regex empty(
      R"(\S+,,,reading.ch1: no reply within 100 ms; reading.ch2: no reply within 100 ms)");
  EXPECT_TRUE(std::regex_match(missed[1], empty)) << missed[1];
  EXPECT_TRUE(std::regex_match(missed[2], empty)) << missed[2];
}

TEST_F(CtlOnSim, CtrlCEndsWatchWithItsSummary) {
  StartSim();
  // kv27ctl watch with its stdout on a pipe: the first line shows it runs.
  int out = -1;
  const pid_t pid = WatchOnPipe("0.1", out);
  ASSERT_GT(pid, 0);
  std::string text;
  char buf[512];
  while (text.find('\n') == std::string::npos) {
    pollfd p{out, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 30000), 0) << "no sample line";
    const ssize_t n = ::read(out, buf, sizeof buf);
    ASSERT_GT(n, 0);
    text.append(buf, size_t(n));
  }
  kill(pid, SIGINT);
  const int status = WaitForExit(pid, 30000);
  for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  ::close(out);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::regex_search(
      text,
      std::regex(
          R"(summary: \d+ samples\nreading.ch1: \d+ values, 0 missed, min [0-9.]+, max [0-9.]+, mean [0-9.]+\nreading.ch2: )")))
      << text;
}

// A port another program holds is listed all the same, said to be in use
// (and in JSON), as the open of it would say; free again, it is listed free.
TEST_F(CtlOnSim, PortsListsAPortAnotherProgramHoldsAsInUse) {
  StartSim();
  const std::string listed = "COM3\t" + ports + "/COM3 -> ";
  RunResult r = RunToEnd({kCtl, "ports"}, dir);
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(r.out.rfind(listed, 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("in use"), std::string::npos) << r.out;

  int out = -1;
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(WatchUntilItsFirstLine(pid, out));
  r = RunToEnd({kCtl, "ports"}, dir);
  EXPECT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(r.out.rfind(listed, 0), 0u) << r.out;
  EXPECT_TRUE(r.out.size() > 8 && r.out.compare(r.out.size() - 8, 8, "\tin use\n") == 0) << r.out;
  r = RunToEnd({kCtl, "--json", "ports"}, dir);
  EXPECT_EQ(Status(r), 0) << r.err;
  const QJsonObject held = QJsonDocument::fromJson(QByteArray::fromStdString(r.out))
                               .object()
                               .value("ports")
                               .toArray()
                               .at(0)
                               .toObject();
  EXPECT_EQ(held.value("port").toString(), "COM3") << r.out;
  EXPECT_EQ(held.value("inUse"), QJsonValue(true)) << r.out;
  ::close(out);
  ASSERT_NE(EndOf(pid, "after its reader had gone"), -1);
  ExpectPortLeftFree("after the watch that held it");

  r = RunToEnd({kCtl, "--json", "ports"}, dir);
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(r.out))
                .object()
                .value("ports")
                .toArray()
                .at(0)
                .toObject()
                .value("inUse"),
            QJsonValue(false))
      << r.out;
}

// `kv27ctl watch | head -1`: once the reader has gone, watch ends as any
// Unix filter does (SIGPIPE) instead of reading the module for ever.
TEST_F(CtlOnSim, WatchEndsWhenItsReaderGoes) {
  StartSim();
  int out = -1;
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(WatchUntilItsFirstLine(pid, out));
  ::close(out);
  const int status = EndOf(pid, "after its reader had gone");
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << status;
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  ExpectPortLeftFree("after SIGPIPE");
}

// SIGKILL runs no code: the killed run's exclusive flag stays on the pty
// (kv27-sim keeps its other side open) with its lock file naming a process
// that has ended. The next run takes the flag for that program's, left
// behind, and opens the port. (Only root can open a port whose flag is set
// at all; for other users the open itself is refused.)
TEST_F(CtlOnSim, AKilledRunLeavesThePortToTheNext) {
  if (geteuid() != 0) GTEST_SKIP() << "only root opens a port whose exclusive flag is set";
  StartSim();
  int out = -1;
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(WatchUntilItsFirstLine(pid, out));
  ::kill(pid, SIGKILL);
  ASSERT_NE(EndOf(pid, "after SIGKILL"), -1);
  ::close(out);
  // Its last request's reply may still come, and the next run refuses it;
  // within a few runs one must have opened the port and read the module.
  bool read = false;
  for (int i = 0; i < 3 && !read; ++i) {
    const RunResult r = Ctl({"get", "rate"});
    EXPECT_NE(Status(r), 3) << r.err;
    read = Status(r) == 0 && r.out == "rate = 5 (9600)\n";
  }
  EXPECT_TRUE(read);
  ExpectPortLeftFree("after the run that followed SIGKILL");
}

// Another program holds the port with the exclusive flag alone (it keeps no
// lock file), and a lock file of an ended process names the same terminal,
// as one left by a crash long ago does when terminal numbers are reused.
// Root's kv27ctl must not take that flag for left behind: the port is in
// use, and the flag stays. Once the other program has ended, its flag is
// left behind on the pty (kv27-sim holds the other side) and the next run
// opens the port.
TEST_F(CtlOnSim, AStaleLockFileDoesNotHandAnotherProgramsPortOver) {
  if (geteuid() != 0) GTEST_SKIP() << "only root opens a port whose exclusive flag is set";
  StartSim();
  const std::string terminal = std::filesystem::canonical(ports + "/COM3").string();
  int ready[2], hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0) _exit(1);
    char c = 'h';
    if (::write(ready[1], &c, 1) != 1) _exit(1);
    (void)::read(hold[0], &c, 1);  // until the test lets go
    _exit(0);
  }
  ASSERT_GT(holder, 0);
  ::close(ready[1]);
  ::close(hold[0]);
  pollfd p{ready[0], POLLIN, 0};
  char c = 0;
  ASSERT_TRUE(::poll(&p, 1, 30000) == 1 && ::read(ready[0], &c, 1) == 1 && c == 'h')
      << "the holder did not take the terminal";
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  std::ofstream(locks + "/" + UucpLocks::LockName(terminal))
      << std::string(10 - std::to_string(ended).size(), ' ') << ended << "\n";
  const auto flagOnTerminal = [&] {
    const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int flag = -1;
    if (fd >= 0) (void)::ioctl(fd, TIOCGEXCL, &flag);
    if (fd >= 0) ::close(fd);
    return flag;
  };

  const RunResult refused = Ctl({"get", "address"});
  EXPECT_EQ(Status(refused), 3) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("in use"), std::string::npos) << refused.err;
  EXPECT_EQ(flagOnTerminal(), 1) << "the other program's flag was cleared";

  ::close(hold[1]);
  ASSERT_NE(EndOf(holder, "after it was let go"), -1);
  ::close(ready[0]);
  ASSERT_EQ(flagOnTerminal(), 1) << "the flag stays on the pty after its holder";
  const RunResult opened = Ctl({"get", "address"});
  EXPECT_EQ(Status(opened), 0) << opened.err;
  EXPECT_EQ(opened.out, "address = 1\n");
  ExpectPortLeftFree("after the holder had ended");
}

// A terminal that closes: kv27ctl, its output on that terminal, gets SIGHUP
// and then fails to write; it still leaves the port free.
TEST_F(CtlOnSim, ATerminalThatClosesLeavesThePortFree) {
  StartSim();
  Pty terminal;
  ASSERT_TRUE(terminal.Open(true));  // the slave held until kv27ctl has it
  const pid_t pid = fork();
  if (pid == 0) {
    // A session of its own whose controlling terminal is the pty's slave.
    ::close(terminal.master);
    ::close(terminal.slave);
    setsid();
    const int tty = ::open(terminal.slavePath.c_str(), O_RDWR);
    if (tty < 0) _exit(126);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    execl(kCtl.c_str(), kCtl.c_str(), "-p", "COM3", "-r", "0", "watch", "--interval", "0.05",
          nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  const ByteFrame line = terminal.ReadMaster(40, 30000);
  ASSERT_EQ(line.size(), 40u) << "no sample line on the terminal";
  terminal.CloseSlave();
  terminal.CloseMaster();  // the terminal window closes: SIGHUP
  ASSERT_NE(EndOf(pid, "after its terminal had closed"), -1);
  ExpectPortLeftFree("after SIGHUP");
}

// Under nohup SIGHUP is handed down as ignored, and kv27ctl keeps it so.
TEST_F(CtlOnSim, AnIgnoredHangUpStaysIgnored) {
  StartSim();
  int out = -1;
  const auto previous = std::signal(SIGHUP, SIG_IGN);
  const pid_t pid = WatchOnPipe("0.05", out);
  std::signal(SIGHUP, previous);
  ASSERT_GT(pid, 0);
  std::string text;
  const auto readLines = [&](size_t lines) {
    char buf[512];
    while (size_t(std::count(text.begin(), text.end(), '\n')) < lines) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) return false;
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) return false;
      text.append(buf, size_t(n));
    }
    return true;
  };
  ASSERT_TRUE(readLines(1)) << "no sample line";
  kill(pid, SIGHUP);
  // Samples go on after the hang-up, without a summary.
  const size_t before = size_t(std::count(text.begin(), text.end(), '\n'));
  EXPECT_TRUE(readLines(before + 3)) << text;
  EXPECT_EQ(text.find("summary"), std::string::npos) << text;
  kill(pid, SIGINT);
  const int status = EndOf(pid, "after SIGINT");
  ::close(out);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A reader that takes nothing: the pipe is full and every write waits. A
// stop signal still ends kv27ctl, whether it comes before the first write
// or during it, and the port is left free.
TEST_F(CtlOnSim, AStopSignalEndsWatchWhileItsOutputWaitsForItsReader) {
  StartSim();
  for (const int sig : {SIGTERM, SIGINT}) {
    int out = -1;
    const pid_t pid = WatchOnPipe("0", out, true);
    ASSERT_GT(pid, 0);
    // The port is open once its lock file is there.
    bool locked = false;
    for (int i = 0; i < 3000 && !locked; ++i) {
      locked = std::filesystem::directory_iterator(locks) != std::filesystem::directory_iterator();
      if (!locked) usleep(20000);  // polling a condition, not a fixed wait
    }
    ASSERT_TRUE(locked) << "kv27ctl did not open the port within 60 s";
    kill(pid, sig);
    const int status = EndOf(pid, std::string("after ") + strsignal(sig));
    ::close(out);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    ExpectPortLeftFree(std::string("after ") + strsignal(sig));
  }
}

// Output that cannot be written (standard output on a full device, a file
// on a full disk) is told once, ends the run with status 1 and keeps what
// was written before.
TEST_F(CtlOnSim, AFullDiskIsToldOnceAndEndsWithStatus1) {
  StartSim();
  const auto times = [](const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  const RunSetup toFull{"/dev/full", 0};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"get", "all"},
        std::vector<std::string>{"watch", "--interval", "0", "--count", "3"},
        std::vector<std::string>{"--json", "get", "rate"}}) {
    std::vector<std::string> argv{kCtl, "-p", "COM3", "-r", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = RunToEnd(argv, dir, 60000, toFull);
    EXPECT_EQ(Status(r), 1) << args[0] << ": " << r.err;
    EXPECT_EQ(times(r.err, "cannot write the output: No space left on device"), 1)
        << args[0] << ": " << r.err;
  }

  // A backup over an earlier one onto a disk that fills: the earlier one
  // stays whole, and nothing claims the settings were written.
  const std::string file = dir / "module.json";
  ASSERT_EQ(Status(Ctl({"backup", file})), 0);
  const std::string earlier = Slurp(file);
  ASSERT_GT(earlier.size(), 400u);
  RunResult r = RunToEnd({kCtl, "-p", "COM3", "-r", "0", "backup", file}, dir, 60000, {"", 300});
  EXPECT_EQ(Status(r), 1) << r.err;
  EXPECT_EQ(times(r.err, "cannot write " + file + ": File too large"), 1) << r.err;
  EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
  EXPECT_EQ(Slurp(file), earlier);
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "module.json" || name.rfind("module.json", 0) != 0)
        << "a temporary file was left: " << name;
  }

  // watch's CSV onto a disk that fills: told once, the watch ends early, and
  // the rows written before stay, each whole: no piece of the row that did
  // not fit.
  const std::string csv = dir / "watch.csv";
  r = RunToEnd(
      {kCtl, "-p", "COM3", "-r", "0", "watch", "--interval", "0", "--count", "50", "--csv", csv},
      dir, 60000, {"/dev/null", 300});
  EXPECT_EQ(Status(r), 1) << r.err;
  EXPECT_EQ(times(r.err, "cannot write " + csv + ": File too large"), 1) << r.err;
  const std::string kept = Slurp(csv);
  EXPECT_LE(kept.size(), 300u);
  EXPECT_EQ(kept.rfind("time,reading.ch1,reading.ch2,problem\n", 0), 0u) << kept;
  EXPECT_GE(times(kept, "\n"), 4) << kept;
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), '\n') << kept;
  for (const std::string& line : Lines(kept.substr(kept.find('\n') + 1))) {
    EXPECT_TRUE(
        std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\dT[0-9:.]+Z,-?\d+\.\d,-?\d+\.\d,)")))
        << line;
  }
}

// A run that timed out leaves no reply behind for the next: the module
// answers 100 ms after a 200 ms timeout, and kv27ctl lets the line settle
// before it ends, so the next run's first request gets its own answer, not
// the late one (an input type taken for a limit would read 0.7).
TEST_F(CtlOnSim, ARunThatTimedOutLeavesNoReplyForTheNext) {
  StartSim({"--turnaround", "300"});
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    RunResult r = Ctl({"-t", "200ms", "get", "input-type.ch1"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(Status(r), 1) << r.out << r.err;
    EXPECT_NE(r.err.find("no reply within 200 ms"), std::string::npos) << r.err;
    // The late reply came at about 300 ms, then 200 ms of quiet.
    EXPECT_GE(took, std::chrono::milliseconds(480)) << i;
    r = Ctl({"-t", "1s", "get", "upper-limit.ch1"});
    ASSERT_EQ(Status(r), 0) << r.err;
    EXPECT_EQ(r.out, "upper-limit.ch1 = 100.0\n") << i;
  }
}

TEST_F(CtlOnSim, ScanFindsTheModuleAtSevenAndNoOther) {
  StartSim({"--address", "7"});
  const RunResult r = Ctl({"scan", "--from", "1", "--to", "12"});
  ASSERT_EQ(Status(r), 0) << r.err;
  const std::smatch id;
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(station 7 answers \(hardware ID \d+\)\n)")))
      << r.out;
  const RunResult none = Ctl({"scan", "--from", "8", "--to", "9"});
  EXPECT_EQ(Status(none), 1);
  EXPECT_NE(none.err.find("no station answered from 8 to 9 at 9600 8N1 on COM3"), std::string::npos)
      << none.err;
}

// Each path sends the requests of its read plan, as -v shows them: a run of
// registers the module has in one request, the read-backs of several
// writes together.
TEST_F(CtlOnSim, EachPathSendsTheRequestsOfItsPlan) {
  StartSim();
  const std::string file = dir / "plan.json";
  struct Case {
    std::vector<std::string> args;
    size_t requests;
    const char* why;
  };
  const Case cases[] = {
      {{"get", "all"}, 11, "27 values: the ten runs of 03 and the converter values by 04"},
      {{"get", "upper-limit", "lower-limit.ch2", "lower-limit.ch1"}, 2, "two pairs"},
      {{"get", "address", "temperature"}, 1, "0x1E-0x20, the rate read along"},
      {{"backup", file}, 6, "the kept settings in five runs, the hardware ID with the address"},
      {{"watch", "--interval", "0", "--count", "3"}, 3, "both readings in one request a sample"},
      {{"set", "upper-limit.ch1=12.5", "upper-limit.ch2=55.5"}, 3, "two writes, one read-back"},
      {{"restore", file}, 9, "the first run alone, the other five, two writes, one read-back"},
      {{"read", "0x3C", "2"}, 1, "one request as asked"},
      {{"write", "0x3C", "125", "250"}, 3, "one 06 a value, one read-back"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-v"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Ctl(args);
    EXPECT_EQ(Status(r), 0) << c.args[0] << ": " << r.err;
    size_t sent = 0;
    for (const std::string& l : Lines(r.err)) {
      sent += l.rfind("kv27ctl:", 0) != 0 && l.find(" -> ") != std::string::npos;
    }
    EXPECT_EQ(sent, c.requests) << c.args[0] << " " << c.args.back() << ": " << c.why << "\n"
                                << r.err;
  }
}

// A scan whose last probe met silence settles for that probe's time, not
// for a read's response timeout (-t, 1 s unless given): from its last
// request to its end it takes the probe's 110 ms and a settling as long.
TEST_F(CtlOnSim, AScanEndsAfterItsProbeTimeNotAfterTheResponseTimeout) {
  StartSim();
  const RunResult r = Ctl({"-v", "scan", "--from", "2", "--to", "3"});
  const auto ended = std::chrono::system_clock::now();
  EXPECT_EQ(Status(r), 1) << r.err;
  std::string last;
  for (const std::string& l : Lines(r.err)) {
    if (l.rfind("kv27ctl:", 0) != 0 && l.find(" -> ") != std::string::npos) last = l;
  }
  // "2026-12-31T21:52:03.563Z -> ...": the time of day of the last request.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(last, m, std::regex(R"(T(\d\d):(\d\d):(\d\d)\.(\d{3})Z)")))
      << r.err;
  const long sentMs =
      ((std::stol(m[1]) * 60 + std::stol(m[2])) * 60 + std::stol(m[3])) * 1000 + std::stol(m[4]);
  const long endMs =
      long(std::chrono::duration_cast<std::chrono::milliseconds>(ended.time_since_epoch()).count() %
           86400000);
  const long took = (endMs - sentMs + 86400000) % 86400000;
  // A loaded machine may add to it; the response timeout alone would be
  // 1000 ms after the probe's 110.
  EXPECT_LT(took, 1000) << r.err;
}

TEST_F(CtlOnSim, ExitStatusesSayWhatWentWrong) {
  StartSim();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // part of stderr
  };
  const Case cases[] = {
      {{"get", "rate"}, 0, ""},
      {{"get", "rate", "bogus"}, 2, "unknown setting \"bogus\""},
      {{"set", "upper-limit.ch1=9999"}, 2, "upper-limit.ch1: 9999 is out of range"},
      {{"-b", "43000", "get", "rate"}, 2, "a PC serial port cannot run this rate"},
      {{"-a", "9", "-t", "0.2", "get", "rate"}, 1, "station 9: rate: no reply within 200 ms"},
      {{"-b", "19200", "-t", "0.2", "get", "rate"}, 1, "no reply within 200 ms"},
      {{"set", "rate=12"}, 2, "rate: \"12\" is neither a code nor a text of the list: 0 (300),"},
      {{"-p", "COM9", "get", "rate"}, 3, "cannot open COM9: it does not exist"},
      {{"-p", "/dev/null", "get", "rate"}, 3, "cannot open /dev/null: it is not a serial device"},
      // A long name is quoted cut, not in full.
      {{"get", std::string(100000, 'n')}, 2, "unknown setting \"" + std::string(80, 'n') + "…\";"},
      {{"set", std::string(100000, 'n')}, 2, "\"" + std::string(80, 'n') + "…\": give NAME=VALUE"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{kCtl, "-r", "0"};
    if (c.args[0] != "-p") args.insert(args.end(), {"-p", "COM3"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunToEnd(args, dir, 60000);
    EXPECT_EQ(Status(r), c.status) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err.substr(0, 1000);
    EXPECT_LT(r.err.size(), 1000u);
  }
  const RunResult v = RunToEnd({kCtl, "--version"}, dir);
  EXPECT_EQ(Status(v), 0);
  EXPECT_EQ(v.out, std::string("kv27ctl ") + KV27_VERSION + "\n");
}

// RS-485 direction through the real program on a pseudo-terminal, which
// has no RS-485 mode: the kernel's is refused, naming the port and the
// system's reason, with the status of a port that cannot be set up and
// before any frame; RTS driven by kv27ctl works on any port.
TEST_F(CtlOnSim, TheKernelsRs485ModeRefusedByAPtyIsSaidAndRtsDrivenByKv27ctlReads) {
  StartSim();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-v", "--rs485", "kernel", "get", "upper-limit.ch1"},
        {"-v", "--rs485", "kernel", "--rts-delay-before", "3", "find"}}) {
    const RunResult r = Ctl(args);
    EXPECT_EQ(Status(r), 3) << r.err;
    EXPECT_NE(r.err.find("cannot open COM3 ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("): it does not take the kernel's RS-485 mode: Inappropriate ioctl for "
                         "device"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Z -> "), std::string::npos) << "a frame was sent: " << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    ExpectPortLeftFree("the refused kernel mode");
  }
  for (const char* mode : {"rts-on-send", "rts-after-send", "off"}) {
    SCOPED_TRACE(mode);
    const RunResult r = Ctl({"--rs485", mode, "--rts-delay-before", "2", "--rts-delay-after", "1",
                             "get", "upper-limit.ch1", "address"});
    EXPECT_EQ(Status(r), 0) << r.err;
    EXPECT_EQ(r.out, "upper-limit.ch1 = 100.0\naddress = 1\n");
  }
  for (const auto& [args, says] : {
           std::pair{
               std::vector<std::string>{"--rs485", "auto", "get", "rate"},
               "--rs485 auto: RS-485 direction is kernel, rts-on-send, rts-after-send or off"},
           {{"--rts-delay-after", "101", "get", "rate"},
            "--rts-delay-after 101: an RTS delay is 0 ... 100 ms"},
       }) {
    const RunResult r = Ctl(args);
    EXPECT_EQ(Status(r), 2) << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  }
}

// An option of another command is refused with status 2 before the port
// is opened, naming the command it belongs to; the command it belongs to
// takes it.
TEST_F(CtlOnSim, AnOptionOfAnotherCommandIsRefusedBeforeAnyFrame) {
  StartSim();
  const std::string csv = dir / "x.csv";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"-v", "--csv", csv, "get", "address"}, "--csv belongs to watch, not to get"},
      {{"-v", "--dry-run", "set", "rate=5"},
       "--dry-run belongs to restore and commission, not to set"},
      {{"-v", "scan", "--force"}, "--force belongs to set, write and restore, not to scan"},
      {{"-v", "--json", "get", "rate", "--all"}, "--all belongs to find, not to get"},
  };
  for (const Case& c : cases) {
    const RunResult r = Ctl(c.args);
    EXPECT_EQ(Status(r), 2) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find("kv27ctl: " + c.says + "\n(kv27ctl -h for the usage)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("-> "), std::string::npos) << "a frame was sent: " << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(csv));
  const RunResult watch = Ctl({"--csv", csv, "watch", "--interval", "0", "--count", "1"});
  EXPECT_EQ(Status(watch), 0) << watch.err;
  EXPECT_EQ(Lines(Slurp(csv)).size(), 2u);
  ExpectPortLeftFree("the refusals");
}

// A backup file is a small regular file holding each key once; anything
// else is refused at once, before a frame is sent.
TEST_F(CtlOnSim, ARestoreReadsOnlyASmallRegularFile) {
  StartSim();
  const std::string good = dir / "module.json";
  ASSERT_EQ(Status(Ctl({"backup", good})), 0);
  const std::string text = Slurp(good);
  std::ofstream(dir / "big.json") << text << std::string(300 * 1024, ' ');
  const std::string first = "\"lower-limit.ch1\": \"0.0\",";
  const size_t at = text.find(first);
  ASSERT_NE(at, std::string::npos) << text;
  std::string twice = text;
  twice.insert(at + first.size(), "\n        \"lower-limit.ch1\": \"5.0\",");
  std::ofstream(dir / "twice.json") << twice;
  const int line = 1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.json");
  struct Case {
    std::string file;
    std::string says;
  };
  const Case cases[] = {
      {dir / "fifo.json", "it is a FIFO, not a file"},
      {dir / "folder.json", "it is a folder, not a file"},
      {dir / "big.json", "a backup file is at most 64 KiB"},
      {dir / "twice.json",
       dir / "twice.json:" + std::to_string(line + 1) + ": \"lower-limit.ch1\" is given twice"},
  };
  for (const Case& c : cases) {
    // Bounded: a FIFO must not keep it waiting for a writer.
    const RunResult r = RunToEnd({kCtl, "-p", "COM3", "-v", "restore", c.file}, dir, 30000);
    EXPECT_EQ(Status(r), 2) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("->"), std::string::npos) << "a frame was sent:\n" << r.err;
  }
}

// A list setting is written by its code or its text, never a guess; a line
// kv27ctl could not open afterwards needs --force.
TEST_F(CtlOnSim, ListValuesAreTheCodeOrTheTextAndARateThatLosesTheModuleIsRefused) {
  StartSim();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;      // part of stderr
    std::string stopBits;  // what get stop-bits shows after it
  };
  const Case cases[] = {
      {{"set", "stop-bits=1"},
       2,
       "stop-bits: \"1\" is ambiguous: it is code 1 (1.5) or the text of "
       "code 0 (1.0). Write 1.5 for code 1; 0 or 1.0 for code 0",
       "stop-bits = 0 (1.0)\n"},
      {{"set", "stop-bits=2.0"}, 0, "", "stop-bits = 2 (2.0)\n"},
      {{"set", "stop-bits=0"}, 0, "", "stop-bits = 0 (1.0)\n"},
      {{"set", "stop-bits=1.5"},
       2,
       "stop-bits = 1 (1.5): kv27ctl itself cannot open 9600 8N1.5",
       "stop-bits = 0 (1.0)\n"},
      {{"set", "rate=56000"}, 2, "rate = 9 (56000): kv27ctl itself cannot open 56000 8N1", ""},
      {{"set", "rate=9"}, 2, "--force writes it all the same", ""},
      {{"set", "rate=9", "--force"}, 0, "", ""},
      {{"set", "rate=9600"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    const RunResult r = Ctl(c.args);
    EXPECT_EQ(Status(r), c.status) << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (!c.stopBits.empty()) {
      EXPECT_EQ(Get("stop-bits"), c.stopBits) << c.args[1];
    }
  }
}

// What set says it wrote is what get shows afterwards, list settings with
// their text; and a line as get shows it, blanks around '=', is read as
// written.
TEST_F(CtlOnSim, SetEchoesEachValueAsGetShowsIt) {
  StartSim();
  const std::pair<std::string, std::string> cases[] = {
      {"input-type.ch1=2", "input-type.ch1"},
      {"parity=even", "parity"},
      {"rate=19200", "rate"},
      {"stop-bits=2.0", "stop-bits"},
      {"upper-limit.ch1=5", "upper-limit.ch1"},
      {"upper-limit.ch1 = 7.5", "upper-limit.ch1"},
      {" offset.ch2 =\t-3 ", "offset.ch2"},
      {"lower-limit.ch2= 1.5", "lower-limit.ch2"},
  };
  for (const auto& [arg, key] : cases) {
    const RunResult r = Ctl({"set", arg});
    ASSERT_EQ(Status(r), 0) << arg << ": " << r.err;
    std::string shown = Get(key);
    ASSERT_FALSE(shown.empty()) << key;
    shown.pop_back();  // the newline
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), shown + ": written and read back") << arg;
  }
  // Typed without quotes, the shell splits it in three: it is joined again.
  const RunResult split = Ctl({"set", "upper-limit.ch1", "=", "6.5", "offset.ch1=2"});
  ASSERT_EQ(Status(split), 0) << split.err;
  EXPECT_EQ(Get("upper-limit.ch1"), "upper-limit.ch1 = 6.5\n");
  EXPECT_EQ(Get("offset.ch1"), "offset.ch1 = 2\n");
}

// An argument without '=' is named as such, not taken for a setting.
TEST_F(CtlOnSim, SetWithoutAnEqualsSignSaysHowToWriteIt) {
  StartSim();
  const RunResult r = Ctl({"set", "upper-limit.ch1 5"});
  EXPECT_EQ(Status(r), 2) << r.err;
  EXPECT_NE(r.err.find("\"upper-limit.ch1 5\": give NAME=VALUE"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
}

TEST_F(CtlOnSim, RestoreToASilentStationStopsAtTheFirstTimeout) {
  StartSim();
  const std::string file = dir / "module.json";
  ASSERT_EQ(Status(Ctl({"backup", file})), 0);
  const RunResult r = Ctl({"-a", "9", "-t", "100ms", "-v", "restore", file});
  EXPECT_EQ(Status(r), 1) << r.err;
  size_t sent = 0;
  for (const std::string& l : Lines(r.err)) {
    sent += l.rfind("kv27ctl:", 0) != 0 && l.find(" -> ") != std::string::npos;
  }
  EXPECT_EQ(sent, 1u) << r.err;
  EXPECT_NE(r.err.find("station 9: upper-limit.ch1: no reply within 100 ms"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("check the line settings (-b, -s, -P) and the station address (-a); "
                       "kv27ctl find"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("kv27ctl scan"), std::string::npos) << r.err;
}

TEST_F(CtlOnSim, PortsThatAreNoPortsAreNamedWithTheReason) {
  StartSim();
  std::filesystem::create_directory(dir / "adir");
  std::ofstream(dir / "afile") << "x";
  struct Case {
    std::vector<std::string> args;
    const char* portsDir;  // KV27_PORTS, relative to dir
    std::string says;
  };
  const Case cases[] = {
      {{"-p", dir / "adir", "get", "rate"},
       "ports",
       "cannot open " + dir / "adir" + ": it is a folder, not a serial device"},
      {{"get", "rate"},
       "missing",
       "KV27_PORTS names " + dir / "missing" + ", which does not exist"},
      {{"get", "rate"}, "afile", "KV27_PORTS names " + dir / "afile" + ", which is not a folder"},
      {{"ports"}, "missing", "which does not exist"},
      {{"find"}, "afile", "which is not a folder"},
  };
  for (const Case& c : cases) {
    setenv("KV27_PORTS", (dir / c.portsDir).c_str(), 1);
    std::vector<std::string> args{kCtl};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunToEnd(args, dir, 60000);
    EXPECT_EQ(Status(r), 3) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("system error"), std::string::npos) << r.err;
  }
  setenv("KV27_PORTS", ports.c_str(), 1);
}

// A port whose other side hung up after it was linked: kv27ctl says why it
// did not open in its own words, then in the system's, whether the port is
// named by its COM number, by its path or searched by find.
TEST_F(CtlOnSim, APortHungUpBeforeTheOpenIsRefusedWithTheSystemsWords) {
  StartSim();
  Pty hung;
  ASSERT_TRUE(hung.Open(true));
  // Through the descriptor this test holds the terminal stays in being, hung up.
  const std::string path =
      "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(hung.slave);
  const std::string com2 = ports + "/COM2";
  std::filesystem::create_symlink(path, com2);
  hung.CloseMaster();
  const std::string why = std::string(": it has been disconnected: ") + std::strerror(EIO);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;  // the first line of stderr
  };
  const Case cases[] = {
      {{"-p", "COM2", "get", "rate"}, 3, "kv27ctl: cannot open COM2 (" + com2 + ")" + why},
      {{"-p", path, "get", "rate"}, 3, "kv27ctl: cannot open " + path + why},
      {{"find", "--ports", "COM2", "--rates", "9600"},
       1,
       "kv27ctl: cannot open COM2 (" + com2 + ")" + why + "; skipped"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{kCtl};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunToEnd(args, dir, 60000);
    EXPECT_EQ(Status(r), c.status) << c.args[1] << ": " << r.err;
    const std::vector<std::string> err = Lines(r.err);
    ASSERT_FALSE(err.empty()) << c.args[1];
    EXPECT_EQ(err.front(), c.says);
  }
  // The line beside it still opens and answers.
  const RunResult both =
      RunToEnd({kCtl, "-r", "0", "-p", "COM2", "-p", "COM3", "get", "rate"}, dir, 60000);
  EXPECT_EQ(Status(both), 3) << both.err;
  EXPECT_NE(both.err.find("cannot open COM2 (" + com2 + ")" + why), std::string::npos) << both.err;
  EXPECT_NE(both.out.find("COM3"), std::string::npos) << both.out;
}

// find tries 8N1 unless told other formats; --all lists every port with a
// module instead of stopping at the first.
TEST_F(CtlOnSim, FindTriesTheFormatsAskedAndWithAllEveryPort) {
  StartSim({"--rate", "19200", "--stop", "2"});
  SimProcess second;
  const Result<void> started =
      second.Start(KV27_SIM_PATH, {"--link", ports + "/COM4", "--seed", "8"}, dir / "sim4.err");
  ASSERT_TRUE(started) << started.text();
  const std::vector<std::string> find{kCtl,        "find",    "--ports",
                                      "COM3,COM4", "--rates", "9600,19200"};
  // Each with the station and hardware ID of the module found.
  const std::string station = R"(station 1 \(hardware ID \d+\)\n)";
  const std::regex com3(R"(found: COM3 \(\S+ -> \S+\) at 19200 8N2\n)" + station);
  const std::regex com4(R"(found: COM4 \(\S+ -> \S+\) at 9600 8N1\n)" + station);
  // A probe waits only as long as the search allows; on a loaded machine a
  // module may miss one, so a search that should find is given three runs.
  const auto run = [&](std::vector<std::string> extra, int status, const std::regex& out) {
    std::vector<std::string> args = find;
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r;
    for (int attempt = 0; attempt < (status == 0 ? 3 : 1); ++attempt) {
      r = RunToEnd(args, dir, 120000);
      if (Status(r) == status && std::regex_match(r.out, out)) break;
    }
    EXPECT_EQ(Status(r), status) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, out)) << r.out;
  };
  run({}, 0, com4);  // COM3 is not at 8N1
  run({"--ports", "COM3"}, 1, std::regex(""));
  run({"--ports", "COM3", "--parity", "odd,none", "--stop-bits", "2"}, 0, com3);
  run({"--all-formats"}, 0, com3);  // the first found ends it
  run({"--all-formats", "--all"}, 0,
      std::regex(R"(found: COM3 \(\S+ -> \S+\) at 19200 8N2\n)" + station +
                 R"(found: COM4 \(\S+ -> \S+\) at 9600 8N1\n)" + station));
}

// With -p, find searches the ports given and no others, at every rate: a
// device path, a link, several in turn (KV27_PORTS names an empty folder
// here, so COM1 ... COM16 hold nothing). A port given that does not open is
// said; when none opens the status is 3, as for every command with -p.
TEST_F(CtlOnSim, FindSearchesThePortsOfP) {
  StartSim({"--rate", "19200"});
  const std::string link = ports + "/COM3";
  const std::string device = std::filesystem::canonical(link).string();
  const std::string missing = dir / "no-such-port";
  const std::string empty = dir / "empty";
  std::filesystem::create_directory(empty);
  setenv("KV27_PORTS", empty.c_str(), 1);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // a regular expression
    std::string err;  // in stderr
  };
  const std::string station = R"(station 1 \(hardware ID \d+\)\n)";
  const Case cases[] = {
      {{"-p", device, "find"}, 0, "found: " + device + " at 19200 8N1\n" + station, ""},
      {{"-p", missing, "-p", link, "find", "--rates", "9600,19200"},
       0,
       "found: " + link + " \\(" + device + "\\) at 19200 8N1\n" + station,
       "cannot open " + missing},
      {{"--json", "-p", device, "find"},
       0,
       ".*\"found\": *true.*\"port\": *\"" + device + "\".*\n",
       ""},
      {{"-p", missing, "find"}, 3, "", "cannot open " + missing},
      {{"-p", device, "find", "--ports", "COM3"}, 2, "", "-p and --ports"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{kCtl};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // A probe waits only as long as the search allows: a search that should
    // find is given three runs on a loaded machine.
    RunResult r;
    for (int attempt = 0; attempt < (c.status == 0 ? 3 : 1); ++attempt) {
      r = RunToEnd(args, dir, 120000);
      if (Status(r) == c.status) break;
    }
    EXPECT_EQ(Status(r), c.status) << c.args[1] << ": " << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << c.args[1] << ": " << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.err.find("COM1"), std::string::npos) << "searched COM1: " << r.err;
  }
  // -v names each port and rate tried: only the port given.
  const RunResult v = RunToEnd({kCtl, "-v", "-p", device, "find", "--rates", "9600"}, dir, 120000);
  EXPECT_EQ(Status(v), 1) << v.err;
  EXPECT_NE(v.err.find("trying " + device + " at 9600 8N1"), std::string::npos) << v.err;
  EXPECT_EQ(v.err.find("COM"), std::string::npos) << v.err;
}

// The COM numbers run to COM255: kv27ctl ports lists every one present, each
// opens by its number, and a link COM256 is no port (it is said so, not
// taken for a file of that name).
TEST_F(CtlOnSim, EveryComNumberIsListedAndOpensAndNoneBeyond) {
  StartSim();
  const std::string device = std::filesystem::canonical(ports + "/COM3").string();
  for (const char* n : {"COM150", "COM255", "COM256"}) {
    std::filesystem::create_symlink(device, ports + "/" + n);
  }
  const RunResult listed = RunToEnd({kCtl, "ports"}, dir, 60000);
  ASSERT_EQ(Status(listed), 0) << listed.err;
  std::vector<std::string> numbers;
  for (const std::string& line : Lines(listed.out))
    numbers.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(numbers, (std::vector<std::string>{"COM3", "COM150", "COM255"})) << listed.out;
  const RunResult last = RunToEnd({kCtl, "-p", "COM255", "-r", "2", "get", "rate"}, dir, 60000);
  EXPECT_EQ(Status(last), 0) << last.err;
  EXPECT_EQ(last.out, "rate = 5 (9600)\n");
  const RunResult beyond = RunToEnd({kCtl, "-p", "COM256", "get", "rate"}, dir, 60000);
  EXPECT_EQ(Status(beyond), 3);
  EXPECT_EQ(beyond.err, "kv27ctl: COM256 is no port: the COM numbers are COM1 ... COM255\n");
}

// Registers by number: read as asked and named, written with one 06 a value
// and read back, a read-only one refused before any frame and, with
// --force, answered by the module; a hole answered with its exception.
TEST_F(CtlOnSim, RegistersAreReadAndWrittenByNumber) {
  StartSim();
  const auto sent = [](const RunResult& r) {
    std::vector<std::string> frames;
    for (const std::string& l : Lines(r.err)) {
      const size_t arrow = l.find(" -> ");
      if (l.rfind("kv27ctl:", 0) != 0 && arrow != std::string::npos) {
        frames.push_back(l.substr(arrow + 4, 17));  // without the CRC
      }
    }
    return frames;
  };
  RunResult r = Ctl({"read", "0x3C", "2"});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(r.out,
            "0x003C = 1000 (upper-limit.ch1 = 100.0)\n"
            "0x003D = 1000 (upper-limit.ch2 = 100.0)\n");

  r = Ctl({"read", "0x02", "3", "--format", "hex"});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(r.out,
            "0x0002 = 0x0027 (module-type = 0x0027 (KV27))\n"
            "0x0003 = 0x0100 (firmware = 1.0)\n"
            "0x0004 = 0x0000 (status = 0x0000 (none))\n");
  // mbpoll reads the same three at 1-based references 3 to 5.
  const RunResult mbpoll =
      RunToEnd({MBPOLL_PATH, "-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-t", "4:hex",
                "-r", "3", "-c", "3", "-1", ports + "/COM3"},
               dir);
  EXPECT_EQ(Status(mbpoll), 0) << mbpoll.err;
  for (const char* line : {"[3]: \t0x0027", "[4]: \t0x0100", "[5]: \t0x0000"}) {
    EXPECT_NE(mbpoll.out.find(line), std::string::npos) << line << "\n" << mbpoll.out;
  }

  r = Ctl({"-v", "write", "0x3C", "125"});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(r.out, "0x003C = 125 (upper-limit.ch1 = 12.5): written and read back\n");
  EXPECT_EQ(sent(r), (std::vector<std::string>{"01 06 00 3C 00 7D", "01 03 00 3C 00 01"})) << r.err;
  EXPECT_EQ(Get("upper-limit.ch1"), "upper-limit.ch1 = 12.5\n");

  // Several values: one 06 each, never a 16; signed values and hex.
  r = Ctl({"-v", "write", "0x3C", "-5", "0x00FA", "--format", "s16"});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(r.out,
            "0x003C = -5 (upper-limit.ch1 = -0.5): written and read back\n"
            "0x003D = 250 (upper-limit.ch2 = 25.0): written and read back\n");
  EXPECT_EQ(sent(r), (std::vector<std::string>{"01 06 00 3C FF FB", "01 06 00 3D 00 FA",
                                               "01 03 00 3C 00 02"}))
      << r.err;

  // Read only in the map: refused, nothing sent; with --force the module
  // answers, and its exception is said.
  const std::string id = Get("hardware-id");
  r = Ctl({"-v", "write", "0x21", "5"});
  EXPECT_EQ(Status(r), 2) << r.err;
  EXPECT_NE(r.err.find("kv27ctl: 0x0021 = 5 (hardware-id = 5): read only in the register map; "
                       "--force sends it all the same\nkv27ctl: nothing was written\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(sent(r).empty()) << r.err;
  r = Ctl({"-v", "write", "0x21", "5", "--force"});
  EXPECT_EQ(Status(r), 1) << r.err;
  EXPECT_EQ(sent(r), (std::vector<std::string>{"01 06 00 21 00 05"})) << r.err;
  EXPECT_NE(r.err.find("station 1: 0x0021 = 5 (hardware-id = 5): the write was not taken: "
                       "exception 02 (illegal data address)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Get("hardware-id"), id);

  // Holes, and registers of the other table: the module's exception, in
  // text and in JSON.
  struct Refused {
    std::vector<std::string> args;
    std::string says;
  };
  const Refused refused[] = {
      {{"read", "0x05"}, "0x0005 by function 03: exception 02 (illegal data address)"},
      {{"read", "0", "8"}, "0x0000-0x0007 by function 03: exception 02 (illegal data address)"},
      {{"read", "60", "--input"}, "0x003C by function 04: exception 02 (illegal data address)"},
      {{"write", "0x05", "1"}, "0x0005 = 1: the write was not taken: exception 02"},
      {{"write", "0xC8", "9"},
       "0x00C8 = 9 (input-type.ch1 = 9 (unknown code)): the write was not taken: exception 03 "
       "(illegal data value)"},
  };
  for (const Refused& c : refused) {
    r = Ctl(c.args);
    EXPECT_EQ(Status(r), 1) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  r = Ctl({"--json", "read", "0x05"});
  EXPECT_EQ(Status(r), 1) << r.err;
  const QJsonObject hole = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
  EXPECT_EQ(hole["exception"].toInt(), 2) << r.out;
  EXPECT_EQ(hole["function"].toInt(), 3) << r.out;

  // --input and JSON: the readings by 04, named, the values numbers.
  r = Ctl({"--json", "read", "0x02", "3", "--input"});
  ASSERT_EQ(Status(r), 0) << r.err;
  const QJsonArray registers =
      QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object()["registers"].toArray();
  ASSERT_EQ(registers.size(), 3) << r.out;
  EXPECT_EQ(registers[0].toObject()["name"].toString(), "module-type") << r.out;
  EXPECT_EQ(registers[0].toObject()["value"].toInt(), kModuleTypeCode) << r.out;
  EXPECT_EQ(registers[1].toObject()["register"].toInt(), kRegFirmware) << r.out;
  EXPECT_EQ(registers[2].toObject()["name"].toString(), "status") << r.out;
}

// get all names the module, its firmware and its status: a written rate is
// a restart due, said by name until the restart (a raw write of the restart
// code) puts it in force.
TEST_F(CtlOnSim, GetAllShowsTheModulesIdentityAndStatus) {
  StartSim();
  RunResult r = Ctl({"get", "all"});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_NE(r.out.find("module-type = 0x0027 (KV27)\nfirmware = 1.0\nstatus = 0x0000 (none)\n"),
            std::string::npos)
      << r.out;
  r = Ctl({"write", "0x1F", "6"});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(r.out,
            "0x001F = 6 (rate = 6 (19200)): written and read back\n"
            "address, rate, stop-bits and parity take effect after a restart (kv27ctl restart)\n");
  r = Ctl({"get", "all"});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_NE(r.out.find("status = 0x0004 (restart due: line settings written, not in force)\n"),
            std::string::npos)
      << r.out;
  r = Ctl({"--json", "get", "status"});
  ASSERT_EQ(Status(r), 0) << r.err;
  const QJsonObject status = QJsonDocument::fromJson(QByteArray::fromStdString(r.out))
                                 .object()["values"]
                                 .toObject()["status"]
                                 .toObject();
  EXPECT_EQ(status["raw"].toInt(), kStatusRestartDue) << r.out;
  EXPECT_EQ(status["text"].toString(), "restart due: line settings written, not in force") << r.out;

  r = Ctl({"write", "0x25", "0xA55A", "--format", "hex"});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(r.out,
            "0x0025 = 0xA55A (restart): written (a command: it keeps no value to read back)\n");
  const RunResult after =
      RunToEnd({kCtl, "-p", "COM3", "-b", "19200", "get", "status"}, dir, 60000);
  ASSERT_EQ(Status(after), 0) << after.err;
  EXPECT_EQ(after.out, "status = 0x0000 (none)\n");
}

TEST_F(CtlOnSim, MbpollReadsWhatSetWrote) {
  StartSim();
  const RunResult set = Ctl({"-v", "set", "upper-limit.ch1=12.5"});
  ASSERT_EQ(Status(set), 0) << set.err;
  // -v: every frame with its time and direction; 12.5 goes out as 00 7D.
  const std::string ts = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\S* )";
  EXPECT_TRUE(std::regex_search(set.err, std::regex(ts + "-> 01 06 00 3C 00 7D 89 E7\n" + ts +
                                                    "<- 01 06 00 3C 00 7D 89 E7\n")))
      << set.err;
  const RunResult json = Ctl({"--json", "get", "upper-limit.ch1"});
  ASSERT_EQ(Status(json), 0) << json.err;
  const QJsonObject value = QJsonDocument::fromJson(QByteArray::fromStdString(json.out))
                                .object()["values"]
                                .toObject()["upper-limit.ch1"]
                                .toObject();
  EXPECT_EQ(value["value"].toDouble(), 12.5) << json.out;
  EXPECT_EQ(value["valueText"].toString(), "12.5") << json.out;
  EXPECT_EQ(value["raw"].toInt(), 125);
  // One 16-bit holding register at 1-based reference 61 (0x003C).
  const RunResult r = RunToEnd({MBPOLL_PATH, "-m", "rtu", "-b", "9600", "-P", "none", "-a", "1",
                                "-t", "4", "-r", "61", "-c", "1", "-1", ports + "/COM3"},
                               dir);
  EXPECT_EQ(Status(r), 0) << r.err;
  EXPECT_NE(r.out.find("[61]: \t125"), std::string::npos) << r.out;
}

// A libmodbus RTU slave on a pty linked as COM3 in a ports directory that
// kv27ctl is given.
class CtlOnLibmodbus : public ::testing::Test {
 protected:
  // The slave at station `address`; its holding registers, to set before Run.
  uint16_t* StartSlave(int address) {
    EXPECT_TRUE(pty.Open(3));
    setenv("KV27_PORTS", pty.PortsPath().c_str(), 1);
    slave = std::make_unique<LibmodbusSlave>(pty.master, 0x200, address);
    EXPECT_TRUE(slave->Valid());
    return slave->Mapping().tab_registers;
  }

  PtyPair pty;
  std::unique_ptr<LibmodbusSlave> slave;
  TempDir dir;
};

TEST_F(CtlOnLibmodbus, SetGetBackupAndRestoreAgainstALibmodbusSlave) {
  uint16_t* regs = StartSlave(5);
  ASSERT_TRUE(slave->Valid());
  regs[kv27::kRegTemperature] = uint16_t(-123);
  regs[kv27::kRegInputType] = 7;
  regs[kv27::kRegRate] = 5;
  regs[kv27::kRegAddress] = 5;
  slave->Run();
  const auto ctl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {kCtl, "-p", "COM3", "-a", "5", "-r", "0"});
    return RunToEnd(args, dir, 60000);
  };
  RunResult r = ctl({"get", "temperature", "input-type.ch1"});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(r.out, "temperature = -12.3\ninput-type.ch1 = 7 (4~20mA)\n");

  r = ctl({"set", "upper-limit.ch1=12.5"});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(regs[kv27::kRegUpperLimit], 0x007D);
  // The offset goes out as its low eight bits; a plain register reads that
  // back as 253, not the module's -3: the read-back catches it.
  r = ctl({"set", "offset.ch2=-3"});
  EXPECT_EQ(Status(r), 1);
  EXPECT_NE(r.err.find("station 5: offset.ch2 = -3: read back 253 after writing -3"),
            std::string::npos)
      << r.err;
  regs[kv27::kRegOffset + 1] = 0;
  const std::string file = dir / "slave.json";
  r = ctl({"backup", file});
  ASSERT_EQ(Status(r), 0) << r.err;
  regs[kv27::kRegUpperLimit] = 0x0010;
  r = ctl({"restore", file});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(r.out.rfind("upper-limit.ch1: module 1.6, file 12.5: to write\n", 0), 0u) << r.out;
  EXPECT_EQ(regs[kv27::kRegUpperLimit], 0x007D);
  EXPECT_GT(slave->replies.load(), 0);
}

// A register holding a code outside its list is flagged, not shown as a
// value: get, get all and backup end with status 1, and no backup file is
// made of it.
TEST_F(CtlOnLibmodbus, ACodeOutsideItsListIsFlagged) {
  uint16_t* regs = StartSlave(1);
  ASSERT_TRUE(slave->Valid());
  regs[kv27::kRegInputType] = 42171;
  regs[kv27::kRegInputType + 1] = 7;
  regs[kv27::kRegRate] = 5;
  regs[kv27::kRegAddress] = 1;
  regs[kv27::kRegUpperLimit] = 1000;
  slave->Run();
  const std::string file = dir / "flagged.json";
  struct Case {
    std::vector<std::string> args;
    std::string out;  // part of stdout
  };
  const Case cases[] = {
      {{"get", "input-type.ch1"}, ""},
      {{"get", "all"}, "input-type.ch2 = 7 (4~20mA)\n"},
      {{"--json", "get", "input-type"}, "\"errors\":{\"input-type.ch1\":\"unknown code 42171\"}"},
      {{"backup", file}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{kCtl, "-p", "COM3", "-r", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunToEnd(args, dir, 60000);
    EXPECT_EQ(Status(r), 1) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find("input-type.ch1: unknown code 42171"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("input-type.ch1 ="), std::string::npos) << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

// help COMMAND and COMMAND -h print the command's own help, help and -h
// alone the usage; a mistyped command is answered with the nearest.
TEST_F(CtlOnSim, HelpOnACommandAndSuggestionsThroughTheProgram) {
  const RunResult usage = RunToEnd({kCtl, "-h"}, dir);
  ASSERT_EQ(Status(usage), 0);
  EXPECT_EQ(RunToEnd({kCtl, "help"}, dir).out, usage.out);
  for (const char* command : {"get", "watch", "find"}) {
    const RunResult help = RunToEnd({kCtl, "help", command}, dir);
    EXPECT_EQ(Status(help), 0) << help.err;
    EXPECT_EQ(help.out.rfind(std::string("usage: kv27ctl [options] ") + command, 0), 0u)
        << help.out;
    EXPECT_NE(help.out, usage.out);
    const RunResult dashH = RunToEnd({kCtl, "-p", "COM9", command, "-h"}, dir);
    EXPECT_EQ(Status(dashH), 0) << dashH.err;
    EXPECT_EQ(dashH.out, help.out);
  }
  const RunResult settings = RunToEnd({kCtl, "help", "settings"}, dir);
  EXPECT_EQ(Status(settings), 0);
  EXPECT_NE(settings.out.find("upper-limit.chN"), std::string::npos) << settings.out;
  const RunResult typo = RunToEnd({kCtl, "sacn"}, dir);
  EXPECT_EQ(Status(typo), 2);
  EXPECT_EQ(typo.err,
            "kv27ctl: unknown command \"sacn\"\ndid you mean scan?\n(kv27ctl -h for the usage)\n");
  StartSim();
  const RunResult setting = Ctl({"get", "upper-limt.ch1"});
  EXPECT_EQ(Status(setting), 2);
  EXPECT_NE(setting.err.find("kv27ctl: unknown setting \"upper-limt.ch1\"; the settings are "),
            std::string::npos)
      << setting.err;
  EXPECT_NE(setting.err.find("\ndid you mean upper-limit.ch1?\n"), std::string::npos)
      << setting.err;
}

QJsonObject JsonLine(const std::string& line) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

// --json gives values as numbers, with the texts the text form shows beside
// them: get, set, watch and its summary.
TEST_F(CtlOnSim, JsonValuesAreNumbersBesideTheirTexts) {
  StartSim();
  ASSERT_EQ(Status(Ctl({"set", "upper-limit.ch1=100", "lower-limit.ch1=-2.5", "input-type.ch1=7"})),
            0);
  const RunResult get = Ctl({"--json", "get", "upper-limit.ch1", "lower-limit.ch1",
                             "input-type.ch1", "address", "adc16.ch1"});
  ASSERT_EQ(Status(get), 0) << get.err;
  const QJsonObject values = JsonLine(get.out)["values"].toObject();
  const QJsonObject upper = values["upper-limit.ch1"].toObject();
  ASSERT_TRUE(upper["value"].isDouble()) << get.out;
  EXPECT_EQ(upper["value"].toDouble() + 1, 101.0);
  EXPECT_EQ(upper["valueText"].toString(), "100.0");
  EXPECT_EQ(upper["raw"].toInt(), 1000);
  EXPECT_EQ(values["lower-limit.ch1"].toObject()["value"].toDouble(), -2.5);
  const QJsonObject type = values["input-type.ch1"].toObject();
  EXPECT_EQ(type["value"].toInt(-1), 7) << get.out;
  EXPECT_EQ(type["text"].toString(), "4~20mA");
  EXPECT_EQ(values["address"].toObject()["value"].toInt(-1), 1);
  // A converter value: its engineering value as a number and as the text.
  const QJsonObject adc = values["adc16.ch1"].toObject();
  ASSERT_TRUE(adc["engineering"].isDouble()) << get.out;
  EXPECT_NEAR(adc["engineering"].toDouble(), adc["engineeringText"].toString().toDouble(), 1e-9);
  EXPECT_EQ(adc["unit"].toString(), "mA") << get.out;

  const RunResult set = Ctl({"--json", "set", "upper-limit.ch2=12.5"});
  ASSERT_EQ(Status(set), 0) << set.err;
  const QJsonObject written = JsonLine(set.out)["written"].toArray()[0].toObject();
  EXPECT_EQ(written["value"].toDouble(), 12.5) << set.out;
  EXPECT_EQ(written["valueText"].toString(), "12.5");

  // restore's differences: the module's value and the file's as numbers.
  const std::string file = dir / "numbers.json";
  ASSERT_EQ(Status(Ctl({"backup", file})), 0);
  ASSERT_EQ(Status(Ctl({"set", "input-type.ch1=2"})), 0);
  const RunResult dry = Ctl({"--json", "restore", file, "--dry-run"});
  ASSERT_EQ(Status(dry), 0) << dry.err;
  const QJsonArray differences = JsonLine(dry.out)["differences"].toArray();
  ASSERT_EQ(differences.size(), 1) << dry.out;
  const QJsonObject d = differences[0].toObject();
  EXPECT_EQ(d["setting"].toString(), "input-type.ch1");
  EXPECT_EQ(d["module"].toInt(-1), 2) << dry.out;
  EXPECT_EQ(d["moduleText"].toString(), "2 (0-10V)");
  EXPECT_EQ(d["file"].toInt(-1), 7);
  EXPECT_EQ(d["fileText"].toString(), "7 (4~20mA)");

  const RunResult watch = Ctl({"--json", "watch", "--interval", "0", "--count", "3"});
  ASSERT_EQ(Status(watch), 0) << watch.err;
  const std::vector<std::string> lines = Lines(watch.out);
  ASSERT_EQ(lines.size(), 4u) << watch.out;
  double least = 1e9;
  for (size_t i = 0; i < 3; ++i) {
    const QJsonObject sample = JsonLine(lines[i]);
    ASSERT_TRUE(sample["reading.ch1"].isDouble()) << lines[i];
    const QString shown = sample["text"].toObject()["reading.ch1"].toString();
    EXPECT_EQ(sample["reading.ch1"].toDouble(), shown.toDouble()) << lines[i];
    least = std::min(least, sample["reading.ch1"].toDouble());
  }
  const QJsonObject summary = JsonLine(lines[3])["summary"].toObject()["reading.ch1"].toObject();
  ASSERT_TRUE(summary["min"].isDouble()) << lines[3];
  EXPECT_EQ(summary["min"].toDouble(), least);
  EXPECT_EQ(summary["min"].toDouble(), summary["minText"].toString().toDouble());
  EXPECT_EQ(summary["mean"].toDouble(), summary["meanText"].toString().toDouble());
}

// scan's JSON names each station's hardware ID as its text does; find names
// the station address and hardware ID of the module it found, in both forms.
TEST_F(CtlOnSim, ScanAndFindNameTheModulesTheyFound) {
  StartSim({"--address", "7", "--rate", "19200"});
  const RunResult id = Ctl({"-a", "7", "-b", "19200", "get", "hardware-id"});
  ASSERT_EQ(Status(id), 0) << id.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(id.out, m, std::regex(R"(hardware-id = (\d+)\n)"))) << id.out;
  const int hardwareId = std::stoi(m[1]);

  const RunResult scan = Ctl({"--json", "-b", "19200", "scan", "--from", "6", "--to", "8"});
  ASSERT_EQ(Status(scan), 0) << scan.err;
  const QJsonObject json = JsonLine(scan.out);
  EXPECT_EQ(json["found"].toArray(), QJsonArray({7})) << scan.out;
  const QJsonArray stations = json["stations"].toArray();
  ASSERT_EQ(stations.size(), 1) << scan.out;
  EXPECT_EQ(stations[0].toObject()["address"].toInt(), 7);
  EXPECT_EQ(stations[0].toObject()["hardware-id"].toInt(-1), hardwareId) << scan.out;

  // A probe waits only as long as the search allows: three runs on a loaded
  // machine.
  const auto find = [&](std::vector<std::string> extra) {
    std::vector<std::string> args{kCtl, "find", "--ports", "COM3", "--rates", "9600,19200"};
    args.insert(args.begin() + 1, extra.begin(), extra.end());
    RunResult r;
    for (int attempt = 0; attempt < 3 && Status(r = RunToEnd(args, dir, 120000)) != 0; ++attempt) {
    }
    return r;
  };
  const RunResult text = find({});
  ASSERT_EQ(Status(text), 0) << text.err;
  EXPECT_TRUE(std::regex_match(text.out, std::regex(R"(found: COM3 \(\S+ -> \S+\) at 19200 8N1\n)"
                                                    "station 7 \\(hardware ID " +
                                                    std::to_string(hardwareId) + "\\)\n")))
      << text.out;
  const RunResult found = find({"--json"});
  ASSERT_EQ(Status(found), 0) << found.err;
  const QJsonObject f = JsonLine(found.out);
  EXPECT_EQ(f["port"].toString(), "COM3") << found.out;
  EXPECT_EQ(f["rate"].toInt(), 19200);
  EXPECT_EQ(f["format"].toString(), "19200 8N1");
  EXPECT_EQ(f["address"].toInt(), 7);
  EXPECT_EQ(f["hardware-id"].toInt(-1), hardwareId);
}

}  // namespace
