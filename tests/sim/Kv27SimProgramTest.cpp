// kv27-sim as a program on a pseudo-terminal, with third-party masters:
// libmodbus and mbpoll. Every test starts its own module in its own
// directory and waits for its ready line.
#include <gtest/gtest.h>
#include <modbus.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "device/LineSettings.h"
#include "device/RegisterMap.h"
#include "serial/BaudTable.h"
#include "serial/ComPortMap.h"
#include "serial/posix/PosixSerialLibrary.h"
#include "sim/PtyModule.h"
#include "sim/SimOptions.h"
#include "testing/SimProcess.h"

using namespace kv27;

namespace {

using kv27::LineFormat;
using kv27::Parity;
using kv27::StopBits;

const std::string kSim = KV27_SIM_PATH;
const std::string kMbpoll = MBPOLL_PATH;

// The value mbpoll printed for register `ref`: its line is "[ref]: \t<u>",
// followed by " (<signed>)" when the register reads negative as signed.
std::optional<int> MbpollValue(const std::string& out, int ref) {
  const std::string tag = "[" + std::to_string(ref) + "]:";
  const auto at = out.find(tag);
  if (at == std::string::npos) return std::nullopt;
  std::istringstream line(out.substr(at + tag.size(), out.find('\n', at) - at - tag.size()));
  int u = 0;
  if (!(line >> u)) return std::nullopt;
  char open = 0;
  int s = 0;
  if (line >> open >> s && open == '(') return s;
  return u;
}

// A libmodbus RTU master on the module's link, with a response timeout of one
// second (generous for a loaded machine; the module answers within a few ms).
class Master {
 public:
  Master(const std::string& device, int baud, char parity, int stopBits, int slave) {
    ctx_ = modbus_new_rtu(device.c_str(), baud, parity, 8, stopBits);
    if (!ctx_) return;
    modbus_set_slave(ctx_, slave);
    modbus_set_response_timeout(ctx_, 1, 0);
    connected_ = modbus_connect(ctx_) == 0;
  }
  ~Master() {
    if (!ctx_) return;
    if (connected_) modbus_close(ctx_);
    modbus_free(ctx_);
  }
  bool ok() const { return ctx_ && connected_; }
  modbus_t* ctx() { return ctx_; }

  // The register value, or the errno of the failure as a negative number.
  int ReadHolding(int reg) {
    uint16_t v = 0;
    return modbus_read_registers(ctx_, reg, 1, &v) == 1 ? v : -errno;
  }
  int ReadInput(int reg) {
    uint16_t v = 0;
    return modbus_read_input_registers(ctx_, reg, 1, &v) == 1 ? v : -errno;
  }
  int Write(int reg, uint16_t value) {
    return modbus_write_register(ctx_, reg, value) == 1 ? 0 : -errno;
  }

 private:
  modbus_t* ctx_ = nullptr;
  bool connected_ = false;
};

class Kv27SimProgram : public ::testing::Test {
 protected:
  // Starts the module with `args` and a link COM1 in the test's directory.
  void StartSim(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--link", link});
    const Result<void> started = sim.Start(kSim, args, dir / "sim.err");
    ASSERT_TRUE(started) << started.text() << Slurp(dir / "sim.err");
  }

  void TearDown() override {
    if (sim.pid() > 0) {
      const int status = sim.Stop(SIGTERM);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      struct stat st {};
      EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is removed at the end";
    }
  }

