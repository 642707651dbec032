// kv27ctl over the network, everything on 127.0.0.1: against kv27-sim as a
// serial device server (tcp://) and as a Modbus TCP gateway (mbtcp://),
// checked by mbpoll and a libmodbus client; against a libmodbus Modbus TCP
// server; network ports of the settings; and the faults of a connection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "codec/Crc16.h"
#include "device/RegisterMap.h"
#include "testing/LoopbackPeer.h"
#include "testing/SimProcess.h"
#include "tests/support/LibmodbusTcpServer.h"

using namespace kv27;

namespace {

const std::string kCtl = KV27CTL_PATH;

// The exit status, or -1 when the program did not end by exiting, so that a run ended by a signal
// cannot pass for one of the statuses the tests expect.
int Status(const RunResult& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

// kv27ctl with its own settings folder and ports folder, so that it never
// reads the user's settings or devices.
class CtlOnNetwork : public ::testing::Test {
 protected:
  // setenv changes the environment of the test process itself, which the programs it starts take
  // over. The last argument 1 replaces what an earlier test has set, so each test points at its
  // own folder. The folder config/kv27 has to exist before a test writes kv27.conf into it.
  void SetUp() override {
    std::filesystem::create_directories(dir / "config/kv27");
    std::filesystem::create_directories(dir / "ports");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("KV27_PORTS", (dir / "ports").c_str(), 1);
  }
  // kv27-sim behind a listener on a free port; its address in `url`.
  void StartSim(std::vector<std::string> args) {
    // args is a copy, so the seed is added for this run alone. The fixed seed keeps the simulated
    // module the same from run to run.
    args.insert(args.end(), {"--seed", "7"});
    const Result<void> started = sim.Start(KV27_SIM_PATH, args, dir / "sim.err");
    ASSERT_TRUE(started) << started.text();
    // With port 0 the system picks a free port, so the address is known only from the line that
    // kv27-sim prints once it listens.
    url = ListenUrlOf(sim.readyLine());
    ASSERT_FALSE(url.empty()) << sim.readyLine();
  }
  // Puts the program and -p in front of what the caller gives: Ctl(at, {"get", "address"}) runs
  // kv27ctl -p AT get address. Options such as -a or --json therefore come first in args, before
  // the command.
  RunResult Ctl(const std::string& port, std::vector<std::string> args) {
    args.insert(args.begin(), {kCtl, "-p", port});
    return RunToEnd(args, dir, 60000);
  }
  // kv27ctl started without waiting for it: stdout and stderr to files.
  pid_t Spawn(const std::string& port, const std::vector<std::string>& args) {
    // For the tests that play the far end themselves and must act while kv27ctl runs. The caller
    // waits for the process with WaitForExit before it reads the files. Their names are fixed, so
    // one run at a time fits in a test.
    std::vector<std::string> all{kCtl, "-p", port};
    all.insert(all.end(), args.begin(), args.end());
    return SpawnToFiles(all, dir / "spawn.out", dir / "spawn.err");
  }

  // Members are destroyed in reverse order, so sim goes before dir, the folder that holds its
  // sim.err. Keep dir first.
  TempDir dir;
  SimProcess sim;
  std::string url;
};

TEST_F(CtlOnNetwork, EveryKindOfLineCarriesSetGetBackupAndScan) {
  for (const char* kind : {"--tcp", "--mbtcp"}) {
    SCOPED_TRACE(kind);
    // A simulator for this round alone, in place of the fixture's sim: it is destroyed at the end
    // of the round, before the next kind starts.
    SimProcess own;
    const Result<void> started =
        own.Start(KV27_SIM_PATH, {kind, "0", "--address", "3", "--address", "9"}, dir / "sim.err");
    ASSERT_TRUE(started) << started.text();
    const std::string at = ListenUrlOf(own.readyLine());
    RunResult r = Ctl(at, {"-a", "9", "set", "upper-limit.ch1=12.5"});
    ASSERT_EQ(Status(r), 0) << r.err;
    r = Ctl(at, {"-a", "9", "get", "upper-limit.ch1", "address"});
    ASSERT_EQ(Status(r), 0) << r.err;
    // The whole output is compared, so the values must come in the order they were asked for, with
    // nothing between them.
    EXPECT_EQ(r.out, "upper-limit.ch1 = 12.5\naddress = 9\n");
    // Station 3 still has 100.0 after the set of 12.5 on station 9. The comma in the pattern
    // "value":100, ends the number, so neither 100.5 nor 1000 would match.
    r = Ctl(at, {"-a", "3", "--json", "get", "upper-limit.ch1"});
    ASSERT_EQ(Status(r), 0) << r.err;
    EXPECT_NE(r.out.find("\"port\":\"" + at + "\""), std::string::npos) << r.out;
    // The value as a number, its text beside it.
    EXPECT_NE(r.out.find("\"value\":100,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"valueText\":\"100.0\""), std::string::npos) << r.out;
    r = Ctl(at, {"-a", "9", "backup", dir / "net.json"});
    ASSERT_EQ(Status(r), 0) << r.err;
    EXPECT_NE(Slurp(dir / "net.json").find(at), std::string::npos);
    // The range covers both stations and silent addresses between them; station 4 stands for those
    // that must not be reported.
    r = Ctl(at, {"scan", "--from", "1", "--to", "12"});
    ASSERT_EQ(Status(r), 0) << r.err;
    EXPECT_NE(r.out.find("station 3 answers"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("station 9 answers"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("station 4 answers"), std::string::npos) << r.out;
  }
}

// A network port has no RTS line: direction control on one is refused with
// the status of a port that cannot be set up; off reads as ever.
TEST_F(CtlOnNetwork, Rs485DirectionOnANetworkPortIsRefused) {
  StartSim({"--tcp", "0"});
  for (const char* mode : {"kernel", "rts-on-send", "rts-after-send"}) {
    SCOPED_TRACE(mode);
    const RunResult r = Ctl(url, {"--rs485", mode, "get", "address"});
    EXPECT_EQ(Status(r), 3) << r.err;
    EXPECT_NE(r.err.find("cannot open " + url +
                         ": a network port has no RTS line for RS-485 direction control"),
              std::string::npos)
        << r.err;
  }
  // The same simulator answers here, so the refusals above come from the mode and not from an
  // address that cannot be reached.
  const RunResult r = Ctl(url, {"--rs485", "off", "get", "address"});
  EXPECT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(r.out, "address = 1\n");
}

// Checks kv27ctl against two independent Modbus clients: what it writes has to be found in the
// right register of the right module, with the right scale and sign.
TEST_F(CtlOnNetwork, MbpollAndLibmodbusReadWhatKv27ctlWroteThroughTheGateway) {
  StartSim({"--mbtcp", "127.0.0.1:0", "--modules", "2"});
  const RunResult set =
      Ctl(url, {"-a", "2", "set", "upper-limit.ch2=55.5", "lower-limit.ch1=-7.5"});
  ASSERT_EQ(Status(set), 0) << set.err;
  const std::string port = std::to_string(PortOfUrl(url));
  // Holding registers from reference 1: upper-limit.ch2 is 0x003D, 62.
  const RunResult r = RunToEnd({MBPOLL_PATH, "-m", "tcp", "-p", port, "-a", "2", "-t", "4", "-r",
                                "62", "-c", "1", "-1", "127.0.0.1"},
                               dir);
  EXPECT_EQ(Status(r), 0) << r.err;
  // Limits are held in tenths: 55.5 is the register value 555. The brackets and the tab are how
  // mbpoll prints a register.
  EXPECT_NE(r.out.find("[62]: \t555"), std::string::npos) << r.out;

  // This only allocates the context; the connection is made by modbus_connect below. The response
  // timeout is 2 s and 0 µs.
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", PortOfUrl(url));
  ASSERT_NE(ctx, nullptr);
  modbus_set_response_timeout(ctx, 2, 0);
  ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);
  modbus_set_slave(ctx, 2);
  uint16_t lower = 0, other = 0;
  EXPECT_EQ(modbus_read_registers(ctx, kRegLowerLimit, 1, &lower), 1);
  // Registers are unsigned 16-bit words, so -7.5 is stored as -75 in two's complement, 65461. The
  // cast to int16_t gives -75 back.
  EXPECT_EQ(int16_t(lower), -75);
  // The same connection, now with unit 1: the gateway has to pass the request on by its unit
  // number. If it ignored the number, -75 would be read here too.
  modbus_set_slave(ctx, 1);
  EXPECT_EQ(modbus_read_registers(ctx, kRegLowerLimit, 1, &other), 1);
  EXPECT_EQ(other, 0) << "module 1 keeps its own settings";
  // modbus_free does not close the socket, so modbus_close has to come first.
  modbus_close(ctx);
  modbus_free(ctx);
}

// The other way round: kv27ctl as the client of a server that is not kv27-sim, with the registers
// set and read directly in the server's memory.
TEST_F(CtlOnNetwork, Kv27ctlReadsThroughALibmodbusTcpServer) {
  LibmodbusTcpServer server;
  ASSERT_TRUE(server.Valid());
  uint16_t* regs = server.Mapping().tab_registers;
  // Filled before Run(), so that no request can find them half set. -123 is stored as 65413 and
  // must be shown as -12.3.
  regs[kRegTemperature] = uint16_t(-123);
  regs[kRegInputType] = 7;
  server.Run();
  const std::string at = "mbtcp://127.0.0.1:" + std::to_string(server.Port());
  RunResult r = Ctl(at, {"get", "temperature", "input-type.ch1"});
  ASSERT_EQ(Status(r), 0) << r.err;
  EXPECT_EQ(r.out, "temperature = -12.3\ninput-type.ch1 = 7 (4~20mA)\n");
  r = Ctl(at, {"set", "upper-limit.ch1=12.5"});
  ASSERT_EQ(Status(r), 0) << r.err;
  // 12.5 in tenths is 125, 0x007D, read from the server's own registers and not through kv27ctl.
  EXPECT_EQ(regs[kRegUpperLimit], 0x007D);
  // The server counts a reply once it has sent it, so kv27ctl may have
  // taken the last one and ended before the count moved.
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.replies.load() >= 4; }, 10000))
      << server.replies.load() << " replies";
}

