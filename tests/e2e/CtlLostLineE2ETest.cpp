// kv27ctl when a line is lost under it, and when a signal ends it: kv27-sim
// killed under a running watch or scan, on a pty (COM3 of the test's own
// ports folder) and over tcp:// and mbtcp://, beside a line that stays; and
// every signal whose default ends the program, sent to a watch of two ptys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "testing/SimProcess.h"

using namespace kv27;

namespace {

const std::string kCtl = KV27CTL_PATH;

int Times(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Polls `done` (a condition, not a fixed wait) for up to `timeoutMs`.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(20000);
  }
  return true;
}

enum class Kind { kPty, kTcp, kMbtcp };
const char* NameOf(Kind k) { return k == Kind::kPty ? "pty" : k == Kind::kTcp ? "tcp" : "mbtcp"; }

class CtlLostLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    std::filesystem::create_directories(dir / "config/kv27");
    std::filesystem::create_directories(dir / "ports");
    std::filesystem::create_directories(dir / "locks");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("KV27_PORTS", (dir / "ports").c_str(), 1);
    setenv("KV27_LOCK_DIR", (dir / "locks").c_str(), 1);
  }

  // A kv27-sim of `kind` (a pty linked as `com` of the ports folder); the -p
  // text for it, and how its port begins in kv27ctl's lines.
  struct Link {
    std::unique_ptr<SimProcess> sim = std::make_unique<SimProcess>();
    std::string port;   // for -p
    std::string label;  // its name in the output begins so
  };
  // `tcpPort`: the TCP port to listen on (0: any), as a listener that
  // closes opens again at its own.
  Link Start(Kind kind, const std::string& com = "COM3", int tcpPort = 0) {
    Link l;
    std::vector<std::string> args{"--seed", "7"};
    const std::string listen = "127.0.0.1:" + std::to_string(tcpPort);
    if (kind == Kind::kPty) args.insert(args.end(), {"--link", dir / ("ports/" + com)});
    if (kind == Kind::kTcp) args.insert(args.end(), {"--tcp", listen});
    if (kind == Kind::kMbtcp) args.insert(args.end(), {"--mbtcp", listen});
    const Result<void> started =
        l.sim->Start(KV27_SIM_PATH, args, dir / ("sim-" + com + NameOf(kind) + ".err"));
    EXPECT_TRUE(started) << started.text();
    if (kind == Kind::kPty) {
      l.port = com;
      l.label = com + " (";
    } else {
      l.port = l.label = ListenUrlOf(l.sim->readyLine());
    }
    return l;
  }

  // kv27ctl ARGS started without waiting for it, stdout and stderr to
  // files, no core file (SIGQUIT's default writes one).
  pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<std::string> all{kCtl};
    all.insert(all.end(), args.begin(), args.end());
    return SpawnToFiles(all, dir / "ctl.out", dir / "ctl.err", [] {
      const rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
      // Every signal as a program started from a terminal gets it.
      for (int sig = 1; sig < NSIG; ++sig) std::signal(sig, SIG_DFL);
      sigset_t every;
      sigfillset(&every);
      sigprocmask(SIG_UNBLOCK, &every, nullptr);
    });
  }
  std::string Out() const { return Slurp(dir / "ctl.out"); }
  // The end of the output, for a message.
  std::string Tail() const {
    const std::string out = Out();
    return out.substr(out.size() > 600 ? out.size() - 600 : 0);
  }
  std::string Err() const { return Slurp(dir / "ctl.err"); }
  // Sample lines of the port that begins with `label`, so far.
  int Samples(const std::string& label) const {
    return Times(Out(), " " + label) - Times(Out(), "summary " + label);
  }
  // Its end within `timeoutMs`: the status, or -1 after killing it.
  int EndOf(pid_t pid, int timeoutMs = 30000) {
    const int status = WaitForExit(pid, timeoutMs);
    if (status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    return status;
  }
  std::vector<std::string> LocksLeft() const {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir / "locks")) {
      left.push_back(e.path().filename().string());
    }
    return left;
  }
  // The port opens for another run (no exclusive flag, lock or flock left).
  void ExpectFree(const std::string& port, const std::string& after) {
    const RunResult r = RunToEnd({kCtl, "-p", port, "-r", "2", "get", "rate"}, dir, 60000);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << after << ": " << r.err;
    EXPECT_EQ(r.err.find("in use"), std::string::npos) << after << ": " << r.err;
  }

  TempDir dir;
};