  TempDir dir;
  std::string link = dir / "COM1";
  SimProcess sim;
};

TEST_F(Kv27SimProgram, ReadsTheScaledReadingsAndTheyAgree) {
  StartSim();
  Master m(link, 9600, 'N', 1, 1);
  ASSERT_TRUE(m.ok()) << modbus_strerror(errno);
  for (int ch = 0; ch < 2; ++ch) {
    const int u = m.ReadInput(kv27::kRegAdc16 + ch);
    const int scaled = m.ReadHolding(kv27::kRegScaled + ch);
    const int adc12 = m.ReadHolding(kv27::kRegAdc12 + ch);
    ASSERT_GE(u, 0) << modbus_strerror(-u);
    ASSERT_GE(scaled, 0) << modbus_strerror(-scaled);
    ASSERT_GE(adc12, 0);
    // The default scale is 0.0 ... 100.0; readings stay within 15 % ... 85 %.
    EXPECT_GE(int16_t(scaled), 150);
    EXPECT_LE(int16_t(scaled), 850);
    // Read some 25 ms apart (each read crosses the line both ways at 9600
    // bit/s), the readings still agree to a few counts.
    EXPECT_NEAR(scaled, 1000.0 * u / 65535, 6) << ch;
    EXPECT_NEAR(adc12, 4095.0 * u / 65535, 6) << ch;
  }
}

TEST_F(Kv27SimProgram, WaveMovesTheReadingsOverTheRange) {
  // A two-second swing: within a few seconds the readings pass both above
  // 85 % and below 15 % of the range, which the drift never reaches.
  StartSim({"--wave", "2"});
  Master m(link, 9600, 'N', 1, 1);
  ASSERT_TRUE(m.ok()) << modbus_strerror(errno);
  int lowest = 65535, highest = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((lowest > 65535 * 15 / 100 || highest < 65535 * 85 / 100) &&
         std::chrono::steady_clock::now() < deadline) {
    const int u = m.ReadInput(kv27::kRegAdc16);
    ASSERT_GE(u, 0) << modbus_strerror(-u);
    lowest = std::min(lowest, u);
    highest = std::max(highest, u);
  }
  EXPECT_LE(lowest, 65535 * 15 / 100);
  EXPECT_GE(highest, 65535 * 85 / 100);
  EXPECT_GE(lowest, 65535 * 4 / 100);  // 5 % to 95 %, not the ends
  EXPECT_LE(highest, 65535 * 96 / 100);
}

TEST_F(Kv27SimProgram, WritesTheUpperLimitAndReadsItBack) {
  StartSim();
  Master m(link, 9600, 'N', 1, 1);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.Write(kv27::kRegUpperLimit, uint16_t(-105)), 0);
  EXPECT_EQ(m.Write(kv27::kRegUpperLimit + 1, 1234), 0);
  EXPECT_EQ(int16_t(m.ReadHolding(kv27::kRegUpperLimit)), -105);
  EXPECT_EQ(m.ReadHolding(kv27::kRegUpperLimit + 1), 1234);
  // The offset keeps eight bits and reads back signed.
  EXPECT_EQ(m.Write(kv27::kRegOffset, 0x00FB), 0);
  EXPECT_EQ(m.ReadHolding(kv27::kRegOffset), 0xFFFB);
}

TEST_F(Kv27SimProgram, ExceptionsReachLibmodbusAsItsErrors) {
  StartSim();
  Master m(link, 9600, 'N', 1, 1);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.ReadHolding(0x0005), -EMBXILADD);
  EXPECT_EQ(m.ReadInput(kv27::kRegUpperLimit), -EMBXILADD);
  EXPECT_EQ(m.Write(kv27::kRegInputType, 8), -EMBXILVAL);
  EXPECT_EQ(m.Write(kv27::kRegHardwareId, 1), -EMBXILADD);
  uint8_t coils[1];
  EXPECT_EQ(modbus_read_bits(m.ctx(), 0, 1, coils), -1);
  EXPECT_EQ(errno, EMBXILFUN);
  // The probe's five registers are all there.
  uint16_t probe[5];
  EXPECT_EQ(modbus_read_registers(m.ctx(), 0, 5, probe), 5) << modbus_strerror(errno);
  EXPECT_EQ(probe[2], kv27::kModuleTypeCode);
}