// Three entries for three cases: COM21 leads to a running simulator, COM22 is a well-formed
// address that refuses the connection, and COM23 is no address at all.
TEST_F(CtlOnNetwork, NetworkPortsOfTheSettingsAreListedAndReachedByTheirNumber) {
  StartSim({"--tcp", "0"});
  // The stream is a temporary, destroyed at the end of this statement. That closes the file, so
  // its text is written before kv27ctl reads it.
  std::ofstream(dir / "config/kv27/kv27.conf")
      << "[NetworkPorts]\nCOM21=" << url << "\nCOM22=mbtcp://127.0.0.1:1\nCOM23=nonsense\n";
  RunResult r = RunToEnd({kCtl, "ports"}, dir);
  ASSERT_EQ(Status(r), 0) << r.err;
  // The malformed entry is missing from the list and told on stderr, yet the status stays 0: one
  // bad entry does not spoil the others.
  EXPECT_EQ(r.out, "COM21\t" + url + "\nCOM22\tmbtcp://127.0.0.1:1\n");
  EXPECT_NE(r.err.find("COM23=nonsense"), std::string::npos) << r.err;
  r = Ctl("COM21", {"get", "hardware-id"});
  ASSERT_EQ(Status(r), 0) << r.err;
  // rfind with position 0 tests how the text begins. The ID itself comes from the simulator, so it
  // is left open here.
  EXPECT_EQ(r.out.rfind("hardware-id = ", 0), 0u) << r.out;
  r = Ctl("COM22", {"get", "hardware-id"});
  EXPECT_EQ(Status(r), 3);
  // A port reached by its number is named with the address behind it in parentheses, unlike one
  // given as an address, which is named by that address alone.
  EXPECT_NE(r.err.find("cannot open COM22 (mbtcp://127.0.0.1:1): the connection was refused"),
            std::string::npos)
      << r.err;
}