// kv27-sim killed under `watch --interval 0 --no-reconnect` of two lines: the lost line is
// told once, has one missed sample and no more, its lock is gone at once,
// the other line keeps sampling, SIGTERM (or SIGINT) ends the run at once
// with both summaries, and the status says samples were lost.
TEST_F(CtlLostLine, WatchTellsALostLineOnceAndTheOtherLineGoesOn) {
  for (const Kind kind : {Kind::kPty, Kind::kTcp, Kind::kMbtcp}) {
    SCOPED_TRACE(NameOf(kind));
    Link lost = Start(kind);
    Link kept = Start(Kind::kTcp);
    const pid_t pid = Spawn({"-p", lost.port, "-p", kept.port, "-r", "0", "watch", "--interval",
                             "0", "--no-reconnect", "--csv", dir / "w.csv"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return Samples(lost.label) >= 3 && Samples(kept.label) >= 3; }))
        << Out() << Err();
    lost.sim->Stop(SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return Times(Err(), "the line hung up") > 0; })) << Err();
    if (kind == Kind::kPty) {
      EXPECT_TRUE(WaitUntil([&] { return LocksLeft().empty(); }, 30000)) << "the lock stays";
    }
    const int lostRows = Samples(lost.label);
    const int keptRows = Samples(kept.label);
    EXPECT_TRUE(WaitUntil([&] { return Samples(kept.label) >= keptRows + 20; }))
        << "the other line stopped: " << Tail();
    EXPECT_EQ(Samples(lost.label), lostRows);
    const int stop = kind == Kind::kTcp ? SIGINT : SIGTERM;
    kill(pid, stop);
    const int status = EndOf(pid);
    ASSERT_NE(status, -1) << strsignal(stop) << " was not taken";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string out = Out(), err = Err();
    EXPECT_EQ(Times(err, "the line hung up"), 1) << err;
    EXPECT_EQ(Times(out, "(the line hung up)"), 2) << "one missed sample, both channels";
    EXPECT_EQ(Samples(lost.label), lostRows);
    EXPECT_EQ(Times(out, "summary " + lost.label), 1) << Tail();
    EXPECT_EQ(Times(out, "summary " + kept.label), 1);
    const std::string csv = Slurp(dir / "w.csv");
    EXPECT_EQ(Times(csv, "the line hung up"), 2) << "one row, both channels";
    EXPECT_EQ(LocksLeft(), std::vector<std::string>{});
  }
}

// A watch whose only line is lost ends by itself with --no-reconnect, --count or not yet
// reached, with status 1 and its summary; --json says the line was lost.
TEST_F(CtlLostLine, AWatchWhoseOnlyLineIsLostEndsWithStatus1) {
  for (const Kind kind : {Kind::kPty, Kind::kTcp, Kind::kMbtcp}) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(NameOf(kind)) + (json ? " json" : " text"));
      Link lost = Start(kind);
      std::vector<std::string> args{"-p", lost.port, "-r", "0"};
      if (json) args.push_back("--json");
      args.insert(args.end(), {"watch", "--interval", "0", "--count", "1000000", "--no-reconnect"});
      const pid_t pid = Spawn(args);
      ASSERT_TRUE(WaitUntil([&] { return Times(Out(), "reading.ch1") >= 3; })) << Out() << Err();
      lost.sim->Stop(SIGKILL);
      const int status = EndOf(pid);
      ASSERT_NE(status, -1) << "still watching a lost line: " << Out().size() << " bytes";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      const std::string out = Out();
      EXPECT_EQ(Times(out, "the line hung up"), 2) << Tail();
      EXPECT_EQ(Times(Err(), "the line hung up"), 1) << Err();
      if (json) {
        const std::string last = LinesOf(out).back();
        const QJsonObject summary =
            QJsonDocument::fromJson(QByteArray::fromStdString(last)).object()["summary"].toObject();
        EXPECT_TRUE(summary["lineLost"].toBool()) << last;
        EXPECT_EQ(summary["reading.ch1"].toObject()["missed"].toInt(), 1) << last;
      } else {
        EXPECT_TRUE(std::regex_search(out, std::regex(R"(reading.ch1: \d+ values, 1 missed)")))
            << Tail();
      }
    }
  }
}