TEST_F(Kv27SimProgram, MasterAtAnotherRateTimesOut) {
  StartSim();
  {
    Master fast(link, 19200, 'N', 1, 1);
    ASSERT_TRUE(fast.ok());
    EXPECT_EQ(fast.ReadHolding(kv27::kRegScaled), -ETIMEDOUT);
  }
  // The module is still there for a master at its own rate.
  Master right(link, 9600, 'N', 1, 1);
  ASSERT_TRUE(right.ok());
  EXPECT_GE(right.ReadHolding(kv27::kRegScaled), 0);
}

TEST_F(Kv27SimProgram, AnswersOnlyTheLineSettingsItRuns) {
  StartSim({"--rate", "19200", "--stop", "2", "--parity", "odd"});
  struct Case {
    int baud;
    char parity;
    int stop;
    bool answered;
  };
  const Case cases[] = {
      {19200, 'O', 2, true},
      {19200, 'N', 2, false},
      {19200, 'O', 1, false},
      {9600, 'O', 2, false},
  };
  for (const auto& c : cases) {
    Master m(link, c.baud, c.parity, c.stop, 1);
    ASSERT_TRUE(m.ok());
    const int v = m.ReadHolding(kv27::kRegRate);
    if (c.answered) {
      EXPECT_EQ(v, 6) << c.baud << c.parity << c.stop;
    } else {
      EXPECT_EQ(v, -ETIMEDOUT) << c.baud << c.parity << c.stop;
    }
  }
}

TEST_F(Kv27SimProgram, AnswersAddressZeroAndItsOwnOnly) {
  StartSim({"--address", "7"});
  {
    Master own(link, 9600, 'N', 1, 7);
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(own.ReadHolding(kv27::kRegAddress), 7);
  }
  {
    Master any(link, 9600, 'N', 1, 0);
    ASSERT_TRUE(any.ok());
    EXPECT_EQ(any.ReadHolding(kv27::kRegAddress), 7);
  }
  Master other(link, 9600, 'N', 1, 8);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other.ReadHolding(kv27::kRegAddress), -ETIMEDOUT);
}

// SIGUSR1 pulls the module off the line and plugs it in again with its
// settings; SIGUSR2 plugs a new one in its place, as delivered, with the
// next hardware ID.
TEST_F(Kv27SimProgram, SignalsPullAndPlugTheModule) {
  StartSim({"--id", "4660", "--address", "7"});
  Master m(link, 9600, 'N', 1, 0);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.ReadHolding(kv27::kRegHardwareId), 4660);
  EXPECT_EQ(m.Write(kv27::kRegUpperLimit, 250), 0);
  struct Step {
    int signal;
    const char* said;
    int id;     // what station 0 answers then; -ETIMEDOUT for nothing
    int upper;  // its upper limit
  };
  const Step steps[] = {
      {SIGUSR1, "kv27-sim: disconnected", -ETIMEDOUT, -ETIMEDOUT},
      {SIGUSR1, "kv27-sim: connected, ID 4660", 4660, 250},
      {SIGUSR2, "kv27-sim: connected, ID 4661", 4661, 1000},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(sim.SignalForLine(step.signal), step.said);
    EXPECT_EQ(m.ReadHolding(kv27::kRegHardwareId), step.id) << step.said;
    EXPECT_EQ(m.ReadHolding(kv27::kRegUpperLimit), step.upper) << step.said;
  }
  EXPECT_EQ(m.ReadHolding(kv27::kRegAddress), 7);
}

TEST_F(Kv27SimProgram, RestartOverTheLineMovesItToTheWrittenRate) {
  StartSim();
  {
    Master m(link, 9600, 'N', 1, 1);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.Write(kv27::kRegRate, 7), 0);  // 38400
    EXPECT_EQ(m.ReadHolding(kv27::kRegScaled) >= 0, true) << "still at 9600 before the restart";
    EXPECT_EQ(m.Write(kv27::kRegRestart, kv27::kRestartCode), 0) << "the restart is answered";
    EXPECT_EQ(m.ReadHolding(kv27::kRegRate), -ETIMEDOUT);
  }
  Master m(link, 38400, 'N', 1, 1);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.ReadHolding(kv27::kRegRate), 7);
}

