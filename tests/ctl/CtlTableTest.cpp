// kv27ctl's tables of commands and options: every row complete, every
// option somebody's, an option of another command refused with its owners
// named, and a usage that shows every row.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "ctl/CtlCommand.h"
#include "ctl/CtlOptionTable.h"
#include "ctl/CtlOptions.h"

namespace kv27 {
namespace {

// A value each option that takes one accepts; every such option must have
// one here, so that a new option is tried by the tests below.
const std::map<std::string_view, std::string> kSampleValue = {
    {"-p", "COM3"},
    {"-b", "19200"},
    {"-s", "2"},
    {"-P", "even"},
    {"-a", "7"},
    {"-t", "250ms"},
    {"--byte-timeout", "20ms"},
    {"--copy-window", "2ms"},
    {"--rs485", "rts-on-send"},
    {"--rts-delay-before", "2"},
    {"--rts-delay-after", "3"},
    {"-r", "2"},
    {"--interval", "0"},
    {"--count", "3"},
    {"--csv", "log.csv"},
    {"--from", "2"},
    {"--to", "9"},
    {"--ports", "COM1,COM3"},
    {"--rates", "9600"},
    {"--parity", "odd"},
    {"--stop-bits", "2"},
    {"--first-address", "10"},
    {"--from-address", "1"},
    {"--report", "batch.csv"},
    {"--set-rate", "19200"},
    {"--set-stop-bits", "2"},
    {"--set-parity", "even"},
    {"--restart-wait", "5s"},
    {"--broker", "mqtt://127.0.0.1:1883"},
    {"--config", "publish.json"},
    {"--ca-file", "ca.pem"},
    {"--cert", "client.pem"},
    {"--key", "client.key"},
    {"--username", "hall-3"},
    {"--password-file", "password"},
    {"--name", "gateway-1"},
    {"--group", "plant"},
    {"--topic-prefix", "site/kv27"},
    {"--line-name", "hall-3a"},
    {"--deadband", "0.2"},
    {"--heartbeat", "60"},
    {"--queue", "64MiB"},
    {"--format", "hex"},
};

// The command line `option [value] command args...`.
std::vector<std::string> LineWith(const CtlOption& option, const CtlCommand& command) {
  std::vector<std::string> line{std::string(option.flag)};
  // --format takes the payloads' format for publish, the registers' for the others.
  if (option.takesValue()) {
    line.push_back(option.flag == "--format" && command.name == "publish"
                       ? "json"
                       : kSampleValue.at(option.flag));
  }
  line.emplace_back(command.name);
  // As many arguments as it needs: the parser counts them, the command
  // reads them.
  line.insert(line.end(), command.takes.least, "x");
  return line;
}

std::string Joined(const std::vector<std::string>& line) {
  std::string out;
  for (const std::string& a : line) out += (out.empty() ? "" : " ") + a;
  return out;
}

TEST(CtlTable, EveryCommandRowIsComplete) {
  std::set<std::string_view> names;
  for (const CtlCommand* c : CtlCommands()) {
    EXPECT_FALSE(c->name.empty());
    EXPECT_TRUE(names.insert(c->name).second) << c->name << " twice";
    EXPECT_EQ(FindCtlCommand(c->name), c) << c->name;
    ASSERT_FALSE(c->help.empty()) << c->name << " has no help";
    for (std::string_view line : c->help) {
      EXPECT_FALSE(line.empty()) << c->name;
      EXPECT_LE(line.size(), 60u) << c->name << ": " << line;
    }
    EXPECT_NE(c->run, nullptr) << c->name;
    EXPECT_LE(c->takes.least, c->takes.most) << c->name;
    EXPECT_FALSE(c->takes.otherwise.empty()) << c->name;
    std::set<std::string_view> own;
    for (std::string_view flag : c->options) {
      const CtlOption* o = FindCtlOption(flag);
      ASSERT_NE(o, nullptr) << c->name << " names " << flag << ", which is no option";
      EXPECT_EQ(o->flag, flag) << c->name << " names an option by its alias";
      EXPECT_FALSE(o->global) << c->name << " names the global " << flag;
      EXPECT_TRUE(own.insert(flag).second) << c->name << " names " << flag << " twice";
    }
  }
  EXPECT_EQ(FindCtlCommand("frobnicate"), nullptr);
}

TEST(CtlTable, EveryOptionHasHelpAndBelongsToACommand) {
  std::set<std::string_view> spellings;
  for (const CtlOption& o : CtlOptionRows()) {
    EXPECT_FALSE(o.help.empty()) << o.flag;
    EXPECT_NE(o.read, nullptr) << o.flag;
    EXPECT_TRUE(spellings.insert(o.flag).second) << o.flag << " twice";
    if (!o.alias.empty()) {
      EXPECT_TRUE(spellings.insert(o.alias).second) << o.alias << " twice";
    }
    EXPECT_EQ(FindCtlOption(o.flag), &o);
    if (o.takesValue()) {
      EXPECT_TRUE(kSampleValue.count(o.flag)) << o.flag << ": no sample value";
    }
    int owners = 0;
    for (const CtlCommand* c : CtlCommands()) owners += c->hasOption(o.flag) ? 1 : 0;
    EXPECT_TRUE(o.global || owners > 0) << o.flag << " belongs to no command";
  }
}

// Each command takes each of its own options, and every global one.
TEST(CtlTable, EveryCommandTakesItsOptionsAndTheGlobalOnes) {
  for (const CtlCommand* c : CtlCommands()) {
    for (const CtlOption& o : CtlOptionRows()) {
      if (!o.global && !c->hasOption(o.flag)) continue;
      const auto line = LineWith(o, *c);
      const auto p = ParseCtlOptions(line);
      EXPECT_TRUE(p) << Joined(line) << ": " << (p ? "" : p.text());
    }
  }
}

// Every command refuses every option of the others', before anything
// touches a port, and names the commands the option belongs to.
TEST(CtlTable, AnOptionOfAnotherCommandIsRefusedNamingItsCommands) {
  int refused = 0;
  for (const CtlCommand* c : CtlCommands()) {
    for (const CtlOption& o : CtlOptionRows()) {
      if (o.global || c->hasOption(o.flag)) continue;
      const auto line = LineWith(o, *c);
      const auto p = ParseCtlOptions(line);
      ASSERT_FALSE(p) << Joined(line) << " was taken";
      EXPECT_NE(p.text().find(std::string(o.flag) + " belongs to "), std::string::npos)
          << Joined(line) << ": " << p.text();
      for (const CtlCommand* owner : CtlCommands()) {
        if (owner->hasOption(o.flag)) {
          EXPECT_NE(p.text().find(owner->name), std::string::npos)
              << Joined(line) << ": " << p.text();
        }
      }
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  // The words, for a few.
  struct Case {
    const char* line;
    const char* says;
  };
  const Case cases[] = {
      {"--csv x get address", "--csv belongs to watch, not to get"},
      {"--json get rate --dry-run", "--dry-run belongs to restore and commission, not to get"},
      {"--force scan", "--force belongs to set, write and restore, not to scan"},
      {"--input write 0x3C 1", "--input belongs to read, not to write"},
      {"-p COM3 watch --from 3", "--from belongs to scan, not to watch"},
      {"backup x.json --csv=y.csv", "--csv belongs to watch, not to backup"},
      {"--all ports", "--all belongs to find, not to ports"},
      {"restart --with-line-settings",
       "--with-line-settings belongs to publish, restore and commission, not to restart"},
      {"watch --first-address 3", "--first-address belongs to commission, not to watch"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    std::istringstream in(c.line);
    for (std::string a; in >> a;) args.push_back(a);
    const auto p = ParseCtlOptions(args);
    ASSERT_FALSE(p) << c.line;
    EXPECT_EQ(p.text(), c.says) << c.line;
  }
}

// The usage shows every command with its synopsis and help, every option of
// a command in that command's synopsis, and every listed option, within 90
// columns.
TEST(CtlTable, TheUsageShowsEveryRow) {
  const std::string usage = CtlUsage();
  std::vector<std::string> lines;
  std::istringstream in(usage);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 90u) << line;

  for (const CtlCommand* c : CtlCommands()) {
    // The synopsis: from "  NAME" to the first line of its help.
    const std::string start = "  " + std::string(c->name);
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l == start || l.rfind(start + " ", 0) == 0;
    });
    ASSERT_NE(at, lines.end()) << c->name << " is not in the usage";
    std::string synopsis;
    for (auto l = at; l != lines.end(); ++l) {
      synopsis += *l + "\n";
      if (l->find(c->help.front()) != std::string::npos) break;
    }
    EXPECT_NE(synopsis.find(c->help.front()), std::string::npos) << c->name;
    if (!c->arguments.empty()) {
      EXPECT_NE(synopsis.find(std::string(c->arguments)), std::string::npos) << c->name;
    }
    for (std::string_view flag : c->options) {
      EXPECT_NE(synopsis.find("[" + std::string(flag)), std::string::npos)
          << flag << " is not in the synopsis of " << c->name << ":\n"
          << synopsis;
    }
    for (std::string_view help : c->help) {
      EXPECT_NE(usage.find(std::string(help)), std::string::npos) << c->name << ": " << help;
    }
  }
  for (const CtlOption& o : CtlOptionRows()) {
    if (!o.listed) continue;
    const std::string start = "  " + std::string(o.flag);
    const bool shown = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind(start + " ", 0) == 0 || l.rfind(start + ",", 0) == 0 || l == start;
    });
    EXPECT_TRUE(shown) << o.flag << " is not in the usage's options";
    const std::string firstHelp(o.help.substr(0, o.help.find('\n')));
    EXPECT_NE(usage.find(firstHelp), std::string::npos) << o.flag;
  }
}

}  // namespace
}  // namespace kv27