// kv27-sim killed under a scan of 1 ... 247: the run ends with status 1,
// keeps the station found before, and says how far it got, in text and in
// JSON, so that its list is not taken for a whole scan.
TEST_F(CtlLostLine, AScanCutShortByALostLineSaysHowFarItGot) {
  for (const Kind kind : {Kind::kPty, Kind::kTcp}) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(NameOf(kind)) + (json ? " json" : " text"));
      Link lost = Start(kind);
      std::vector<std::string> args{"-p", lost.port, "-r", "0", "-v"};
      if (json) args.push_back("--json");
      args.insert(args.end(), {"scan", "--from", "1", "--to", "247"});
      const pid_t pid = Spawn(args);
      // Station 1 answered, and the probes after it are under way.
      ASSERT_TRUE(WaitUntil([&] { return Times(Err(), "-> 0") >= 4; })) << Err();
      lost.sim->Stop(SIGKILL);
      const int status = EndOf(pid, 60000);
      ASSERT_NE(status, -1);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      const std::string err = Err(), out = Out();
      std::smatch m;
      ASSERT_TRUE(std::regex_search(
          err, m, std::regex(": the scan ended after station ([0-9]+) of 1 \\.\\.\\. 247\n")))
          << err;
      const int reached = std::stoi(m[1].str());
      EXPECT_GE(reached, 3);
      EXPECT_LT(reached, 247);
      EXPECT_EQ(Times(err, "the line hung up"), 1) << err;
      EXPECT_EQ(err.find("no station answered"), std::string::npos) << err;
      if (json) {
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(LinesOf(out).at(0))).object();
        EXPECT_EQ(o["found"].toArray().size(), 1) << out;
        EXPECT_EQ(o["found"].toArray().at(0).toInt(), 1) << out;
        EXPECT_FALSE(o["complete"].toBool(true)) << out;
        EXPECT_EQ(o["scannedTo"].toInt(), reached) << out;
      } else {
        EXPECT_EQ(out.rfind("station 1 answers (hardware ID ", 0), 0u) << out;
        EXPECT_EQ(LinesOf(out).size(), 1u) << out;
      }
    }
  }
}