TEST_F(Kv27SimProgram, RepliesArePacedAtTheLineRate) {
  StartSim({"--rate", "1200", "--turnaround", "0"});
  Master m(link, 1200, 'N', 1, 1);
  ASSERT_TRUE(m.ok());
  modbus_set_response_timeout(m.ctx(), 3, 0);
  uint16_t regs[5];
  // Five registers: a 15-byte reply, 15 x 10 bits at 1200 bit/s = 125 ms
  // at the least (a loaded machine only makes it longer).
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(modbus_read_registers(m.ctx(), kv27::kRegAdc16, 5, regs), 5);
  EXPECT_GE(std::chrono::steady_clock::now() - t0,
            std::chrono::milliseconds(15 * 10 * 1000 / 1200));
}

TEST_F(Kv27SimProgram, MbpollReadsAndWritesIt) {
  StartSim();
  const RunResult write = RunToEnd({kMbpoll, "-m", "rtu", "-a", "1", "-b", "9600", "-P", "none",
                                    "-t", "4", "-0", "-r", "60", "-1", "-o", "2", link, "65511"},
                                   dir);
  ASSERT_TRUE(WIFEXITED(write.status) && WEXITSTATUS(write.status) == 0) << write.out << write.err;
  const RunResult read =
      RunToEnd({kMbpoll, "-m", "rtu", "-a", "1",  "-b", "9600", "-P", "none", "-t",
                "4",     "-0", "-r",  "40", "-c", "2",  "-1",   "-o", "2",    link},
               dir);
  ASSERT_TRUE(WIFEXITED(read.status) && WEXITSTATUS(read.status) == 0) << read.out << read.err;
  // 65511 is -25 as a 16-bit register (mbpoll takes no negative values for
  // one register). With the upper limit of CH1 at -2.5 and the lower at 0.0, CH1's scaled
  // reading lies between -2.5 and 0; CH2's on its untouched 0.0 ... 100.0.
  const auto ch1 = MbpollValue(read.out, 40);
  ASSERT_TRUE(ch1.has_value()) << read.out;
  EXPECT_LE(*ch1, 0);
  EXPECT_GE(*ch1, -25);
  const auto ch2 = MbpollValue(read.out, 41);
  ASSERT_TRUE(ch2.has_value()) << read.out;
  EXPECT_GE(*ch2, 150);
  EXPECT_LE(*ch2, 850);
  // Function 04 on the probe's registers.
  const RunResult input =
      RunToEnd({kMbpoll, "-m", "rtu", "-a", "1",  "-b", "9600", "-P", "none", "-t",
                "3",     "-0", "-r",  "2",  "-c", "1",  "-1",   "-o", "2",    link},
               dir);
  EXPECT_NE(input.out.find("[2]: \t39"), std::string::npos) << input.out << input.err;
}

TEST_F(Kv27SimProgram, VerboseLogsRequestsAndRepliesAsHex) {
  StartSim({"--verbose"});
  {
    Master m(link, 9600, 'N', 1, 1);
    ASSERT_TRUE(m.ok());
    ASSERT_EQ(m.ReadHolding(kv27::kRegModuleType), kv27::kModuleTypeCode);
  }
  ASSERT_EQ(sim.Stop(SIGINT), 0);
  const std::string err = Slurp(dir / "sim.err");
  EXPECT_NE(err.find("<- 01 03 00 02 00 01 25 CA"), std::string::npos) << err;
  EXPECT_NE(err.find("-> 01 03 02 00 27 F8 5E"), std::string::npos) << err;
  struct stat st {};
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "SIGINT removes the link too";
}