TEST_F(CtlOnNetwork, ARefusedConnectionAndAMalformedAddressSaySo) {
  RefusingPort refusing;
  const std::string at = "tcp://127.0.0.1:" + std::to_string(refusing.Port());
  RunResult r = Ctl(at, {"get", "hardware-id"});
  EXPECT_EQ(Status(r), 3);
  // The reason, then the system's words for it.
  EXPECT_EQ(r.err, "kv27ctl: cannot open " + at +
                       ": the connection was refused (nothing listens at that address): " +
                       std::strerror(ECONNREFUSED) + "\n");
  // 99999 is above 65535, so the argument itself is wrong: status 2, where a well-formed address
  // that cannot be opened gives status 3.
  r = Ctl("mbtcp://127.0.0.1:99999", {"get", "hardware-id"});
  EXPECT_EQ(Status(r), 2);
  EXPECT_NE(r.err.find("a port outside 1 ... 65535 in mbtcp://127.0.0.1:99999"), std::string::npos)
      << r.err;
}

TEST_F(CtlOnNetwork, AConnectThatHangsIsGivenUpAtTheConnectTimeout) {
  UnansweringListener listener;
  // The kernel completes connections by itself while the listener's queue has room, even if nobody
  // calls accept. A connect hangs only once the queue is full, so that is checked before the clock
  // starts.
  ASSERT_TRUE(listener.Full());
  const auto start = std::chrono::steady_clock::now();
  const RunResult r =
      Ctl("mbtcp://127.0.0.1:" + std::to_string(listener.Port()), {"get", "hardware-id"});
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(Status(r), 3);
  EXPECT_NE(r.err.find("no connection within the connect timeout"), std::string::npos) << r.err;
  // The lower bound shows that kv27ctl really waited and did not fail at once; 2.9 leaves a little
  // room below the 3 s.
  EXPECT_GE(s, 2.9);
  EXPECT_LT(s, 15.0);  // the 3 s bound, not the system's minutes
}