// The module's line goes and comes back twice under `watch --count 60`: on
// a pty, kv27-sim ends (its link vanishes) and a new one makes the link
// again to another terminal, as an adapter pulled and plugged comes back
// under the same /dev/serial/by-id/ name; over tcp:// and mbtcp:// the
// listener closes and a new one listens at the same address. The watch says each loss and
// return, marks every sample of the gaps as missed for the lost line,
// reads on after each return and ends after its 60 samples with status 0.
TEST_F(CtlLostLine, AWatchReadsOnAcrossTwoLossesOfItsLine) {
  for (const Kind kind : {Kind::kPty, Kind::kTcp, Kind::kMbtcp}) {
    SCOPED_TRACE(NameOf(kind));
    Link link = Start(kind);
    const int tcpPort = kind == Kind::kPty ? 0 : PortOfUrl(link.port);
    const pid_t pid = Spawn({"-p", link.port, "-r", "0", "watch", "--interval", "0.25", "--count",
                             "60", "--csv", dir / "w.csv"});
    ASSERT_GT(pid, 0);
    const auto values = [&] {
      return Times(Out(), "reading.ch1=") - Times(Out(), "reading.ch1= (");
    };
    const auto gaps = [&] { return Times(Out(), "reading.ch1= (line lost)"); };
    for (int loss = 1; loss <= 2; ++loss) {
      SCOPED_TRACE("loss " + std::to_string(loss));
      const int before = values();
      ASSERT_TRUE(WaitUntil([&] { return values() >= before + 3; })) << Tail() << Err();
      ASSERT_EQ(link.sim->Stop(SIGTERM), 0);
      // Away for 2 s: eight samples of a quarter second marked missed.
      const int gapsBefore = gaps();
      ASSERT_TRUE(WaitUntil([&] { return gaps() >= gapsBefore + 8; })) << Tail() << Err();
      link = Start(kind, "COM3", tcpPort);
      ASSERT_TRUE(WaitUntil([&] { return Times(Err(), "the line is back after") == loss; }))
          << Err();
    }
    const int status = EndOf(pid, 120000);
    ASSERT_NE(status, -1) << "still watching: " << Tail();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Err();
    const std::string out = Out(), err = Err();
    const std::vector<std::string> lines = LinesOf(out);
    ASSERT_GE(lines.size(), 60u);
    EXPECT_EQ(Times(out, "reading.ch2="), 60) << "60 samples: " << Tail();
    // Each loss: the sample on the line when it hung up, then the gap.
    EXPECT_EQ(Times(out, "reading.ch1= (the line hung up)"), 2) << out;
    const int gapRows = gaps();
    EXPECT_GE(gapRows, 16);
    EXPECT_EQ(Times(out, "reading.ch2= (line lost)"), gapRows);
    EXPECT_EQ(values() + gapRows + 2, 60) << "no sample of a lost line has a value";
    // Values again after each gap.
    bool inGap = false;
    int returns = 0;
    for (size_t i = 0; i < 60; ++i) {
      const bool missed = lines[i].find("reading.ch1= (") != std::string::npos;
      if (inGap && !missed) ++returns;
      inGap = missed;
    }
    EXPECT_EQ(returns, 2) << out;
    EXPECT_TRUE(
        std::regex_search(out, std::regex("reading.ch1: " + std::to_string(values()) + " values, " +
                                          std::to_string(gapRows + 2) + " missed")))
        << Tail();
    EXPECT_NE(out.find("line lost 2 times, back each time"), std::string::npos) << Tail();
    EXPECT_EQ(Times(err, "the line hung up; opening it again"), 2) << err;
    EXPECT_EQ(Times(err, "the line is back after"), 2) << err;
    EXPECT_GE(Times(err, "; trying again"), 2) << err;
    // The CSV: a header and the 60 samples, the gaps' columns empty.
    const std::vector<std::string> csv = LinesOf(Slurp(dir / "w.csv"));
    ASSERT_EQ(csv.size(), 61u);
    int csvGaps = 0;
    for (const std::string& row : csv) {
      if (row.find(",,,reading.ch1: line lost; reading.ch2: line lost") != std::string::npos)
        ++csvGaps;
    }
    EXPECT_EQ(csvGaps, gapRows);
    EXPECT_EQ(LocksLeft(), std::vector<std::string>{});
  }
}

