// kv27ctl's command line: what is taken, and what is refused before anything
// touches a port.
#include <gtest/gtest.h>

#include "ctl/CtlOptions.h"

namespace kv27 {
namespace {

// Cuts at each single space with no quoting, so two spaces in a row give an empty word, a trailing
// space adds nothing, and an empty line gives no words at all. An argument that must hold a space
// has to be passed as a vector instead.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < line.size()) {
    const size_t space = line.find(' ', start);
    // For the last word `space` is npos, so the count is huge and substr stops at the end of the
    // line: in "get rate" the second pass has start 4 and yields "rate".
    out.push_back(line.substr(start, space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return out;
}

TEST(CtlOptions, TakesTheMbpollLikeOptions) {
  const CtlParse p = ParseCtlOptions(
      Split("-p COM3 -b 115200 -s 2 -P even -a 7 -t 250ms -r 2 --json -v get upper-limit.ch1"));
  // The assertion leaves the test when nothing was parsed, so the dereference below never meets an
  // empty optional.
  ASSERT_TRUE(p.options) << p.error;
  const CtlOptions& o = *p.options;
  EXPECT_EQ(o.port, "COM3");
  EXPECT_EQ(o.line, (LineFormat{115200, StopBits::kTwo, Parity::kEven}));
  EXPECT_EQ(o.address, 7);
  EXPECT_EQ(o.timeoutMs, 250);
  EXPECT_EQ(o.retries, 2);
  EXPECT_TRUE(o.json && o.verbose);
  EXPECT_EQ(o.command, "get");
  EXPECT_EQ(o.args, std::vector<std::string>{"upper-limit.ch1"});

  // Options take their value after an equals sign or as the next word; an interval of 0 is
  // accepted, while a count of 0 is refused further down.
  const CtlParse d = ParseCtlOptions(Split("watch --interval=0 --count 10 --csv log.csv"));
  ASSERT_TRUE(d.options) << d.error;
  EXPECT_EQ(d.options->line, LineFormat{});  // 9600 8N1
  EXPECT_EQ(d.options->address, 1);
  EXPECT_EQ(d.options->intervalMs, 0);
  EXPECT_EQ(d.options->count, 10);
  EXPECT_EQ(d.options->ports.size(), 16u);
  // A time without a unit is in seconds, so 1.5 becomes 1500 ms, whereas 250ms above stays 250.
  EXPECT_EQ(ParseCtlOptions(Split("-t 1.5 restart")).options->timeoutMs, 1500);
  // A range includes both its ends: COM3-COM5 adds 3, 4 and 5 after the single 1.
  EXPECT_EQ(ParseCtlOptions(Split("find --ports COM1,COM3-COM5 --rates 9600,115200")).options->ports,
            (std::vector<int>{1, 3, 4, 5}));
  // The minus sign inside the word does not make it an option; the assignment arrives whole as one
  // argument.
  EXPECT_EQ(ParseCtlOptions(Split("set offset.ch1=-3")).options->args[0], "offset.ch1=-3");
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
  // Lists keep the order given, as 2,1 shows, and a repeated entry counts once. A list given with
  // --all-formats replaces just its own half: --stop-bits 2 leaves three parities with one stop
  // bit setting, 3 formats instead of 6.
  const Case cases[] = {
      {"find", {P::kNone}, {S::kOne}},
      {"-P even -s 2 find", {P::kEven}, {S::kTwo}},
      {"find --parity none,even --stop-bits 2,1", {P::kNone, P::kEven}, {S::kTwo, S::kOne}},
      {"find --parity=odd,odd", {P::kOdd}, {S::kOne}},
      {"find --all-formats", {P::kNone, P::kOdd, P::kEven}, {S::kOne, S::kTwo}},
      {"find --all-formats --stop-bits 2", {P::kNone, P::kOdd, P::kEven}, {S::kTwo}},
  };
  for (const Case& c : cases) {
    const CtlParse p = ParseCtlOptions(Split(c.line));
    ASSERT_TRUE(p.options) << c.line << ": " << p.error;
    EXPECT_EQ(p.options->parities, c.parities) << c.line;
    EXPECT_EQ(p.options->stopBitsList, c.stopBits) << c.line;
    // `all` belongs to --all, and --all-formats must not set it.
    EXPECT_FALSE(p.options->all) << c.line;
  }
  EXPECT_TRUE(ParseCtlOptions(Split("find --all")).options->all);
  EXPECT_TRUE(ParseCtlOptions(Split("set rate=9 --force")).options->force);
}

// What the user gave is quoted short and printable, and a refusal says
// what is taken.
TEST(CtlOptions, MessagesQuoteShortAndSayWhatIsTaken) {
  const std::string huge(100000, 'x');
  struct Case {
    std::vector<std::string> args;
    std::string says;  // part of the error
  };
  // The quoted part is cut at 80 characters, and the dashes of an option count: two dashes and 78
  // x. An escape byte is shown as the four printable characters \x1B, so it cannot act on the
  // terminal.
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
    const CtlParse p = ParseCtlOptions(c.args);
    EXPECT_FALSE(p.options) << c.says;
    EXPECT_NE(p.error.find(c.says), std::string::npos) << p.error.substr(0, 200);
    // The bound holds for the whole message in bytes, even when the argument has 100000
    // characters.
    EXPECT_LT(p.error.size(), 200u) << c.says;
  }
}

TEST(CtlOptions, SeveralPortsAreKeptInTheirOrderForGetWatchAndScan) {
  // The command is appended to the line before it is split, so "get rate" becomes a command and
  // its argument.
  for (const char* command : {"get rate", "watch", "scan"}) {
    const CtlParse p = ParseCtlOptions(
        Split(std::string("-p tcp://127.0.0.1:4001 -p COM3 -p mbtcp://127.0.0.1:502 ") + command));
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->lines,
              (std::vector<std::string>{"tcp://127.0.0.1:4001", "COM3", "mbtcp://127.0.0.1:502"}));
  }
  const CtlParse one = ParseCtlOptions(Split("-p mbtcp://127.0.0.1:502 set rate=5"));
  ASSERT_TRUE(one.options) << one.error;
  // A single -p fills both `port` and `lines`, so code reading either one finds the same line.
  EXPECT_EQ(one.options->port, "mbtcp://127.0.0.1:502");
  EXPECT_EQ(one.options->lines.size(), 1u);
  EXPECT_EQ(ParseCtlOptions(Split("-p COM1 -p COM2 restart")).error,
            "several -p are for get, watch and scan; restart takes one port");
}

TEST(CtlOptions, RefusesWhatItCannotDo) {
  const char* lines[] = {
      "",                        // no command
      "frobnicate",              // unknown command
      "-b 43000 get rate",       // a rate a PC port cannot run
      "-b 9601 get rate",
      "-s 1.5 get rate",         // nor 1.5 stop bits
      "-P mark get rate",
      "-a 248 get rate",
      "-t 0 get rate",
      "-r -1 get rate",
      "--count 0 watch",
      "backup",                  // no file
      "restore a b",
      "get",
      "scan --from 9 --to 3",
      "find --rates 7200",       // not a rate of the module
      "--bogus get rate",
      "get rate -p",             // no value
      "-p COM1 -p COM2 set rate=5",  // several lines only for get, watch, scan
      "-p COM1 -p tcp://127.0.0.1:4001 backup x.json",
  };
  // A refusal needs both signs: no options and a non-empty reason. The empty first entry reaches
  // the parser as an empty vector, not as one empty word.
  for (const char* line : lines) {
    const CtlParse p = ParseCtlOptions(Split(line));
    EXPECT_FALSE(p.options) << line;
    EXPECT_FALSE(p.error.empty()) << line;
  }
}

}  // namespace
}  // namespace kv27