// Three -p that get no answer are connected at once: they take one connect
// timeout together (3 s), not one each (9 s), and each is told in the
// order of -p.
TEST_F(CtlOnNetwork, SeveralConnectsThatHangAreWaitedForTogether) {
  UnansweringListener a, b, c;
  ASSERT_TRUE(a.Full() && b.Full() && c.Full());
  std::vector<std::string> argv{kCtl};
  std::vector<std::string> urls;
  for (const UnansweringListener* l : {&a, &b, &c}) {
    urls.push_back("mbtcp://127.0.0.1:" + std::to_string(l->Port()));
    argv.insert(argv.end(), {"-p", urls.back()});
  }
  argv.insert(argv.end(), {"get", "hardware-id"});
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = RunToEnd(argv, dir, 60000);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(Status(r), 3);
  std::string expected;
  for (const std::string& url : urls) {
    expected += "kv27ctl: cannot open " + url + ": no connection within the connect timeout\n";
  }
  // The comparison is exact, so it checks the order of the messages and also that each address is
  // told once.
  EXPECT_EQ(r.err, expected);
  // Three timeouts in turn would take 9 s. The limit of 8 s stays below that and leaves about 5 s
  // beyond a single timeout for starting the program.
  EXPECT_GE(s, 2.9);
  EXPECT_LT(s, 8.0) << "one connect after another";
}