// The line of `log` that starts (after its time stamp) with `what`, as
// {time in ms, rest}; no value when there is none.
std::optional<std::pair<double, std::string>> LogLine(const std::string& log,
                                                      const std::string& what) {
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    double ms = 0;
    std::string tag;
    if (fields >> ms >> tag && tag == what) {
      std::string rest;
      std::getline(fields, rest);
      return std::pair{ms, rest};
    }
  }
  return std::nullopt;
}

// Waits (up to 20 s, reading the file again every 10 ms) for a log line
// starting with `what`.
std::optional<std::pair<double, std::string>> AwaitLogLine(const std::string& path,
                                                           const std::string& what) {
  for (int waited = 0; waited < 20000; waited += 10) {
    if (auto line = LogLine(Slurp(path), what)) return line;
    ::poll(nullptr, 0, 10);
  }
  return std::nullopt;
}

// Opens COM1 at 9600 8N1 and asks station 1 for its module type.
void AskModuleType(PosixSerialLibrary& lib) {
  ASSERT_EQ(lib.sio_open(1), kSioOk);
  ASSERT_EQ(lib.sio_ioctl(1, GetBaudCode(9600), kSioData8), kSioOk);
  const ByteFrame request = WithCRC({0x01, 0x03, 0x00, 0x02, 0x00, 0x01});
  ASSERT_EQ(lib.sio_write(1, request.data(), int(request.size())), 8);
}

TEST_F(Kv27SimProgram, VerboseStampsAReplyWhenItsBytesAreWritten) {
  StartSim({"--verbose", "--turnaround", "800"});
  PosixSerialLibrary lib(ComPortMap::ForDirectory(dir.path()), UucpLocks({dir.path()}));
  ASSERT_NO_FATAL_FAILURE(AskModuleType(lib));
  ByteFrame got;
  for (int waited = 0; waited < 20000 && got.size() < 7; waited += 10) {
    pollfd p{lib.Descriptor(1), POLLIN, 0};
    ::poll(&p, 1, 10);
    uint8_t buf[16];
    const int n = lib.sio_read(1, buf, sizeof buf);
    if (n > 0) got.insert(got.end(), buf, buf + n);
  }
  ASSERT_EQ(GetHEXString(got), "01 03 02 00 27 F8 5E");
  const auto sent = AwaitLogLine(dir / "sim.err", "->");
  ASSERT_TRUE(sent.has_value()) << Slurp(dir / "sim.err");
  const auto heard = LogLine(Slurp(dir / "sim.err"), "<-");
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(sent->second, " 01 03 02 00 27 F8 5E");
  // The turnaround, then seven characters at 9600 bit/s (7.3 ms).
  EXPECT_GE(sent->first - heard->first, 800.0 + 7.0) << Slurp(dir / "sim.err");
  lib.sio_close(1);
}

TEST_F(Kv27SimProgram, VerboseDoesNotLogAReplyCutShortByTheEnd) {
  StartSim({"--verbose", "--turnaround", "10000"});
  PosixSerialLibrary lib(ComPortMap::ForDirectory(dir.path()), UucpLocks({dir.path()}));
  ASSERT_NO_FATAL_FAILURE(AskModuleType(lib));
  ASSERT_TRUE(AwaitLogLine(dir / "sim.err", "<-").has_value()) << Slurp(dir / "sim.err");
  // Stopped within its turnaround: the reply never goes out.
  const int status = sim.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string log = Slurp(dir / "sim.err");
  EXPECT_FALSE(LogLine(log, "->").has_value()) << log;
  uint8_t buf[16];
  EXPECT_LE(lib.sio_read(1, buf, sizeof buf), 0);
  lib.sio_close(1);
}

TEST_F(Kv27SimProgram, ReadyLineNamesTheLinkAndTheTerminal) {
  StartSim();
  EXPECT_NE(sim.readyLine().find(link), std::string::npos) << sim.readyLine();
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u) << target;
  EXPECT_NE(sim.readyLine().find(target), std::string::npos);
}

