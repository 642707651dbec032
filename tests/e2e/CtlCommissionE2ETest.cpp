// kv27ctl commission as a whole program against kv27-sim on a pty: the
// test plays the operator, pulling and plugging modules with kv27-sim's
// signals as kv27ctl's progress lines ask, and checks the report line by
// line, the JSON rows, a refused module, a second run on the same report,
// and a broken profile that sends nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "device/ModuleSettings.h"
#include "jobs/CommissionReport.h"
#include "master/ModuleClient.h"
#include "testing/CommissionProfile.h"
#include "testing/FaultLine.h"
#include "testing/SimProcess.h"
#include "tests/support/SimBehindFaultLine.h"

using namespace kv27;

namespace {

const std::string kCtl = KV27CTL_PATH;

// Drops the time column of a report row, which the clock sets.
std::string WithoutTime(const std::string& row) {
  const size_t a = row.find(',');
  const size_t b = row.find(',', a + 1);
  return row.substr(0, a) + row.substr(b);
}

// The report has `rows` rows, the last one `front` and the profile's
// columns, verified at the first try of every exchange.
void ExpectLastRowVerified(const std::string& report, size_t rows, const std::string& front) {
  const auto lines = LinesOf(Slurp(report));
  ASSERT_EQ(lines.size(), rows + 1);
  EXPECT_EQ(WithoutTime(lines.back()), front + kCommissionProfileColumns + ",verified,,0");
}

// Each line of --json output as an object.
std::vector<QJsonObject> JsonLines(const std::string& out) {
  std::vector<QJsonObject> objects;
  for (const std::string& line : LinesOf(out))
    objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
  return objects;
}

struct Ended {
  int status = -1;  // the exit status; -1 when it had to be killed
  std::string out;
  std::vector<std::string> progress;  // its standard error, line by line
};

class CommissionOnSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ports = dir / "ports";
    std::filesystem::create_directory(ports);
    setenv("KV27_PORTS", ports.c_str(), 1);
    locks = dir / "locks";
    std::filesystem::create_directory(locks);
    setenv("KV27_LOCK_DIR", locks.c_str(), 1);
    const Result<void> started = sim.Start(
        KV27_SIM_PATH, {"--link", ports + "/COM3", "--id", "4659", "--verbose"}, dir / "sim.err");
    ASSERT_TRUE(started.ok()) << started.text();
    std::ofstream(dir / "profile.json") << kCommissionProfileJson;
  }

  // Runs kv27ctl -p COM3 ARGS..., calling `operate` with each line it
  // writes on standard error as it comes (at most two minutes: a loaded
  // machine is slow, never stuck).
  Ended Run(std::vector<std::string> args, const std::function<void(const std::string&)>& operate,
            const std::string& port = "COM3",
            std::chrono::minutes bound = std::chrono::minutes(2)) {
    args.insert(args.begin(), {kCtl, "-p", port});
    int err[2];
    Ended e;
    if (pipe(err) != 0) return e;
    const std::string outPath = dir / "ctl.out";
    const pid_t pid = fork();
    running = pid;
    if (pid == 0) {
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err[1], 2);
      ::close(err[0]);
      ::close(err[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    ::close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string pending;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) break;
      pollfd p{err[0], POLLIN, 0};
      if (::poll(&p, 1, int(left)) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(err[0], buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, size_t(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        e.progress.push_back(line);
        operate(line);
      }
    }
    ::close(err[0]);
    e.status = WaitForExit(
        pid, int(std::max<long long>(1000, std::chrono::duration_cast<std::chrono::milliseconds>(
                                               deadline - std::chrono::steady_clock::now())
                                               .count())));
    if (e.status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    } else {
      e.status = WIFEXITED(e.status) ? WEXITSTATUS(e.status) : -1;
    }
    e.out = Slurp(outPath);
    return e;
  }

  static bool Has(const Ended& e, const std::string& line) {
    return std::find(e.progress.begin(), e.progress.end(), line) != e.progress.end();
  }

  TempDir dir;
  std::string ports;
  std::string locks;
  SimProcess sim;
  pid_t running = -1;  // the kv27ctl of Run
};

// Three modules: the first pulled (SIGUSR1) when told and a new one plugged
// in when asked for (SIGUSR2); the second swapped for the third at once.
TEST_F(CommissionOnSim, ThreeModulesConnectedAndDisconnectedAreInTheReportLineByLine) {
  int done = 0;
  const Ended e =
      Run({"commission", dir / "profile.json", "--first-address", "10", "--count", "3", "--report",
           dir / "batch.csv"},
          [&](const std::string& line) {
            if (line.find("disconnect it") != std::string::npos) {
              ++done;
              EXPECT_EQ(sim.SignalForLine(done == 1 ? SIGUSR1 : SIGUSR2),
                        done == 1 ? "kv27-sim: disconnected"
                                  : "kv27-sim: connected, ID " + std::to_string(4659 + done));
            } else if (line == "connect the next module" && done == 1) {
              EXPECT_EQ(sim.SignalForLine(SIGUSR2), "kv27-sim: connected, ID 4660");
            }
          });
  ASSERT_EQ(e.status, 0) << e.out << ::testing::PrintToString(e.progress);
  EXPECT_TRUE(Has(e, "module 1 of 3: ID 4659 is now station 10, verified \u2014 disconnect it"));
  EXPECT_TRUE(Has(e, "module 3 of 3: ID 4661 is now station 12, verified"));
  EXPECT_TRUE(Has(e, "summary: 3 done, 0 failed, 0 skipped"));
  const auto rows = LinesOf(Slurp(dir / "batch.csv"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0],
            "number,time,hardware-id,address,rate,stop-bits,parity,upper-limit.ch1,"
            "upper-limit.ch2,lower-limit.ch1,lower-limit.ch2,offset.ch1,offset.ch2,input-type.ch1,"
            "input-type.ch2,result,problem,retries");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(WithoutTime(rows[size_t(i) + 1]), std::to_string(i + 1) + "," +
                                                    std::to_string(4659 + i) + "," +
                                                    std::to_string(10 + i) + ",9600,1,none," +
                                                    kCommissionProfileColumns + ",verified,,0");
  }
  // The module now on the line answers at its new address with the
  // profile's settings.
  const RunResult get =
      RunToEnd({kCtl, "-p", "COM3", "-a", "12", "get", "upper-limit.ch1", "input-type.ch2"}, dir);
  EXPECT_EQ(get.out, "upper-limit.ch1 = 250.0\ninput-type.ch2 = 3 (2-10V)\n") << get.err;
}