// --json as fast as the line allows over tcp://: the loss, each failed try
// and the return are events between the samples, and a lost line has one
// missed sample per failed try; the tries follow the back-off. A stop while
// the line is back ends with status 0.
TEST_F(CtlLostLine, AFastJsonWatchHasOneMissedSamplePerFailedTry) {
  Link link = Start(Kind::kTcp);
  const int tcpPort = PortOfUrl(link.port);
  const pid_t pid = Spawn({"-p", link.port, "-r", "0", "--json", "watch", "--interval", "0"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return Times(Out(), "\"reading.ch1\":") >= 3; })) << Out() << Err();
  ASSERT_EQ(link.sim->Stop(SIGTERM), 0);
  ASSERT_TRUE(WaitUntil([&] { return Times(Out(), "\"reopenFailed\"") >= 3; }, 120000)) << Tail();
  link = Start(Kind::kTcp, "COM3", tcpPort);
  ASSERT_TRUE(WaitUntil([&] { return Times(Out(), "\"lineBack\"") == 1; })) << Tail() << Err();
  const auto afterBack = [&] {
    const std::string out = Out();
    const size_t at = out.find("\"lineBack\"");
    return at == std::string::npos ? 0 : Times(out.substr(at), "\"reading.ch1\":");
  };
  ASSERT_TRUE(WaitUntil([&] { return afterBack() >= 3; })) << Tail();
  kill(pid, SIGINT);
  const int status = EndOf(pid);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Err();
  std::vector<std::string> events;
  int failedTries = 0, gapRows = 0, hungUp = 0;
  std::vector<int> nextIn;
  QJsonObject summary;
  for (const std::string& line : LinesOf(Out())) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    ASSERT_FALSE(o.isEmpty()) << line;
    if (o.contains("summary")) {
      summary = o["summary"].toObject();
      continue;
    }
    if (o.contains("event")) {
      events.push_back(o["event"].toString().toStdString());
      EXPECT_EQ(o["port"].toString().toStdString(), link.port) << line;
      EXPECT_FALSE(o["time"].toString().isEmpty()) << line;
      if (events.back() == "reopenFailed") {
        EXPECT_EQ(o["attempt"].toInt(), ++failedTries) << line;
        EXPECT_NE(o["problem"].toString().indexOf("refused"), -1) << line;
        nextIn.push_back(o["nextInMs"].toInt());
      }
      continue;
    }
    const QString problem = o["problem"].toString();
    if (problem == "reading.ch1: line lost; reading.ch2: line lost") {
      ++gapRows;
      EXPECT_TRUE(o["reading.ch1"].isNull() && o["reading.ch2"].isNull()) << line;
      // The gap row follows the failed try it stands for.
      ASSERT_FALSE(events.empty()) << line;
      EXPECT_EQ(events.back(), "reopenFailed") << line;
    } else if (problem.contains("the line hung up")) {
      ++hungUp;
    } else {
      EXPECT_TRUE(o["reading.ch1"].isDouble()) << line;
    }
  }
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events.front(), "lineLost");
  EXPECT_EQ(events.back(), "lineBack");
  EXPECT_EQ(failedTries, int(events.size()) - 2);
  EXPECT_EQ(gapRows, failedTries) << "one missed sample per failed try";
  EXPECT_EQ(hungUp, 1);
  for (size_t i = 0; i < nextIn.size(); ++i) {
    EXPECT_EQ(nextIn[i], std::min(5000, 1000 << i)) << i;
  }
  EXPECT_EQ(summary["lineLosses"].toInt(), 1) << Tail();
  EXPECT_FALSE(summary.contains("lineLost")) << Tail();
  EXPECT_EQ(summary["reading.ch1"].toObject()["missed"].toInt(), gapRows + 1);
}

// Every signal that ends kv27ctl by default and can be caught, sent to a
// watch of two ptys: the program ends (by that signal, or with its summary
// for a stop request) and leaves neither lock file nor exclusive flag.
TEST_F(CtlLostLine, EverySignalThatEndsAWatchLeavesBothPortsFree) {
  Link a = Start(Kind::kPty, "COM3");
  Link b = Start(Kind::kPty, "COM4");
  struct Case {
    int sig;
    bool stop;  // a stop request: watch ends with its summary, status 0
  };
  std::vector<Case> cases = {
      {SIGHUP, true},   {SIGINT, true},   {SIGTERM, true},  {SIGQUIT, false},  {SIGABRT, false},
      {SIGUSR1, false}, {SIGUSR2, false}, {SIGALRM, false}, {SIGXCPU, false},  {SIGVTALRM, false},
      {SIGPROF, false}, {SIGIO, false},   {SIGPWR, false},  {SIGRTMIN, false}, {SIGRTMAX, false}};
#ifdef SIGSTKFLT
  cases.push_back({SIGSTKFLT, false});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sig) + " " + strsignal(c.sig));
    const pid_t pid = Spawn({"-p", "COM3", "-p", "COM4", "-r", "0", "watch", "--interval", "0.05"});
    ASSERT_TRUE(WaitUntil([&] { return Samples("COM3 (") >= 1 && Samples("COM4 (") >= 1; }))
        << Out() << Err();
    ASSERT_EQ(LocksLeft().size(), 2u);
    kill(pid, c.sig);
    const int status = EndOf(pid);
    ASSERT_NE(status, -1) << "still running";
    if (c.stop) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(Times(Out(), "summary "), 2) << Tail();
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    }
    EXPECT_EQ(LocksLeft(), std::vector<std::string>{});
    ExpectFree("COM3", strsignal(c.sig));
    ExpectFree("COM4", strsignal(c.sig));
  }
}

}  // namespace