TEST_F(Kv27SimProgram, ReplacesAStaleLinkButNoOtherFile) {
  ASSERT_EQ(symlink("/dev/null-gone", link.c_str()), 0);
  StartSim();
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u);
  ASSERT_EQ(sim.Stop(), 0);
  struct stat st {};
  EXPECT_NE(lstat(link.c_str(), &st), 0);

  std::ofstream(dir / "COM2") << "not a link";
  const RunResult r = RunToEnd({kSim, "--link", dir / "COM2"}, dir);
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status;
  EXPECT_NE(r.err.find("not a symbolic link"), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(dir / "COM2"), "not a link");
}

// The tool's own serial library on the module's link: what it sets on the
// pty is what the module reads back.
TEST_F(Kv27SimProgram, AnswersTheToolsSerialLibrary) {
  StartSim({"--parity", "odd", "--rate", "4800"});
  PosixSerialLibrary lib(ComPortMap::ForDirectory(dir.path()));
  ASSERT_EQ(lib.sio_open(1), kSioOk);
  const ByteFrame probe = WithCRC({0x00, 0x03, 0x00, 0x00, 0x00, 0x05});
  // Reads without waiting, as the tool's poll does, every 10 ms up to `ms`.
  const auto collect = [&](int ms) {
    ByteFrame got;
    for (int waited = 0; waited < ms && got.size() < 15; waited += 10) {
      uint8_t buf[64];
      const int n = lib.sio_read(1, buf, sizeof buf);
      if (n > 0) got.insert(got.end(), buf, buf + n);
      ::poll(nullptr, 0, 10);
    }
    return got;
  };
  struct Case {
    int mode;
    bool answered;
  };
  for (const Case c :
       {Case{kSioData8 | kSioParityNone, false}, Case{kSioData8 | kSioParityOdd, true},
        Case{kSioData8 | kSioParityOdd | kSioStop2, false}}) {
    ASSERT_EQ(lib.sio_ioctl(1, GetBaudCode(4800), c.mode), kSioOk);
    ASSERT_EQ(lib.sio_write(1, probe.data(), int(probe.size())), 8);
    const ByteFrame got = collect(c.answered ? 5000 : 1000);
    if (c.answered) {
      ASSERT_EQ(got.size(), 15u) << c.mode;
      EXPECT_TRUE(CheckCRC(got, 15));
      EXPECT_EQ(GetHEXString(ByteFrame(got.begin(), got.begin() + 3)), "00 03 0A");
      // Bytes 3-6 the converter values, 7-8 the module type.
      EXPECT_EQ(got[7], 0x00);
      EXPECT_EQ(got[8], 0x27);
    } else {
      EXPECT_TRUE(got.empty()) << c.mode;
    }
  }
  lib.sio_close(1);
}

// CPU time used by `pid` so far, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), {});
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST_F(Kv27SimProgram, BlocksWhileIdleEvenAfterATerminalUserLeft) {
  StartSim();
  {
    // A user opens and closes the terminal: the master side must not start
    // reporting a hang-up.
    Master m(link, 9600, 'N', 1, 1);
    ASSERT_TRUE(m.ok());
    ASSERT_GE(m.ReadHolding(kv27::kRegScaled), 0);
  }
  const long before = CpuTicks(sim.pid());
  // A measuring window, not a wait for the program: a busy loop would use
  // the whole half second.
  ::poll(nullptr, 0, 500);
  const long used = CpuTicks(sim.pid()) - before;
  EXPECT_LE(used, sysconf(_SC_CLK_TCK) / 20) << "CPU ticks in 0.5 s";
  Master again(link, 9600, 'N', 1, 1);
  ASSERT_TRUE(again.ok());
  EXPECT_GE(again.ReadHolding(kv27::kRegScaled), 0);
}