// The test is the far end itself, so it can cut the reply at a chosen byte. The order matters:
// accept, take the whole request, send a part of the reply, close.
TEST_F(CtlOnNetwork, APeerClosingMidReplyEndsTheRunAsALostLine) {
  LoopbackPeer peer;
  const pid_t pid = Spawn(peer.Url("tcp"), {"get", "upper-limit.ch1"});
  ASSERT_TRUE(peer.Accept(20000));
  // A Modbus RTU read request has 8 bytes: address, function, two for the first register, two for
  // the count and two for the CRC.
  ASSERT_EQ(peer.Read(8, 20000).size(), 8u);
  // Station 1, function 3 and a byte count of 2; the two data bytes and the CRC never come. The
  // full reply would have 7 bytes, so kv27ctl is still waiting for 4 when the connection closes.
  ASSERT_TRUE(peer.Write({0x01, 0x03, 0x02}));
  peer.Close();
  const int status = WaitForExit(pid, 30000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // Status 1 and not 3: the port did open, and the line was lost afterwards.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = Slurp(dir / "spawn.err");
  EXPECT_NE(err.find("upper-limit.ch1: the line hung up"), std::string::npos) << err;
  EXPECT_EQ(Slurp(dir / "spawn.out"), "");
}

TEST_F(CtlOnNetwork, AHalfOpenConnectionIsALostLineForWatch) {
  // The far end stops sending but keeps the connection: watch must not
  // wait on it for ever, nor show a value; with --no-reconnect it ends as
  // on a pulled adapter, the sample missed with the reason, once.
  LoopbackPeer peer;
  const pid_t pid =
      Spawn(peer.Url("mbtcp"), {"watch", "--interval", "0", "--count", "3", "--no-reconnect"});
  ASSERT_TRUE(peer.Accept(20000));
  // A Modbus TCP read request has 12 bytes: the 7-byte header, which includes the unit number,
  // then function, first register and count. Reading it first makes sure that a sample is under
  // way when the sending side shuts down.
  ASSERT_EQ(peer.Read(12, 20000).size(), 12u);
  peer.ShutdownSending();
  const int status = WaitForExit(pid, 30000);
  // -1 means still running at the time limit. The kill has to come before the assertion, which
  // leaves the test at once when it fails.
  if (status == -1) kill(pid, SIGKILL);
  ASSERT_TRUE(WIFEXITED(status)) << "watch still runs on a half-open connection";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string out = Slurp(dir / "spawn.out");
  EXPECT_NE(out.find("reading.ch1= (the line hung up) reading.ch2= (the line hung up)"),
            std::string::npos)
      << out;
  // One missed sample although --count asks for 3: the loss ends the run at the first one.
  EXPECT_NE(out.find("reading.ch1: 0 values, 1 missed"), std::string::npos) << out;
  EXPECT_NE(Slurp(dir / "spawn.err").find(peer.Url("mbtcp") + ": the line hung up"),
            std::string::npos);
}

}  // namespace

