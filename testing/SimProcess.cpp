/*
 * Starts programs with fork and execv and gathers what they print. One-shot runs write to files,
 * which RunToEnd reads back once the child has been reaped. SimProcess instead holds the read end
 * of a stdout pipe: Start takes the first line from it, and text that came along after that line
 * waits in unread_ for SignalForLine. Start has to come first, as SignalForLine and Stop do
 * nothing without a child.
 */
#include "testing/SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/FileSizeLimit.h"

namespace kv27 {

TempDir::TempDir() {
  // mkdtemp writes the generated name over the X's, so it needs a modifiable string. On failure
  // path_ stays empty, which the destructor takes as nothing to remove.
  std::string pattern = (std::filesystem::temp_directory_path() / "kv27-sim-test-XXXXXX").string();
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// "a\nb" and "a\nb\n" both give two lines; an empty line in the middle is kept as "".
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int WaitForExit(pid_t pid, int timeoutMs) {
  // A pidfd becomes readable when its process ends, so poll can wait for that with a time limit.
  // For a child still running, waitpid with WNOHANG returns 0 rather than the pid, which makes the
  // result -1 and leaves the child to be reaped later.
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    ::poll(&p, 1, timeoutMs);
    ::close(pidfd);
  }
  int status = 0;
  return waitpid(pid, &status, pidfd >= 0 ? WNOHANG : 0) == pid ? status : -1;
}

pid_t SpawnToFiles(const std::vector<std::string>& argv, const std::string& outPath,
                   const std::string& errPath, void (*inChild)()) {
  // Both files are opened in the parent, so they exist and are empty by the time this returns. If
  // either cannot be opened, nothing is forked and the result is -1. The copies dup2 makes lose
  // O_CLOEXEC, so only descriptors 1 and 2 reach the program.
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t pid = -1;
  if (out >= 0 && err >= 0) pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    if (inChild) inChild();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
  return pid;
}

// Output goes through files because the parent only waits: a pipe nobody reads would fill up and
// block the child.
RunResult RunToEnd(const std::vector<std::string>& argv, const TempDir& dir, int timeoutMs,
                   const RunSetup& setup) {
  const std::string outPath = dir / "run.out", errPath = dir / "run.err";
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string& outTo = setup.stdoutTo.empty() ? outPath : setup.stdoutTo;
    const int out = ::open(outTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    // A status of 126 means the limit could not be set, 127 that the program could not be started.
    if (setup.fileSizeLimit != 0 && !LimitFileSizeForExec(setup.fileSizeLimit)) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  RunResult r;
  r.status = WaitForExit(pid, timeoutMs);
  // The kill is followed by a second waitpid so that no zombie remains. The status stays -1, and
  // what was written before the kill is still collected.
  if (r.status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (setup.stdoutTo.empty()) r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  return r;
}

SimProcess::~SimProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

Result<void> SimProcess::Start(const std::string& program, const std::vector<std::string>& args,
                               const std::string& stderrPath, int timeoutMs) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return Problem{"pipe"};
  pid_ = fork();
  if (pid_ == 0) {
    // A test that dies (a crash, SIGPIPE into `| head`) takes its module
    // with it instead of leaving it running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(pipeFds[1], 1);
    const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ::close(pipeFds[1]);
  out_ = pipeFds[0];
  // The deadline covers the whole wait: each pass polls only for the time left, so output that
  // trickles in cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return Problem{"no ready line in time; got: " + text};
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, int(left)) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    // read returns 0 once no process holds the write end, which is why the parent closed its own
    // copy. A failed fork ends here too. pid_ is kept on failure, so the destructor still kills
    // and reaps a child that was started.
    if (n <= 0) return Problem{"ended before its ready line; got: " + text};
    text.append(buf, size_t(n));
    const auto nl = text.find('\n');
    if (nl != std::string::npos) {
      // One read may bring more than the first line: "x ready\nabc" leaves "abc" in unread_.
      readyLine_ = text.substr(0, nl);
      unread_ = text.substr(nl + 1);
      if (readyLine_.size() >= 5 && readyLine_.compare(readyLine_.size() - 5, 5, "ready") == 0) {
        return {};
      }
      return Problem{"first line does not end in ready: " + readyLine_};
    }
  }
}

std::string SimProcess::SignalForLine(int sig, int timeoutMs) {
  if (pid_ <= 0 || out_ < 0) return {};
  kill(pid_, sig);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Buffered text is searched before the pipe is polled, so a line that arrived earlier is
    // handed out first. A partial line stays in unread_ for the next call when time runs out.
    if (const auto nl = unread_.find('\n'); nl != std::string::npos) {
      std::string line = unread_.substr(0, nl);
      unread_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return {};
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, int(left)) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return {};
    unread_.append(buf, size_t(n));
  }
}

int SimProcess::Stop(int sig, int timeoutMs) {
  if (pid_ <= 0) return -1;
  kill(pid_, sig);
  const int status = WaitForExit(pid_, timeoutMs);
  // Once reaped, the process ID may be reused by the system, so it is forgotten. After a timeout
  // it is kept, and the destructor can still kill the child.
  if (status != -1) pid_ = -1;
  return status;
}

std::string ListenUrlOf(const std::string& readyLine) {
  for (const char* scheme : {"mbtcp://", "tcp://"}) {
    const size_t at = readyLine.find(scheme);
    if (at == std::string::npos) continue;
    if (at > 0 && readyLine[at - 1] == 'b') continue;  // "tcp://" inside "mbtcp://"
    // The address runs up to the next comma; without one, the length is clamped to the end of the
    // line.
    return readyLine.substr(at, readyLine.find(',', at) - at);
  }
  return {};
}

int PortOfUrl(const std::string& url) {
  const size_t colon = url.rfind(':');
  if (colon == std::string::npos || colon + 1 >= url.size()) return 0;
  return std::atoi(url.c_str() + colon + 1);
}

}  // namespace kv27