TEST(Kv27SimOptions, BadOptionsGiveUsageAndStatus2) {
  TempDir dir;
  const std::vector<std::vector<std::string>> bad = {
      {"--rate", "14400"},
      {"--rate", "43000"},
      {"--rate"},
      {"--stop", "3"},
      {"--parity", "mark"},
      {"--address", "0"},
      {"--address", "248"},
      {"--address", "x"},
      {"--turnaround", "-1"},
      {"--bogus"},
      {"COM1"},
      {"--verbose=yes"},
      {"--wave", "0"},
      {"--wave", "1.5"},
      {"--wave", "86401"},
      {"--wave"},
      {"--id", "65536"},
      {"--id", "-1"},
  };
  for (const auto& args : bad) {
    std::vector<std::string> argv{kSim};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = RunToEnd(argv, dir);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2) << args[0] << " " << r.status;
    EXPECT_NE(r.err.find("usage: kv27-sim"), std::string::npos) << args[0];
    EXPECT_EQ(r.out.find("ready"), std::string::npos);
  }
  const RunResult help = RunToEnd({kSim, "--help"}, dir);
  EXPECT_TRUE(WIFEXITED(help.status) && WEXITSTATUS(help.status) == 0);
  EXPECT_NE(help.out.find("--turnaround"), std::string::npos);
  EXPECT_NE(help.out.find("--wave"), std::string::npos);
  EXPECT_NE(help.out.find("SIGUSR1"), std::string::npos);
}

TEST(Kv27SimOptions, WaveTakesItsPeriodInSeconds) {
  const Result<SimCommand> none = ParseSimOptions({});
  ASSERT_TRUE(none) << none.text();
  EXPECT_FALSE(none->help);
  EXPECT_FALSE(none->options.waveMs.has_value());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--wave", "60"}, std::vector<std::string>{"--wave=60"}}) {
    const Result<SimCommand> r = ParseSimOptions(args);
    ASSERT_TRUE(r) << r.text();
    EXPECT_EQ(r->options.waveMs, 60000u);
  }
}

TEST(Kv27SimOptions, HoldTakesTwoReadingsInTenths) {
  EXPECT_FALSE(ParseSimOptions({})->options.heldReadings.has_value());
  const struct {
    const char* text;
    int16_t ch1, ch2;
  } good[] = {{"50.0,-12.3", 500, -123},
              {"50,-12", 500, -120},
              {"-0.5,3276.7", -5, 32767},
              {"-3276.8,0", -32768, 0}};
  for (const auto& row : good) {
    const Result<SimCommand> r = ParseSimOptions({std::string("--hold=") + row.text});
    ASSERT_TRUE(r) << row.text << ": " << r.text();
    ASSERT_TRUE(r->options.heldReadings.has_value()) << row.text;
    EXPECT_EQ((*r->options.heldReadings)[0], row.ch1) << row.text;
    EXPECT_EQ((*r->options.heldReadings)[1], row.ch2) << row.text;
  }
  for (const char* bad : {"50.0", "50.0,", ",1", "1.25,0", "1.,0", "3276.8,0", "a,b", "1,2,3",
                          "1e2,0", "-,1", "1.-5,0"}) {
    const Result<SimCommand> r = ParseSimOptions({"--hold", bad});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.text(), std::string("--hold ") + bad +
                            ": two readings with one decimal at most, as 50.0,-12.3");
  }
  EXPECT_NE(SimUsage("kv27-sim").find("  --hold CH1,CH2    hold both scaled readings"),
            std::string::npos);
}