namespace {

// Several simulated buses, each kv27-sim behind its own listener.
struct Buses {
  explicit Buses(const TempDir& d) : dir(d) {}
  // May be called more than once: each call appends to urls, ready and sims together, so one index
  // means the same bus in all three. The seed and the name of the .err file count from 0 within a
  // call; Start(2, ...) uses seeds 11 and 12.
  bool Start(int n, const std::vector<std::string>& args) {
    for (int i = 0; i < n; ++i) {
      auto sim = std::make_unique<SimProcess>();
      std::vector<std::string> a = args;
      a.insert(a.end(), {"--seed", std::to_string(11 + i)});
      const Result<void> started =
          sim->Start(KV27_SIM_PATH, a, dir / ("bus" + std::to_string(i) + ".err"));
      if (!started) {
        // ASSERT_ macros need a function that returns void, so a failure is recorded here and the
        // false return lets the caller stop with ASSERT_TRUE.
        ADD_FAILURE() << started.text();
        return false;
      }
      urls.push_back(ListenUrlOf(sim->readyLine()));
      ready.push_back(sim->readyLine());
      sims.push_back(std::move(sim));
    }
    return true;
  }
  // -p URL for the first `n` buses.
  std::vector<std::string> PortArgs(size_t n) const {
    // n must not exceed the number of buses started, as urls[i] is not checked. For n = 2 the
    // result is -p URL0 -p URL1.
    std::vector<std::string> a;
    for (size_t i = 0; i < n; ++i) a.insert(a.end(), {"-p", urls[i]});
    return a;
  }
  // A reference to the fixture's folder, which outlives a Buses that is local to a test body.
  const TempDir& dir;
  std::vector<std::unique_ptr<SimProcess>> sims;
  std::vector<std::string> urls, ready;
};

// Wall time by the steady clock, which setting the system time does not move. For a run of kv27ctl
// it includes starting the program.
double SecondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(CtlOnNetwork, GetOnSeveralLinesLabelsEachLineAndGoesOnPastOneThatDoesNotOpen) {
  Buses buses(dir);
  ASSERT_TRUE(buses.Start(2, {"--mbtcp", "0"}));
  SimProcess rtu;
  const Result<void> started =
      rtu.Start(KV27_SIM_PATH, {"--tcp", "0", "--seed", "40"}, dir / "rtu.err");
  ASSERT_TRUE(started) << started.text();
  const std::string rtuUrl = ListenUrlOf(rtu.readyLine());
  RefusingPort refusing;
  const std::string refused = "tcp://127.0.0.1:" + std::to_string(refusing.Port());
  // The buses are given as 1, RTU, refused, 0, which is not the order they were started in, so the
  // output shows whether kv27ctl keeps to the order of -p. The refused port comes before the last
  // one, so going on past it is tested as well.
  std::vector<std::string> argv{kCtl,    "-p", buses.urls[1], "-p",  rtuUrl,       "-p",
                                refused, "-p", buses.urls[0], "get", "hardware-id"};
  const RunResult r = RunToEnd(argv, dir, 60000);
  // One port that does not open sets the status to 3, even though the other three answered.
  EXPECT_EQ(Status(r), 3) << r.err;
  std::string expected;
  for (const auto& [url, ready] :
       std::vector<std::pair<std::string, std::string>>{{buses.urls[1], buses.ready[1]},
                                                        {rtuUrl, rtu.readyLine()},
                                                        {buses.urls[0], buses.ready[0]}}) {
    std::smatch id;
    // Each simulator prints its ID when it is ready. Comparing with that line ties each value to
    // its own line, so answers swapped between ports would be found.
    ASSERT_TRUE(std::regex_search(ready, id, std::regex("ID ([0-9]+)")));
    expected += url + ": hardware-id = " + id[1].str() + "\n";
  }
  EXPECT_EQ(r.out, expected);
  EXPECT_NE(r.err.find("cannot open " + refused + ": the connection was refused"),
            std::string::npos);
}

TEST_F(CtlOnNetwork, WatchOnSeveralLinesWritesEachWithItsPortAndAPortColumn) {
  Buses buses(dir);
  ASSERT_TRUE(buses.Start(2, {"--tcp", "0"}));
  std::vector<std::string> argv{kCtl};
  const auto ports = buses.PortArgs(2);
  argv.insert(argv.end(), ports.begin(), ports.end());
  argv.insert(argv.end(), {"watch", "--interval", "0", "--count", "4", "--csv", dir / "w.csv"});
  const RunResult r = RunToEnd(argv, dir, 60000);
  ASSERT_EQ(Status(r), 0) << r.err;
  std::istringstream csv(Slurp(dir / "w.csv"));
  std::string header;
  std::getline(csv, header);
  EXPECT_EQ(header, "time,port,reading.ch1,reading.ch2,problem");
  std::map<std::string, int> rows;
  // Time, port and two values with one decimal, then a comma and an empty problem column.
  // regex_match has to cover the whole row, so any text in the problem column fails the test.
  const std::regex row(R"(\d{4}-\d\d-\d\dT[^,]+,([^,]+),-?\d+\.\d,-?\d+\.\d,)");
  for (std::string line; std::getline(csv, line);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, row)) << line;
    ++rows[m[1].str()];
  }
  // --count holds for each line and not for all together: 4 samples from each of the two ports.
  // Comparing whole maps also rules out rows of any other port.
  EXPECT_EQ(rows, (std::map<std::string, int>{{buses.urls[0], 4}, {buses.urls[1], 4}}));
  for (const std::string& url : buses.urls) {
    EXPECT_NE(r.out.find("summary " + url + ": 4 samples"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" " + url + " reading.ch1="), std::string::npos) << r.out;
  }
}