// One module's requests, as -v shows them: each setting that differs is
// written once and taken on its echo; after the restart the look at the
// new address brings the address and the rate with the hardware ID, and
// the other kept settings are read once more, in their five blocks. Every
// request is one of those (or a retry, which the row counts).
TEST_F(CommissionOnSim, OneModuleIsWrittenOnceAndReadBackInBlocksAfterItsRestart) {
  const Ended e = Run({"-v", "commission", dir / "profile.json", "--first-address", "10", "--count",
                       "1", "--report", dir / "batch.csv"},
                      [](const std::string&) {});
  ASSERT_EQ(e.status, 0) << e.out << ::testing::PrintToString(e.progress);
  const auto rows = LinesOf(Slurp(dir / "batch.csv"));
  ASSERT_EQ(rows.size(), 2u);
  const int retries = std::stoi(rows[1].substr(rows[1].rfind(',') + 1));
  std::map<std::string, int> looks;  // by station
  std::map<std::string, int> reads;  // of two registers, by station and register
  std::map<std::string, int> writes;
  int other = 0;
  for (const std::string& line : e.progress) {
    const size_t arrow = line.find(" -> ");
    if (line.rfind("kv27ctl:", 0) == 0 || arrow == std::string::npos) continue;
    std::istringstream bytes(line.substr(arrow + 4));
    std::string station, function, regHi, regLo, countHi, countLo;
    bytes >> station >> function >> regHi >> regLo >> countHi >> countLo;
    const std::string reg = regHi + regLo;
    if (function == "03" && reg == "001E" && countHi + countLo == "0004") {
      ++looks[station];
    } else if (function == "03" && countHi + countLo == "0002") {
      ++reads[station + " " + reg];
    } else if (function == "06") {
      ++writes[reg];
    } else {
      ++other;
    }
  }
  EXPECT_EQ(other, 0) << ::testing::PrintToString(e.progress);
  EXPECT_GE(looks["00"], 1);  // the look that found it
  EXPECT_GE(looks["0A"], 1);  // the look for it at station 10 after its restart
  // The profile's eight settings, the address and the restart code.
  EXPECT_EQ(writes.size(), size_t(kCommissionProfileChanges) + 2);
  int written = 0;
  for (const auto& [reg, n] : writes) written += n;
  // Stop bits and parity, the limits, the input types, the offsets: before
  // the writes and at the verification.
  EXPECT_EQ(reads.size(), 10u) << ::testing::PrintToString(reads);
  int read = 0;
  for (const auto& [block, n] : reads) read += n;
  EXPECT_EQ(written + read, kCommissionProfileChanges + 2 + 10 + retries)
      << ::testing::PrintToString(e.progress);
}