// The line settings' part of the usage and of the refusals, now built from
// the line settings: the texts stay as they were written.
TEST(Kv27SimOptions, LineSettingsInTheUsageAndTheRefusals) {
  const std::string usage = SimUsage("kv27-sim");
  for (const char* line :
       {"usage: kv27-sim [--link PATH] [--rate BPS] [--stop 1|1.5|2] [--parity none|odd|even]\n",
        "  --rate BPS        300 600 1200 2400 4800 9600 19200 38400 57600 115200 (9600)\n",
        "  --stop N          stop bits: 1, 1.5 or 2 (1)\n",
        "  --parity P        none, odd or even (none)\n"}) {
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
  const struct {
    std::vector<std::string> args;
    const char* problem;
  } refused[] = {
      {{"--stop", "3"}, "--stop 3: 1, 1.5 or 2"},
      {{"--parity", "mark"}, "--parity mark: none, odd or even"},
      {{"--rate", "56000"}, "--rate 56000: no serial port runs this rate"},
      {{"--rate", "14400"}, "--rate 14400: not a rate of the module"},
      // The station range, said as the usage says it.
      {{"--address", "0"}, "--address 0: 1 to 247"},
      {{"--address=248"}, "--address 248: 1 to 247"},
      {{"--tcp", "0", "--modules", "248"}, "--modules 248: 1 to 247"},
  };
  for (const auto& r : refused) {
    const Result<SimCommand> parsed = ParseSimOptions(r.args);
    ASSERT_FALSE(parsed) << r.problem;
    EXPECT_EQ(parsed.text(), r.problem);
  }
  EXPECT_NE(
      usage.find("  --address N       station address 1-247 (1); given again behind --tcp or\n"),
      std::string::npos);
  EXPECT_NE(
      usage.find("  --modules N       behind --tcp or --mbtcp: N modules (1-247) on the bus,\n"),
      std::string::npos);
  const Result<SimCommand> ok =
      ParseSimOptions({"--rate", "115200", "--stop", "1.5", "--parity", "even"});
  ASSERT_TRUE(ok) << ok.text();
  EXPECT_EQ(ok->options.line, (LineFormat{115200, StopBits::kOneAndHalf, Parity::kEven}));
  for (const char* help : {"--help", "-h"}) {
    const Result<SimCommand> asked = ParseSimOptions({"--rate", "9600", help});
    ASSERT_TRUE(asked) << help;
    EXPECT_TRUE(asked->help) << help;
  }
}

TEST(TerminalMatches, WhatAPtyKeepsOfTheParity) {
  // The speed lives in c_cflag on Linux: set the flags first, then the speed.
  const auto with = [](tcflag_t cflag, speed_t speed = B9600) {
    termios t{};
    t.c_cflag = cflag;
    cfsetospeed(&t, speed);
    return t;
  };
  const LineFormat none{9600, StopBits::kOne, Parity::kNone},
      odd{9600, StopBits::kOne, Parity::kOdd}, even{9600, StopBits::kOne, Parity::kEven};
  EXPECT_TRUE(TerminalMatches(with(CS8), none));
  EXPECT_TRUE(TerminalMatches(with(CS8), even)) << "a pty shows even parity as none";
  EXPECT_FALSE(TerminalMatches(with(CS8), odd));
  // Odd on a pty: PARENB cleared, PARODD kept.
  EXPECT_TRUE(TerminalMatches(with(CS8 | PARODD), odd));
  EXPECT_FALSE(TerminalMatches(with(CS8 | PARODD), none));
  // A real port keeps both bits.
  EXPECT_TRUE(TerminalMatches(with(CS8 | PARENB | PARODD), odd));
  EXPECT_TRUE(TerminalMatches(with(CS8 | PARENB), even));
  EXPECT_FALSE(TerminalMatches(with(CS8 | PARENB), none));
  EXPECT_TRUE(
      TerminalMatches(with(CS8 | CSTOPB), (LineFormat{9600, StopBits::kTwo, Parity::kNone})));
  EXPECT_TRUE(TerminalMatches(with(CS8 | CSTOPB),
                              (LineFormat{9600, StopBits::kOneAndHalf, Parity::kNone})));
  EXPECT_FALSE(TerminalMatches(with(CS8 | CSTOPB), none));
  EXPECT_FALSE(TerminalMatches(with(CS7), none));
  EXPECT_FALSE(TerminalMatches(with(CS8, B19200), none));
  EXPECT_TRUE(
      TerminalMatches(with(CS8, B19200), (LineFormat{19200, StopBits::kOne, Parity::kNone})));
}

}  // namespace
