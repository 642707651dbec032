// kv27-sim behind a TCP listener on loopback: as a Modbus TCP gateway with
// several modules on its bus, read and written by libmodbus, and as a serial
// device server passing RTU frames, paced as the bus would.
#include <gtest/gtest.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "codec/Crc16.h"
#include "device/RegisterMap.h"
#include "sim/SimOptions.h"
#include "testing/ReadBytes.h"
#include "testing/SimProcess.h"

using namespace kv27;

namespace {

const std::string kSim = KV27_SIM_PATH;

// A libmodbus Modbus TCP client on 127.0.0.1 at `port`, one second per reply.
class TcpClient {
 public:
  explicit TcpClient(int port) {
    ctx_ = modbus_new_tcp("127.0.0.1", port);
    if (!ctx_) return;
    modbus_set_response_timeout(ctx_, 1, 0);
    connected_ = modbus_connect(ctx_) == 0;
  }
  ~TcpClient() {
    if (!ctx_) return;
    if (connected_) modbus_close(ctx_);
    modbus_free(ctx_);
  }
  bool ok() const { return connected_; }
  // The register, or -errno.
  int Read(int unit, int reg) {
    modbus_set_slave(ctx_, unit);
    uint16_t v = 0;
    return modbus_read_registers(ctx_, reg, 1, &v) == 1 ? v : -errno;
  }
  int Write(int unit, int reg, uint16_t value) {
    modbus_set_slave(ctx_, unit);
    return modbus_write_register(ctx_, reg, value) == 1 ? 0 : -errno;
  }