// The same module connected again is refused and nothing is written to it;
// a second run on the report continues its numbering; --json gives a row a
// line.
TEST_F(CommissionOnSim, ADoneModuleIsRefusedAndASecondRunContinuesTheReport) {
  const std::string report = dir / "batch.csv";
  bool replugged = false;
  bool firstDone = false;
  const Ended first =
      Run({"commission", dir / "profile.json", "--first-address", "20", "--count", "2", "--report",
           report},
          [&](const std::string& line) {
            if (line.find("disconnect it") != std::string::npos) {
              firstDone = true;
              sim.SignalForLine(SIGUSR1);  // pulled ...
            } else if (line == "connect the next module" && !replugged && firstDone) {
              replugged = true;
              sim.SignalForLine(SIGUSR1);  // ... and plugged in again
            } else if (line.find("is already done") != std::string::npos) {
              sim.SignalForLine(SIGUSR2);  // another one in its place
            }
          });
  ASSERT_EQ(first.status, 0) << ::testing::PrintToString(first.progress);
  EXPECT_TRUE(Has(first, "ID 4659 is already done (station 20): connect a different module"));
  EXPECT_TRUE(Has(first, "summary: 2 done, 0 failed, 1 skipped"));

  // The module on the line (4660, done) is refused by a second run, which
  // goes on with a new one as number 3 and station 22.
  const Ended second = Run({"--json", "commission", dir / "profile.json", "--first-address", "20",
                            "--count", "1", "--report", report},
                           [&](const std::string& line) {
                             if (line.find("is already done") != std::string::npos) {
                               sim.SignalForLine(SIGUSR2);
                             }
                           });
  ASSERT_EQ(second.status, 0) << ::testing::PrintToString(second.progress);
  ExpectLastRowVerified(report, 3, "3,4661,22,9600,1,none,");
  const auto out = JsonLines(second.out);
  ASSERT_EQ(out.size(), 2u) << second.out;
  const QJsonObject& row = out[0];
  EXPECT_EQ(row.value("number").toInt(), 3);
  EXPECT_EQ(row.value("hardware-id").toInt(), 4661);
  EXPECT_EQ(row.value("address").toInt(), 22);
  EXPECT_EQ(row.value("result").toString(), "verified");
  EXPECT_EQ(row.value("settings").toObject().value("upper-limit.ch1").toString(), "250.0");
  const QJsonObject& summary = out[1];
  EXPECT_EQ(summary.value("done").toInt(), 1);
  EXPECT_EQ(summary.value("skipped").toInt(), 1);
}

// Without a count the batch runs until Ctrl-C: it ends with its summary,
// and a module done is counted as done.
TEST_F(CommissionOnSim, CtrlCEndsTheBatchWithItsSummary) {
  const Ended e = Run({"commission", dir / "profile.json", "--first-address", "40"},
                      [&](const std::string& line) {
                        if (line.find("disconnect it") != std::string::npos) {
                          sim.SignalForLine(SIGUSR1);
                        } else if (line == "connect the next module" && running > 0) {
                          // The operator has no module left, and ends it.
                          if (std::ifstream(dir / "ctl.out").peek() != EOF) kill(running, SIGINT);
                        }
                      });
  EXPECT_EQ(e.status, 0) << ::testing::PrintToString(e.progress);
  EXPECT_TRUE(Has(e, "summary: 1 done, 0 failed, 0 skipped"))
      << ::testing::PrintToString(e.progress);
  EXPECT_EQ(LinesOf(e.out).size(), 1u) << e.out;
}

