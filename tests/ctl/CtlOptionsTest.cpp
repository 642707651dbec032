// kv27ctl's command line: what is taken, and what is refused before anything
// touches a port.
#include <gtest/gtest.h>

#include "ctl/CtlOptions.h"
#include "serial/system/SystemSerialLibrary.h"

namespace kv27 {
namespace {

// Splits at every single space and knows no quoting. An empty line gives no arguments at all; a
// test that needs an empty argument passes its own vector instead.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < line.size()) {
    const size_t space = line.find(' ', start);
    out.push_back(line.substr(start, space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return out;
}

// -p offers a device path where this system opens one by its path (Linux),
// and only the COM number where it does not (Windows).
TEST(CtlOptions, ThePortIsOfferedInTheFormsThisSystemOpens) {
  const std::string usage = CtlUsage();
  // The system's own answer serves as the expected value, so one test holds on both platforms:
  // where paths cannot be opened, the words must be missing.
  const bool opensPaths = bool(SystemSerialDevice(9, "/dev/ttyUSB0"));
  EXPECT_EQ(usage.find("device path") != std::string::npos, opensPaths) << usage;
  EXPECT_EQ(usage.find("a link") != std::string::npos, opensPaths) << usage;
  EXPECT_NE(usage.find(std::string("-p PORT    ") + SerialPortForms() + ","), std::string::npos)
      << usage;
  // An empty port is refused during parsing, and the refusal names the same forms as the usage
  // text.
  const auto refused = ParseCtlOptions({"-p", "", "get", "rate"});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.text().find(std::string("give a port: ") + SerialPortForms()),
            std::string::npos)
      << refused.text();
  EXPECT_EQ(refused.text().find("device path") != std::string::npos, opensPaths) << refused.text();
}

TEST(CtlOptions, TakesTheMbpollLikeOptions) {
  // Short and long options may be mixed before the command, and -t takes a unit.
  const auto p = ParseCtlOptions(
      Split("-p COM3 -b 115200 -s 2 -P even -a 7 -t 250ms -r 2 --json -v get upper-limit.ch1"));
  ASSERT_TRUE(p) << p.text();
  const CtlOptions& o = *p;
  EXPECT_EQ(o.port, "COM3");
  EXPECT_EQ(o.line, (LineFormat{115200, StopBits::kTwo, Parity::kEven}));
  EXPECT_EQ(o.address, 7);
  EXPECT_EQ(o.timeoutMs, 250);
  EXPECT_EQ(o.retries, 2);
  EXPECT_TRUE(o.json && o.verbose);
  EXPECT_EQ(o.command, "get");
  EXPECT_EQ(o.args, std::vector<std::string>{"upper-limit.ch1"});

  // A value may follow an equals sign or a space. An interval of 0 is taken, and what is not given
  // keeps its default.
  const auto d = ParseCtlOptions(Split("watch --interval=0 --count 10 --csv log.csv"));
  ASSERT_TRUE(d) << d.text();
  EXPECT_EQ(d->line, LineFormat{});  // 9600 8N1
  EXPECT_EQ(d->address, 1);
  EXPECT_EQ(d->intervalMs, 0);
  EXPECT_EQ(d->count, 10);
  EXPECT_EQ(d->ports.size(), 16u);
  // Without a unit the timeout is in seconds, fractions included: 1.5 becomes 1500 ms.
  EXPECT_EQ(ParseCtlOptions(Split("-t 1.5 restart"))->timeoutMs, 1500);
  // Ranges include both ends and can be mixed with single ports, so COM3-COM5 adds 3, 4 and 5.
  EXPECT_EQ(ParseCtlOptions(Split("find --ports COM1,COM3-COM5 --rates 9600,115200"))->ports,
            (std::vector<int>{1, 3, 4, 5}));
  // The minus sign belongs to the value here, so the word stays an argument and is not read as an
  // option.
  EXPECT_EQ(ParseCtlOptions(Split("set offset.ch1=-3"))->args[0], "offset.ch1=-3");
}

// find tries the line's format (8N1 unless -P, -s) unless given lists, or
// every format a PC port can set with --all-formats.
TEST(CtlOptions, FindsFormatsFromTheLineTheListsOrAll) {
  struct Case {
    const char* line;
    std::vector<Parity> parities;
    std::vector<StopBits> stopBits;
  };
  using P = Parity;
  using S = StopBits;
  // Lists keep the order given, which is why 2,1 yields two stop bits first, and a repeated entry
  // counts once. A list given beside --all-formats replaces that half of the formats and leaves
  // the other half complete.
  const Case cases[] = {
      {"find", {P::kNone}, {S::kOne}},
      {"-P even -s 2 find", {P::kEven}, {S::kTwo}},
      {"find --parity none,even --stop-bits 2,1", {P::kNone, P::kEven}, {S::kTwo, S::kOne}},
      {"find --parity=odd,odd", {P::kOdd}, {S::kOne}},
      {"find --all-formats", {P::kNone, P::kOdd, P::kEven}, {S::kOne, S::kTwo}},
      {"find --all-formats --stop-bits 2", {P::kNone, P::kOdd, P::kEven}, {S::kTwo}},
  };
  for (const Case& c : cases) {
    const auto p = ParseCtlOptions(Split(c.line));
    ASSERT_TRUE(p) << c.line << ": " << p.text();
    EXPECT_EQ(p->parities, c.parities) << c.line;
    EXPECT_EQ(p->stopBitsList, c.stopBits) << c.line;
    // --all is a separate switch, which --all-formats must not turn on.
    EXPECT_FALSE(p->all) << c.line;
  }
  EXPECT_TRUE(ParseCtlOptions(Split("find --all"))->all);
  EXPECT_TRUE(ParseCtlOptions(Split("set rate=9 --force"))->force);
}

// What the user gave is quoted short and printable, and a refusal says
// what is taken.
TEST(CtlOptions, MessagesQuoteShortAndSayWhatIsTaken) {
  const std::string huge(100000, 'x');
  struct Case {
    std::vector<std::string> args;
    std::string says;  // part of the error
  };
  // Quoted input is cut at 80 characters and ends in an ellipsis; for the option the two dashes
  // count, leaving 78 of the x. Control characters are written out, so byte 0x1B appears as the
  // text \x1B and cannot act on the terminal. The interval of 90000 is in seconds, 25 hours, and
  // so just beyond the limit.
  const Case cases[] = {
      {{"-t", "99999999999", "get", "rate"}, "1 ms to 24 hours"},
      {{"-t", "0", "get", "rate"}, "1 ms to 24 hours"},
      {{"--interval", "90000", "watch"}, "0 to 24 hours"},
      {{huge}, "unknown command \"" + std::string(80, 'x') + "…\""},
      {{"--" + huge, "get"}, "unknown option --" + std::string(78, 'x') + "…"},
      {{"-P", huge, "get", "rate"}, "-P " + std::string(80, 'x') + "…: parity is"},
      {{"-P", std::string("ev\x1b[2Jen"), "get", "rate"}, "-P ev\\x1B[2Jen: parity is"},
      {{"--parity", "none,mark", "find"}, "none, odd and even"},
      {{"--stop-bits", "1,1.5", "find"}, "cannot set 1.5"},
  };
  for (const Case& c : cases) {
    const auto p = ParseCtlOptions(c.args);
    ASSERT_FALSE(p) << c.says;
    EXPECT_NE(p.text().find(c.says), std::string::npos) << p.text().substr(0, 200);
    // Bounds the whole message, so input of 100000 characters cannot slip in at another place.
    EXPECT_LT(p.text().size(), 200u) << c.says;
  }
}

// -a takes the station addresses and 0, --from and --to the station
// addresses; a refusal names the range as it always has.
TEST(CtlOptions, StationAddressesAreTakenToTheEndsOfTheirRange) {
  struct Case {
    const char* line;
    const char* refusal;  // the whole problem; null: taken
  };
  // Address 0 is taken by -a but not as an end of a scan. In "-a -1" the second word is read as
  // the value of -a, so the refusal is about the range and not about an unknown option.
  const Case cases[] = {
      {"-a 0 get rate", nullptr},
      {"-a 247 get rate", nullptr},
      {"-a 248 get rate", "-a 248: a station address is 0 ... 247"},
      {"-a -1 get rate", "-a -1: a station address is 0 ... 247"},
      {"-a x get rate", "-a x: a station address is 0 ... 247"},
      {"scan --from 1 --to 247", nullptr},
      {"scan --from 0", "--from 0: a station address is 1 ... 247"},
      {"scan --to 248", "--to 248: a station address is 1 ... 247"},
      {"scan --to 0", "--to 0: a station address is 1 ... 247"},
  };
  for (const Case& c : cases) {
    const auto p = ParseCtlOptions(Split(c.line));
    if (!c.refusal) {
      EXPECT_TRUE(p) << c.line << ": " << p.text();
    } else {
      ASSERT_FALSE(p) << c.line;
      EXPECT_EQ(p.text(), c.refusal);
    }
  }
  const auto scan = ParseCtlOptions(Split("scan"));
  ASSERT_TRUE(scan) << scan.text();
  EXPECT_EQ(scan->from, 1);
  EXPECT_EQ(scan->to, 247);
  // The scan's range leaves the station address at its own default.
  EXPECT_EQ(scan->address, 1);
  // 0 must be kept as given and not mistaken for an address left out.
  EXPECT_EQ(ParseCtlOptions(Split("-a 0 get rate"))->address, 0);
  EXPECT_EQ(ParseCtlOptions(Split("scan --from 1 --to 247"))->to, 247);
}

// Serial and network ports may be mixed, and the order typed is the order kept.
TEST(CtlOptions, SeveralPortsAreKeptInTheirOrderForGetWatchAndScan) {
  for (const char* command : {"get rate", "watch", "scan"}) {
    const auto p = ParseCtlOptions(
        Split(std::string("-p tcp://127.0.0.1:4001 -p COM3 -p mbtcp://127.0.0.1:502 ") + command));
    ASSERT_TRUE(p) << p.text();
    EXPECT_EQ(p->lines,
              (std::vector<std::string>{"tcp://127.0.0.1:4001", "COM3", "mbtcp://127.0.0.1:502"}));
  }
  const auto one = ParseCtlOptions(Split("-p mbtcp://127.0.0.1:502 set rate=5"));
  ASSERT_TRUE(one) << one.text();
  // With a single -p, both port and lines are filled, so a command for one port can read either.
  EXPECT_EQ(one->port, "mbtcp://127.0.0.1:502");
  EXPECT_EQ(one->lines.size(), 1u);
  EXPECT_EQ(ParseCtlOptions(Split("-p COM1 -p COM2 restart")).text(),
            "several -p are for get, watch, publish, scan and find; restart takes one port");
}

// These are all refused while parsing. Only the presence of a message is checked here; the exact
// words of some are checked by the tests above.
TEST(CtlOptions, RefusesWhatItCannotDo) {
  // Some rows have valid parts that do not fit together: 9 and 3 are both station addresses, but
  // the scan would run backwards. Options are also read after the command, so a trailing -p still
  // lacks its value.
  const char* lines[] = {
      "",                   // no command
      "frobnicate",         // unknown command
      "-b 43000 get rate",  // a rate a PC port cannot run
      "-b 9601 get rate",
      "-s 1.5 get rate",  // nor 1.5 stop bits
      "-P mark get rate",
      "-a 248 get rate",
      "-t 0 get rate",
      "-r -1 get rate",
      "--count 0 watch",
      "backup",  // no file
      "restore a b",
      "get",
      "scan --from 9 --to 3",
      "find --rates 7200",  // not a rate of the module
      "--bogus get rate",
      "get rate -p",                 // no value
      "-p COM1 -p COM2 set rate=5",  // several lines only for get, watch, scan
      "-p COM1 -p tcp://127.0.0.1:4001 backup x.json",
  };
  for (const char* line : lines) {
    const auto p = ParseCtlOptions(Split(line));
    ASSERT_FALSE(p) << line;
    EXPECT_FALSE(p.text().empty()) << line;
  }
}

}  // namespace
}  // namespace kv27
