#pragma once
// Runs kv27-sim as a child process for end-to-end tests: starts it, waits for
// its "ready" line on stdout (never a sleep), and stops it with a signal.
// Also a temporary directory that removes itself.
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/Result.h"

namespace kv27 {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole text of the file at `path` ("" when it cannot be read).
std::string Slurp(const std::string& path);
// `text`'s lines, without their ends.
std::vector<std::string> LinesOf(const std::string& text);

// Waits up to `timeoutMs` for `pid` to end; its exit status (as from waitpid),
// or -1 when it did not end in time.
int WaitForExit(pid_t pid, int timeoutMs);

// A program's run to its end: exit status and both outputs.
struct RunResult {
  int status = -1;  // as from waitpid; -1 when it had to be killed
  std::string out;
  std::string err;
};

// What a run gets besides its arguments.
struct RunSetup {
  std::string stdoutTo;      // a file or device for stdout ("/dev/full"); "" to collect it
  rlim_t fileSizeLimit = 0;  // a full disk (FileSizeLimit.h) past so many bytes; 0 for none
};

// Runs `argv` to its end (killing it after `timeoutMs`), collecting stdout
// and stderr through files in `dir`.
RunResult RunToEnd(const std::vector<std::string>& argv, const TempDir& dir, int timeoutMs = 20000,
                   const RunSetup& setup = {});

// Starts `argv` without waiting for it, its stdout and stderr going to the
// files `outPath` and `errPath` (made or emptied before it starts, so that
// nothing of an earlier run is read for its); `inChild`, when given, runs
// in the child before the program starts. Its process ID, or -1.
pid_t SpawnToFiles(const std::vector<std::string>& argv, const std::string& outPath,
                   const std::string& errPath, void (*inChild)() = nullptr);

// The address a network module's ready line names ("tcp://127.0.0.1:40123",
// "mbtcp://..."), or "" when it names none.
std::string ListenUrlOf(const std::string& readyLine);
// The TCP port of such an address, or 0.
int PortOfUrl(const std::string& url);

class SimProcess {
 public:
  SimProcess() = default;
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess();  // kills a program still running

  // Starts `program` with `args`, stderr going to `stderrPath`, and waits up
  // to `timeoutMs` for a stdout line ending in "ready". The problem when it
  // ended or stayed silent instead.
  Result<void> Start(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stderrPath, int timeoutMs = 30000);

  // Sends `sig` and waits for the end; the exit status (as from waitpid), or
  // -1 when the program did not end in time.
  int Stop(int sig = SIGTERM, int timeoutMs = 30000);

  pid_t pid() const { return pid_; }
  const std::string& readyLine() const { return readyLine_; }

  // Sends `sig` and waits up to `timeoutMs` for the next line the program
  // writes on stdout (kv27-sim's "kv27-sim: disconnected" after SIGUSR1);
  // the line without its end, or "" when none came.
  std::string SignalForLine(int sig, int timeoutMs = 30000);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string readyLine_;
  std::string unread_;  // stdout after the last line handed out
};

}  // namespace kv27