// --dry-run shows what the first module found would get, and writes nothing.
TEST_F(CommissionOnSim, ADryRunShowsTheWritesOfTheFirstModuleAndWritesNothing) {
  const Ended e = Run({"commission", dir / "profile.json", "--first-address", "10", "--dry-run"},
                      [](const std::string&) {});
  ASSERT_EQ(e.status, 0) << ::testing::PrintToString(e.progress);
  const auto out = LinesOf(e.out);
  ASSERT_EQ(out.size(), 11u) << e.out;
  EXPECT_EQ(out.front(), "dry run: ID 4659 would become station 10");
  EXPECT_EQ(out[1], "upper-limit.ch1: module 100.0, to write 250.0");
  EXPECT_EQ(out[9], "address: module 1, to write 10");
  EXPECT_EQ(out.back(), "then a restart; nothing written");
  // Nor does its progress say it configures anything.
  EXPECT_TRUE(Has(e,
                  "module 1: ID 4659 found, reading what it would get as station 10 (dry run: "
                  "nothing is written)"))
      << ::testing::PrintToString(e.progress);
  for (const std::string& line : e.progress) {
    EXPECT_EQ(line.find("configuring"), std::string::npos) << line;
  }
  const std::string heard = Slurp(dir / "sim.err");
  EXPECT_NE(heard.find("<- 00 03"), std::string::npos) << heard;
  EXPECT_EQ(heard.find("<- 00 06"), std::string::npos) << heard;
}

// A profile that is not one, or a plan that cannot be carried out, is
// refused with status 2 before the port is opened: the module hears
// nothing.
TEST_F(CommissionOnSim, ABrokenProfileIsRefusedBeforeThePortIsOpened) {
  std::ofstream(dir / "broken.json") << "{\"version\": \"1.1\",\n \"time\": 3}\n";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"commission", dir / "broken.json", "--first-address", "10"},
       "kv27ctl: " + dir / "broken.json" + ":2: \"time\" must be a text"},
      {{"commission", dir / "none.json", "--first-address", "10"}, "kv27ctl: cannot read "},
      {{"commission", dir / "profile.json"}, "kv27ctl: commission needs --first-address N"},
      {{"commission", dir / "profile.json", "--first-address", "10", "--set-stop-bits", "1.5"},
       "kv27ctl: a PC port cannot run 9600 8N1.5"},
  };
  for (const Case& c : cases) {
    const Ended e = Run(c.args, [](const std::string&) {});
    EXPECT_EQ(e.status, 2) << c.says;
    ASSERT_FALSE(e.progress.empty()) << c.says;
    EXPECT_EQ(e.progress[0].rfind(c.says, 0), 0u) << e.progress[0];
  }
  // kv27-sim --verbose logs every request it hears: there was none.
  EXPECT_EQ(Slurp(dir / "sim.err").find("<-"), std::string::npos) << Slurp(dir / "sim.err");
}

// The holding registers of each module kv27-sim pulled or replaced, from
// its --verbose log ("kv27-sim: ID 4659 holds 0008=0000 ..."): hardware ID
// -> register -> value, the last state logged.
std::map<int, std::map<uint16_t, uint16_t>> HeldByModule(const std::string& log) {
  std::map<int, std::map<uint16_t, uint16_t>> held;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string sim, id, holds;
    int hardwareId = -1;
    if (!(words >> sim >> id >> hardwareId >> holds) || sim != "kv27-sim:" || holds != "holds") {
      continue;
    }
    auto& regs = held[hardwareId];
    regs.clear();
    for (std::string pair; words >> pair;) {
      regs[uint16_t(std::stoul(pair.substr(0, 4), nullptr, 16))] =
          uint16_t(std::stoul(pair.substr(5), nullptr, 16));
    }
  }
  return held;
}

// The CSV fields of a report row (no field of these rows is quoted but the
// problem, which is last but one).
std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (char c : row) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