 private:
  modbus_t* ctx_ = nullptr;
  bool connected_ = false;
};

// A plain TCP connection to 127.0.0.1 at `port`, or -1.
int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

struct NetworkSim {
  bool Start(const std::vector<std::string>& args) {
    if (const Result<void> started = sim.Start(kSim, args, dir / "sim.err"); !started) {
      ADD_FAILURE() << started.text() << Slurp(dir / "sim.err");
      return false;
    }
    url = ListenUrlOf(sim.readyLine());
    port = PortOfUrl(url);
    return port > 0;
  }
  ~NetworkSim() {
    if (sim.pid() <= 0) return;
    const int status = sim.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  TempDir dir;
  SimProcess sim;
  std::string url;
  int port = 0;
};

TEST(NetworkSimTest, AModbusTcpGatewayWithSeveralModulesAnswersEachAtItsUnit) {
  NetworkSim s;
  ASSERT_TRUE(s.Start({"--mbtcp", "127.0.0.1:0", "--modules", "3", "--address", "5"}));
  EXPECT_EQ(s.url.rfind("mbtcp://127.0.0.1:", 0), 0u) << s.sim.readyLine();
  TcpClient a(s.port);
  ASSERT_TRUE(a.ok()) << modbus_strerror(errno);
  std::set<int> ids;
  for (int unit = 5; unit <= 7; ++unit) {
    const int id = a.Read(unit, kRegHardwareId);
    ASSERT_GE(id, 0) << unit << ": " << modbus_strerror(-id);
    ids.insert(id);
    EXPECT_NE(s.sim.readyLine().find(std::to_string(id)), std::string::npos);
  }
  EXPECT_EQ(ids.size(), 3u) << "each module its own hardware ID";
  // A write through one connection is what another one reads: one bus.
  ASSERT_EQ(a.Write(6, kRegUpperLimit, 1234), 0);
  TcpClient b(s.port);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.Read(6, kRegUpperLimit), 1234);
  EXPECT_NE(b.Read(5, kRegUpperLimit), 1234);
  // Nobody at unit 4 or at 0 (several modules would answer at once).
  EXPECT_EQ(b.Read(4, kRegUpperLimit), -ETIMEDOUT);
  EXPECT_EQ(b.Read(0, kRegUpperLimit), -ETIMEDOUT);
  // An exception comes back as Modbus TCP too.
  EXPECT_EQ(b.Read(5, 0x7777), -EMBXILADD);
}

TEST(NetworkSimTest, ADeviceServerPassesRtuFramesPacedAsTheBusCarriesThem) {
  NetworkSim s;
  ASSERT_TRUE(s.Start({"--tcp", "0", "--rate", "9600"}));
  EXPECT_EQ(s.url.rfind("tcp://127.0.0.1:", 0), 0u) << s.sim.readyLine();
  const int fd = ConnectLoopback(s.port);
  ASSERT_GE(fd, 0);
  const ByteFrame request = WithCRC({0x01, 0x03, 0x00, 0x3C, 0x00, 0x01});
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
  const ByteFrame reply = ReadBytes(fd, 7, 10000);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(reply.size(), 7u);
  EXPECT_TRUE(CheckCRC(reply, 7));
  EXPECT_EQ(ByteFrame(reply.begin(), reply.begin() + 3), (ByteFrame{0x01, 0x03, 0x02}));
  // 8 + 7 characters of 10 bits at 9600 bit/s and the 5 ms turnaround.
  EXPECT_GE(ms, 15 * 10 * 1000.0 / 9600 + 5 - 0.5);
  // Address 0 reaches a module alone on its bus.
  const ByteFrame any = WithCRC({0x00, 0x03, 0x00, 0x21, 0x00, 0x01});
  ASSERT_EQ(::send(fd, any.data(), any.size(), 0), ssize_t(any.size()));
  const ByteFrame idReply = ReadBytes(fd, 7, 10000);
  ASSERT_EQ(idReply.size(), 7u);
  EXPECT_EQ(idReply[0], 0x00);
  ::close(fd);
}

TEST(NetworkSimTest, TheBusCarriesOneFrameAtATimeForAllItsClients) {
  NetworkSim s;
  ASSERT_TRUE(s.Start({"--tcp", "0", "--rate", "1200", "--modules", "2", "--turnaround", "0"}));
  const int first = ConnectLoopback(s.port);
  const int second = ConnectLoopback(s.port);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const ByteFrame one = WithCRC({0x01, 0x03, 0x00, 0x3C, 0x00, 0x01});
  const ByteFrame two = WithCRC({0x02, 0x03, 0x00, 0x3C, 0x00, 0x01});
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(::send(first, one.data(), 8, 0), 8);
  ASSERT_EQ(::send(second, two.data(), 8, 0), 8);
  const ByteFrame a = ReadBytes(first, 7, 10000);
  const ByteFrame b = ReadBytes(second, 7, 10000);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(a.size(), 7u);
  ASSERT_EQ(b.size(), 7u);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(b[0], 2);
  // Two exchanges of 15 characters at 1200 bit/s, one after the other.
  EXPECT_GE(ms, 2 * 15 * 10 * 1000.0 / 1200 - 1);
  ::close(first);
  ::close(second);
}

// What a process uses, from /proc: its resident memory in kB and its CPU
// time (user and system) in seconds; -1 when it cannot be read.
long RssKbOf(pid_t pid) {
  std::istringstream status(Slurp("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}
double CpuSecondsOf(pid_t pid) {
  const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream rest(stat.substr(end + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i < 14 && rest >> field; ++i) {
  }
  if (!(rest >> utime >> stime)) return -1;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

const ByteFrame kReadUpperLimit = WithCRC({0x01, 0x03, 0x00, 0x3C, 0x00, 0x01});

// One request on `fd` and its reply, within a generous bound: true when the
// reply came whole.
bool Answered(int fd) {
  if (::send(fd, kReadUpperLimit.data(), kReadUpperLimit.size(), MSG_NOSIGNAL) != 8) return false;
  const ByteFrame reply = ReadBytes(fd, 7, 20000);
  return reply.size() == 7 && CheckCRC(reply, 7);
}

// A client that sends requests without end and never reads its replies: the
// server stops reading it once its replies are not taken (so the flood
// stalls in TCP's flow control), keeps no more for it than a few replies,
// and still answers another client at once, also after the flood has gone.
TEST(NetworkSimTest, AClientThatNeverReadsStarvesNeitherTheServerNorTheOthers) {
  NetworkSim s;
  ASSERT_TRUE(s.Start({"--tcp", "0", "--rate", "115200"}));
  const long rssBefore = RssKbOf(s.sim.pid());
  ASSERT_GT(rssBefore, 0);
  const int other = ConnectLoopback(s.port);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(Answered(other));
  const int flood = ConnectLoopback(s.port);
  ASSERT_GE(flood, 0);
  ByteFrame burst;
  while (burst.size() < 4096) {
    burst.insert(burst.end(), kReadUpperLimit.begin(), kReadUpperLimit.end());
  }
  // Until the connection takes no more (the server reads no more), or 32 MB.
  size_t sent = 0;
  const auto start = std::chrono::steady_clock::now();
  while (sent < (size_t(32) << 20) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    const ssize_t n = ::send(flood, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN) break;
    // Full for now: once more after the other client's request, which
    // must be answered all the same.
    EXPECT_TRUE(Answered(other)) << "after " << sent / 8 << " requests of the flood";
    pollfd p{flood, POLLOUT, 0};
    if (::poll(&p, 1, 2000) == 0) break;  // the server has stopped reading it
  }
  EXPECT_LT(sent, size_t(32) << 20) << "the server read the whole flood";
  const long rssFlooded = RssKbOf(s.sim.pid());
  EXPECT_LT(rssFlooded - rssBefore, 8 * 1024) << rssBefore << " kB before, " << rssFlooded << " kB";
  EXPECT_TRUE(Answered(other)) << "while the flood waits";
  ::close(flood);
  EXPECT_TRUE(Answered(other)) << "after the flood has gone";
  EXPECT_TRUE(Answered(other));
  EXPECT_LT(RssKbOf(s.sim.pid()) - rssBefore, 8 * 1024);
  ::close(other);
}

// kv27-sim with 64 descriptors and more connections than it can take: it
// rests instead of spinning on the listener (little CPU time while they
// wait), still serves the connections it has, and takes new ones once
// connections close.
TEST(NetworkSimTest, WithoutAFreeDescriptorItRestsAndServesAgainWhenConnectionsClose) {
  TempDir dir;
  SimProcess sim;
  const Result<void> started =
      sim.Start("/bin/bash", {"-c", "ulimit -n 64 && exec \"$0\" --tcp 0", kSim}, dir / "sim.err");
  ASSERT_TRUE(started) << started.text() << Slurp(dir / "sim.err");
  const int port = PortOfUrl(ListenUrlOf(sim.readyLine()));
  ASSERT_GT(port, 0) << sim.readyLine();
  const int first = ConnectLoopback(port);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(Answered(first));
  const std::string fdDir = "/proc/" + std::to_string(sim.pid()) + "/fd";
  const auto open = [&] {
    std::error_code ec;
    return int(std::distance(std::filesystem::directory_iterator(fdDir, ec),
                             std::filesystem::directory_iterator()));
  };
  const auto connectTo = [port] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int c = fd < 0 ? -1 : ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    EXPECT_TRUE(c == 0 || errno == EINPROGRESS) << std::strerror(errno);
    return fd;
  };
  // Until every descriptor is used: one connection at a time, each taken
  // while one is free (the connections queued beyond the listener's
  // backlog would otherwise wait for TCP's retries).
  std::vector<int> waiting;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (open() < 64 && std::chrono::steady_clock::now() < until) {
    const int before = open();
    waiting.push_back(connectTo());
    while (open() == before && std::chrono::steady_clock::now() < until) {
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 5);
    }
  }
  ASSERT_EQ(open(), 64) << "the connections were not taken";
  // Then more than it can take: queued, at least one of them made.
  const size_t taken = waiting.size();
  while (waiting.size() < 100) waiting.push_back(connectTo());
  pollfd made{waiting[taken], POLLOUT, 0};
  ASSERT_EQ(::poll(&made, 1, 30000), 1) << "no connection was queued";
  // A span of two seconds of wall time: spinning takes most of it even on
  // a loaded machine, resting next to nothing.
  const double cpuBefore = CpuSecondsOf(sim.pid());
  const auto from = std::chrono::steady_clock::now();
  pollfd none{-1, 0, 0};
  ::poll(&none, 0, 2000);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  const double cpu = CpuSecondsOf(sim.pid()) - cpuBefore;
  EXPECT_LT(cpu, 0.2 * wall) << cpu << " s of CPU in " << wall << " s";
  EXPECT_TRUE(Answered(first)) << "a connection it has is served";
  for (const int fd : waiting) ::close(fd);
  ::close(first);
  const int later = ConnectLoopback(port);
  ASSERT_GE(later, 0);
  EXPECT_TRUE(Answered(later)) << "a new connection after the others closed";
  ::close(later);
  const int status = sim.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(NetworkSimTest, BusOptionsAreCheckedAndSpreadOverTheAddresses) {
  struct Bad {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"--modules", "2"}, "several modules need a bus"},
      {{"--address", "3", "--address", "4"}, "several modules need a bus"},
      {{"--tcp", "0", "--modules", "0"}, "--modules 0: 1 to 247"},
      {{"--tcp", "0", "--address", "240", "--modules", "10"}, "goes beyond 247"},
      {{"--tcp", "0", "--address", "3", "--address", "3"}, "--address 3 given twice"},
      {{"--tcp", "0", "--address", "3", "--address", "4", "--modules", "2"}, "not both"},
      {{"--tcp", "0", "--link", "/tmp/x"}, "--link is for the pseudo-terminal"},
      {{"--tcp", "0", "--mbtcp", "0"}, "one of --tcp and --mbtcp"},
      {{"--mbtcp", "host:70000"}, "PORT 0 to 65535"},
      {{"--mbtcp", ":502"}, "PORT 0 to 65535"},
  };
  for (const Bad& b : bad) {
    const Result<SimCommand> r = ParseSimOptions(b.args);
    ASSERT_FALSE(r) << b.error;
    EXPECT_NE(r.text().find(b.error), std::string::npos) << r.text();
  }
  const Result<SimCommand> modules =
      ParseSimOptions({"--mbtcp", "1502", "--modules", "3", "--address", "7"});
  ASSERT_TRUE(modules) << modules.text();
  EXPECT_FALSE(modules->help);
  EXPECT_EQ(modules->options.listen, SimOptions::Listen::kModbusTcp);
  EXPECT_EQ(modules->options.listenHost, "127.0.0.1");
  EXPECT_EQ(modules->options.listenPort, 1502);
  EXPECT_EQ(modules->options.addresses, (std::vector<int>{7, 8, 9}));
  const Result<SimCommand> listed =
      ParseSimOptions({"--tcp=[::1]:0", "--address", "9", "--address=2"});
  ASSERT_TRUE(listed) << listed.text();
  EXPECT_EQ(listed->options.listenHost, "::1");
  EXPECT_EQ(listed->options.addresses, (std::vector<int>{9, 2}));
  EXPECT_EQ(ParseSimOptions({})->options.addresses, std::vector<int>{1});
  EXPECT_EQ(ParseSimOptions({})->options.listen, SimOptions::Listen::kNone);
}

}  // namespace