TEST_F(CtlOnNetwork, ScanningEightBusesAtOnceTakesAboutAsLongAsOne) {
  // Each bus has one module at a place of its own in 1 ... 32; the rest of
  // the range is silence, each probe waiting its timeout, on every bus at
  // the same time.
  Buses buses(dir);
  for (int i = 0; i < 8; ++i) {
    // One call for each bus, because each needs its own --address: 4 * i + 1 gives 1, 5, 9 and so
    // on up to 29, all within the scanned 1 ... 32.
    ASSERT_TRUE(buses.Start(1, {"--mbtcp", "0", "--address", std::to_string(4 * i + 1)}));
  }
  // The result goes out through r, since SecondsOf runs a function that returns nothing. n = 1
  // takes the first bus alone as the measure for all eight.
  const auto scan = [&](size_t n, RunResult& r) {
    std::vector<std::string> argv{kCtl};
    const auto ports = buses.PortArgs(n);
    argv.insert(argv.end(), ports.begin(), ports.end());
    argv.insert(argv.end(), {"scan", "--from", "1", "--to", "32"});
    r = RunToEnd(argv, dir, 120000);
  };
  RunResult one, eight;
  const double oneBus = SecondsOf([&] { scan(1, one); });
  const double eightBuses = SecondsOf([&] { scan(8, eight); });
  ASSERT_EQ(Status(one), 0) << one.err;
  ASSERT_EQ(Status(eight), 0) << eight.err;
  for (int i = 0; i < 8; ++i) {
    EXPECT_NE(eight.out.find(buses.urls[size_t(i)] + ": station " + std::to_string(4 * i + 1) +
                             " answers"),
              std::string::npos)
        << eight.out;
  }
  RecordProperty("one_bus_s", std::to_string(oneBus));
  RecordProperty("eight_buses_s", std::to_string(eightBuses));
  // Measured against one bus on the same machine, not against fixed seconds. Scanning one bus
  // after another would take about eight times as long, far above the factor of 1.3.
  EXPECT_LE(eightBuses, 1.3 * oneBus) << "one bus " << oneBus << " s, eight " << eightBuses << " s";
}

// Samples per second of each port in a watch CSV, from the first sample's
// time to the last's; the port is "" in a CSV of one port (no port column).
std::map<std::string, double> RatesOfCsv(const std::string& csv) {
  std::map<std::string, std::vector<QDateTime>> times;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  // The header decides how the rows are read: the port column is written when several ports are
  // watched, and with one port the second column is already a value.
  const bool ports = line.rfind("time,port,", 0) == 0;
  while (std::getline(in, line)) {
    // a and b are the first two commas: the time is before a, the port between a and b. Without a
    // port column b is not used and all rows go under the key "".
    const size_t a = line.find(','), b = line.find(',', a + 1);
    times[ports ? line.substr(a + 1, b - a - 1) : std::string()].push_back(
        QDateTime::fromString(QString::fromStdString(line.substr(0, a)), Qt::ISODateWithMs));
  }
  std::map<std::string, double> rates;
  for (const auto& [port, t] : times) {
    // One sample spans no time and has no rate, so its port is left out of the result. The caller
    // checks the size of the map for that reason.
    if (t.size() < 2) continue;
    // n samples have n - 1 intervals between them: 30 samples over 2900 ms are 29 * 1000 / 2900 =
    // 10 per second.
    rates[port] = double(t.size() - 1) * 1000.0 / double(t.front().msecsTo(t.back()));
  }
  return rates;
}

TEST_F(CtlOnNetwork, WatchOnEightBusesKeepsEachBusAtItsSingleBusRate) {
  Buses buses(dir);
  ASSERT_TRUE(buses.Start(8, {"--mbtcp", "0"}));
  // Both runs write to the same w.csv, so the rates are worked out before the lambda returns. It
  // returns a value, which is why the status is checked with EXPECT and not ASSERT.
  const auto watch = [&](size_t n) {
    std::vector<std::string> argv{kCtl};
    const auto ports = buses.PortArgs(n);
    argv.insert(argv.end(), ports.begin(), ports.end());
    argv.insert(argv.end(), {"watch", "--interval", "0", "--count", "30", "--csv", dir / "w.csv"});
    const RunResult r = RunToEnd(argv, dir, 120000);
    EXPECT_EQ(Status(r), 0) << r.err;
    return RatesOfCsv(Slurp(dir / "w.csv"));
  };
  const auto single = watch(1);
  const auto all = watch(8);
  ASSERT_EQ(all.size(), 8u);
  // Checked before at(""), which would throw if the single run had given no rate.
  ASSERT_EQ(single.size(), 1u);
  const double alone = single.at("");
  RecordProperty("single_bus_per_s", std::to_string(alone));
  for (const auto& [port, rate] : all) {
    // At 10 samples per second alone, each of the eight buses has to reach 9. Buses read in turn
    // would get about an eighth of the single rate.
    EXPECT_GE(rate, 0.9 * alone) << port << ": " << rate << "/s with eight buses, " << alone
                                 << "/s alone";
  }
}

}  // namespace