// Report rows that say what the module does not hold: a value other than
// the module's, or "verified" where the module lacks the profile or the
// address. `why` gets each such row.
struct RowCount {
  int verified = 0, failed = 0, wrong = 0, retries = 0;
};
RowCount CountRows(const std::vector<std::string>& rows,
                   const std::map<int, std::map<uint16_t, uint16_t>>& held, std::string& why) {
  RowCount n;
  const std::vector<SettingRef> refs = ReportSettings();
  const std::vector<std::string> profile = Fields(kCommissionProfileColumns);
  for (size_t r = 1; r < rows.size(); ++r) {
    const std::vector<std::string> f = Fields(rows[r]);
    const size_t first = 7;  // number, time, ID, address, rate, stop bits, parity
    // A report of an earlier version ends at the problem.
    const bool withRetries = f.size() == first + refs.size() + 3;
    if (!withRetries && f.size() != first + refs.size() + 2) {
      ++n.wrong;
      why += rows[r] + " (columns)\n";
      continue;
    }
    const bool verified = f[first + refs.size()] == "verified";
    ++(verified ? n.verified : n.failed);
    if (withRetries) n.retries += std::stoi(f.back());
    const auto module = held.find(std::stoi(f[2]));
    bool ok = module != held.end();
    for (size_t i = 0; ok && i < refs.size(); ++i) {
      const auto reg = module->second.find(RegisterOf(*refs[i].row, refs[i].channel));
      const auto logical =
          reg == module->second.end() ? std::nullopt : LogicalOf(*refs[i].row, reg->second);
      const std::string holds = logical ? StoredText(*refs[i].row, *logical) : "?";
      if (!f[first + i].empty() && f[first + i] != holds) ok = false;
      if (verified && (f[first + i] != profile[i] || holds != profile[i])) ok = false;
    }
    if (ok && verified) {
      const auto address = module->second.find(kRegAddress);
      ok = address != module->second.end() && std::to_string(address->second) == f[3];
    }
    if (!ok) {
      ++n.wrong;
      why += rows[r] + "\n";
    }
  }
  return n;
}

// A batch of ten through a line that faults one reply in ten: kv27ctl
// commission tries each exchange again, so the batch gets through (before
// it did, none of ten was verified); no row says anything the module does
// not hold, failed rows (without retries) included. A loaded machine adds
// timeouts of its own at 200 ms, hence the floor below ten.
struct FaultRun {
  LineFault fault;
  std::vector<std::string> options;  // before the command
  int leastVerified;                 // of ten
};

class CommissionThroughFaults : public CommissionOnSim,
                                public ::testing::WithParamInterface<FaultRun> {};

TEST_P(CommissionThroughFaults, NoRowIsWrong) {
  const FaultRun& c = GetParam();
  FaultLine line;
  FaultPlan plan;
  plan.fault = c.fault;
  plan.probability = 0.1;
  // KV27_FAULT_SEED picks other faulted replies, KV27_FAULT_SCALE more
  // modules, for runs beyond the suite's.
  const char* seed = std::getenv("KV27_FAULT_SEED");
  plan.seed = seed && std::atoll(seed) > 0 ? uint64_t(std::atoll(seed)) : 25;
  const Result<void> lined = line.Start(ports + "/COM3", 1, plan);
  ASSERT_TRUE(lined) << lined.text();
  setenv("KV27_PORTS", line.PortsPath().c_str(), 1);
  const int count = int(ScaledCount(10));
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"commission", dir / "profile.json", "--first-address", "10", "--count",
                           std::to_string(count), "--report", dir / "batch.csv"});
  int done = 0;
  const Ended e = Run(
      args,
      [&](const std::string& said) {
        // Each module done, verified or not, is replaced by a new one.
        if (said.find("disconnect it") != std::string::npos) {
          ++done;
          EXPECT_EQ(sim.SignalForLine(SIGUSR2),
                    "kv27-sim: connected, ID " + std::to_string(4659 + done));
        }
      },
      "COM1", std::chrono::minutes(4) * (count / 10));
  line.Stop();
  // The last one's registers into the log too.
  EXPECT_EQ(sim.SignalForLine(SIGUSR1), "kv27-sim: disconnected");
  const auto rows = LinesOf(Slurp(dir / "batch.csv"));
  ASSERT_EQ(rows.size(), size_t(count) + 1) << ::testing::PrintToString(e.progress);
  std::string why;
  // The log line of the last module is written before the reply to the
  // signal, so it is there.
  const RowCount n = CountRows(rows, HeldByModule(Slurp(dir / "sim.err")), why);
  const FaultCounts counts = line.Counts();
  std::printf(
      "commissioning line faults: %s%s: %d of %d modules verified, %d failed, %d rows "
      "wrong, %d retries (%ld of %ld replies faulted)\n",
      LineFaultName(c.fault), c.options.size() > 2 ? ", -r 0" : "", n.verified, count, n.failed,
      n.wrong, n.retries, counts.Faulted(), counts.replies);
  EXPECT_EQ(n.wrong, 0) << why;
  EXPECT_GE(n.verified, c.leastVerified) << ::testing::PrintToString(e.progress);
  EXPECT_GT(counts.Faulted(), 10);
  EXPECT_EQ(e.status, n.failed > 0 ? 1 : 0) << ::testing::PrintToString(e.progress);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CommissionThroughFaults,
    ::testing::Values(FaultRun{LineFault::kDropReply, {"-t", "200ms"}, 7},
                      FaultRun{LineFault::kBitFlip, {"-t", "200ms"}, 7},
                      FaultRun{LineFault::kLate, {"-t", "200ms"}, 7},
                      // Without retries modules fail; their rows are right.
                      FaultRun{LineFault::kDropReply, {"-t", "200ms", "-r", "0"}, 0}),
    [](const ::testing::TestParamInfo<FaultRun>& info) {
      std::string name = LineFaultName(info.param.fault);
      name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
      return name + (info.param.options.size() > 2 ? "WithoutRetries" : "");
    });

// A run ended at the report's rename left its temporary file and a module
// in no row, at station 1 of a growing bus: the next run removes the file,
// skips station 1 and names it, and the new module gets station 3.
TEST_F(CommissionOnSim, AnAddressInUseIsSkippedAndALeftoverOfTheReportRemoved) {
  SimProcess bus;
  const Result<void> started =
      bus.Start(KV27_SIM_PATH, {"--tcp", "0", "--modules", "2", "--id", "8001"}, dir / "bus.err");
  ASSERT_TRUE(started) << started.text();
  const std::string url = ListenUrlOf(bus.readyLine());
  ASSERT_FALSE(url.empty()) << bus.readyLine();
  const std::string report = dir / "batch.csv";
  std::ofstream(report) << ReportHeader();
  const std::string leftover = report + ".Xk3q9Z";
  std::ofstream(leftover) << ReportHeader() << "1,t,8001,1,9600,1,none,"
                          << kCommissionProfileColumns << ",verified,,0\n";
  const std::string notOurs = report + ".Xk3q9";
  std::ofstream(notOurs) << ReportHeader();
  const Ended e = Run(
      {"--json", "commission", dir / "profile.json", "--first-address", "1", "--from-address", "2",
       "--count", "1", "--report", report},
      [](const std::string&) {}, url);
  ASSERT_EQ(e.status, 0) << ::testing::PrintToString(e.progress);
  EXPECT_TRUE(Has(e, "removed batch.csv.Xk3q9Z, left by a run that ended while writing the report"))
      << ::testing::PrintToString(e.progress);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(notOurs));
  EXPECT_TRUE(
      Has(e, "summary: 1 done, 0 failed, 0 skipped; in use, not given: station 1 (ID 8001)"))
      << ::testing::PrintToString(e.progress);
  ExpectLastRowVerified(report, 1, "1,8002,3,9600,1,none,");
  const auto out = JsonLines(e.out);
  ASSERT_EQ(out.size(), 2u) << e.out;
  const QJsonObject& summary = out[1];
  EXPECT_EQ(summary.value("in-use").toArray().at(0).toObject().value("address").toInt(), 1);
  EXPECT_EQ(summary.value("in-use").toArray().at(0).toObject().value("hardware-id").toInt(), 8001);
  // Each station answers with its own ID: 8001 at 1, 8002 now at 3.
  for (const auto& [station, id] : {std::pair{"1", "8001"}, std::pair{"3", "8002"}}) {
    const RunResult get = RunToEnd({kCtl, "-p", url, "-a", station, "get", "hardware-id"}, dir);
    EXPECT_EQ(get.out, std::string("hardware-id = ") + id + "\n") << get.err;
  }
}

}  // namespace
