// kv27ctl's help on a command and on the settings, made from the tables,
// and what it suggests for a name mistyped.
#include <gtest/gtest.h>

#include <QString>

#include "ctl/CtlCommand.h"
#include "ctl/CtlOptionTable.h"
#include "ctl/CtlOptions.h"
#include "ctl/SettingArgs.h"
#include "ctl/Suggestions.h"
#include "device/ModuleSettings.h"

namespace kv27 {
namespace {

// Text without a line break comes back whole, since find then gives npos and substr takes
// everything.
std::string FirstLine(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

// help COMMAND and COMMAND -h ask for the command's help, help and -h alone
// for the usage; help settings for the settings.
TEST(CtlHelp, HelpAndDashHNameTheirTopic) {
  struct Case {
    std::vector<std::string> args;
    std::string topic;
  };
  // A global option and its value before the command do not hide the topic. An unknown command
  // with -h is no error: its topic is empty, which leads to the general usage.
  std::vector<Case> cases = {{{"help"}, ""},
                             {{"-h"}, ""},
                             {{"--help"}, ""},
                             {{"help", "settings"}, "settings"},
                             {{"-p", "COM3", "get", "-h"}, "get"},
                             {{"nosuch", "-h"}, ""}};
  // Taken from the command table, so a new command is covered without a change here.
  for (const CtlCommand* c : CtlCommands()) {
    cases.push_back({{"help", std::string(c->name)}, std::string(c->name)});
    cases.push_back({{std::string(c->name), "-h"}, std::string(c->name)});
    cases.push_back({{std::string(c->name), "--help"}, std::string(c->name)});
  }
  for (const Case& c : cases) {
    const auto p = ParseCtlOptions(c.args);
    ASSERT_TRUE(p) << c.args[0] << ": " << p.text();
    EXPECT_TRUE(p->help) << c.args[0];
    EXPECT_EQ(p->helpTopic, c.topic) << c.args[0] << " " << c.args.back();
  }
  EXPECT_EQ(CtlHelp(""), CtlUsage());
}

// A command's help: its synopsis, its lines, each of its own options with
// its help, and the global options of the usage.
TEST(CtlHelp, ACommandsHelpIsItsRow) {
  for (const CtlCommand* c : CtlCommands()) {
    const std::string help = CtlHelp(std::string(c->name));
    const std::string name(c->name);
    // rfind from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(help.rfind("usage: kv27ctl [options] " + name, 0), 0u) << help;
    if (!c->arguments.empty()) {
      EXPECT_NE(FirstLine(help).find(std::string(c->arguments)), std::string::npos) << help;
    }
    for (std::string_view line : c->help) {
      EXPECT_NE(help.find(std::string(line)), std::string::npos) << name << ": " << line;
    }
    for (const CtlOption& o : CtlOptionRows()) {
      // A global option appears when it is marked as listed, any other only when this command has
      // it. The comparison below works both ways: an option that does not belong must be absent
      // from the help.
      const bool shown = o.global ? o.listed : c->hasOption(o.flag);
      const std::string entry = "  " + std::string(o.flag);
      // The character after the flag is checked too, so that --all is not found inside
      // --all-formats.
      EXPECT_EQ(help.find(entry + " ") != std::string::npos ||
                    help.find(entry + ",") != std::string::npos ||
                    help.find(entry + "\n") != std::string::npos,
                shown)
          << name << " " << o.flag << "\n"
          << help;
      if (shown) {
        // Only the first line is looked for, as the later ones may be indented differently in the
        // help.
        EXPECT_NE(help.find(FirstLine(o.help)), std::string::npos) << name << " " << o.flag;
      }
    }
  }
}

// Every setting and reading with its description, unit and what may be
// written, as the module's description has them.
TEST(CtlHelp, TheSettingsHelpIsTheModulesDescription) {
  const std::string help = CtlHelp("settings");
  for (const SettingRow& row : Settings()) {
    const std::string key = std::string(row.name) + (row.perChannel ? ".chN" : "");
    // The space after the key keeps a short name from matching the start of a longer one.
    const size_t at = help.find("  " + key + " ");
    ASSERT_NE(at, std::string::npos) << key;
    // Its entry: up to the next line that is not indented further.
    size_t next = help.find('\n', at);
    // Lines indented by three spaces or more still belong to the entry. At the last line break,
    // next + 1 is the length of the text, which compare accepts as an empty rest, so the loop ends
    // there.
    while (next != std::string::npos && help.compare(next + 1, 3, "   ") == 0) {
      next = help.find('\n', next + 1);
    }
    std::string entry = help.substr(at, next - at);
    // Lines wrapped are joined again.
    for (size_t nl; (nl = entry.find("\n  ")) != std::string::npos;) {
      const size_t text = entry.find_first_not_of(' ', nl + 1);
      entry.replace(nl, text - nl, " ");
    }
    EXPECT_NE(entry.find(std::string(row.description)), std::string::npos) << entry;
    const std::string_view unit = SettingUnit(row);
    // A setting without a unit must not show an empty "unit: ;" either, hence the equality and not
    // a plain search.
    EXPECT_EQ(entry.find("unit: " + std::string(unit) + ";") != std::string::npos, !unit.empty())
        << entry;
    const std::string writes = WritableText(row);
    EXPECT_NE(entry.find(writes.empty() ? "read only" : "writes " + writes), std::string::npos)
        << entry;
    // An empty text is how WritableText marks a reading, so it must agree with the row's writable
    // flag.
    EXPECT_EQ(writes.empty(), !row.writable) << row.name;
  }
  // Fixed samples beside the loop, which compares the help only with the same functions that
  // supply these texts. The limits are -32768 and 32767 in tenths.
  EXPECT_EQ(WritableText(*FindSetting("upper-limit")), "-3276.8 to 3276.7");
  EXPECT_EQ(WritableText(*FindSetting("stop-bits")), "0 (1.0), 1 (1.5), 2 (2.0)");
  EXPECT_EQ(SettingUnit(*FindSetting("rate")), "bit/s");
  for (const std::string& line : [&] {
         std::vector<std::string> lines;
         for (size_t s = 0, e; s < help.size(); s = e + 1) {
           e = help.find('\n', s);
           lines.push_back(help.substr(s, e - s));
         }
         return lines;
       }()) {
    // Measured as a QString, because a character outside ASCII takes several bytes in UTF-8 and
    // would make a line seem too long.
    EXPECT_LE(QString::fromStdString(line).size(), 80) << line;
  }
}

TEST(Suggestions, EditDistanceCountsEachEditOnce) {
  struct Case {
    const char* a;
    const char* b;
    size_t distance;
  };
  // Swapping two neighbouring letters counts as one edit, so sacn is 1 from scan and not 2. From
  // kitten to sitting it takes two replacements and one added letter.
  const Case cases[] = {{"", "", 0},
                        {"get", "get", 0},
                        {"gt", "get", 1},
                        {"upper-limt", "upper-limit", 1},
                        {"sacn", "scan", 1},
                        {"watch", "wacth", 1},
                        {"", "set", 3},
                        {"kitten", "sitting", 3},
                        {"restore", "rest", 3},
                        {"lower-limit", "upper-limit", 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    // The distance must not depend on which word was typed and which is known.
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

TEST(Suggestions, TheTwoNearestWithinReach) {
  const std::vector<std::string> commands = CtlCommandNames();
  struct Case {
    const char* given;
    std::vector<std::string> nearest;
  };
  // The nearest comes first: restor is 1 edit from restore and 2 from restart. A name that is
  // itself in the list gets no suggestion, though get is only one edit from set.
  const Case cases[] = {
      {"gt", {"get", "set"}}, {"sacn", {"scan"}},
      {"wacth", {"watch"}},   {"restor", {"restore", "restart"}},
      {"xyzzy", {}},          {"get", {}},
      {"hlep", {"help"}},     {"comission", {"commission"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Nearest(c.given, commands), c.nearest) << c.given;
  EXPECT_EQ(DidYouMean({"get", "set"}), "did you mean get or set?");
  EXPECT_EQ(DidYouMean({"--interval"}), "did you mean --interval?");
  EXPECT_EQ(DidYouMean({}), "");
}

// The problem's first line stays as it was; the suggestion is a line after
// it, and none is made when nothing is near.
TEST(Suggestions, MistypedNamesAreAnsweredWithTheNearest) {
  struct Case {
    std::vector<std::string> args;
    std::string first;
    std::string suggestion;  // "" for none
  };
  // Most suggestions come from the nearest names, but --password gets advice of its own. Since the
  // whole text is compared below, the value given with it must not be repeated in the message.
  const Case cases[] = {
      {{"gt"}, "unknown command \"gt\"", "did you mean get or set?"},
      {{"xyzzy"}, "unknown command \"xyzzy\"", ""},
      {{"watch", "--intervl", "1"}, "unknown option --intervl", "did you mean --interval?"},
      {{"get", "--jsn", "rate"}, "unknown option --jsn", "did you mean --json or --csv?"},
      {{"scan", "--fro", "3"}, "unknown option --fro", "did you mean --from or --to?"},
      {{"get", "-x"}, "unknown option -x", ""},
      {{"publish", "--password", "secret"},
       "unknown option --password",
       "a password is never taken on the command line, where ps shows it: --password-file FILE "
       "or KV27_MQTT_PASSWORD"},
      {{"help", "sttings"},
       "unknown command \"sttings\"; help takes a command, or settings",
       "did you mean settings?"},
  };
  for (const Case& c : cases) {
    const auto p = ParseCtlOptions(c.args);
    ASSERT_FALSE(p) << c.args[0];
    const std::string text = p.text();
    EXPECT_EQ(FirstLine(text), c.first) << text;
    // Without a suggestion there must be no line break left at the end.
    EXPECT_EQ(text, c.suggestion.empty() ? c.first : c.first + "\n" + c.suggestion);
  }
}

TEST(Suggestions, AMistypedSettingKeepsItsChannel) {
  struct Case {
    const char* name;
    std::string suggestion;  // "" for none
  };
  // The channel typed is put back behind the corrected name, unless that setting has no channels.
  // For adc61 the swap to adc16 is 1 edit and adc12 is 2, so adc16 is named first.
  const Case cases[] = {
      {"upper-limt.ch1", "did you mean upper-limit.ch1?"},
      {"upper-limt.ch2", "did you mean upper-limit.ch2?"},
      {"upper-limt", "did you mean upper-limit?"},
      {"lower-limit.ch", ""},  // a known name: its own message
      {"inptu-type.ch2", "did you mean input-type.ch2?"},
      {"adc61.ch1", "did you mean adc16.ch1 or adc12.ch1?"},  // a swap is one edit
      {"rates", "did you mean rate?"},
      {"rat.ch1", "did you mean rate?"},  // no channels: the name alone
      {"nothing-like-it", ""},
  };
  // The message lists the settings in the order of the table, so the expected text is built from
  // the table too.
  std::string names;
  for (const SettingRow& r : Settings()) names += (names.empty() ? "" : ", ") + std::string(r.name);
  for (const Case& c : cases) {
    const auto refs = RefsOfName(c.name);
    ASSERT_FALSE(refs) << c.name;
    const std::string text = refs.text();
    // The part before the dot is looked up, or the whole name if there is no dot. When that part
    // is known, the fault lies in the channel, and the answer is a single line without a
    // suggestion.
    if (FindSetting(std::string(c.name).substr(0, std::string(c.name).find('.')))) {
      EXPECT_EQ(text.find('\n'), std::string::npos) << text;
      continue;
    }
    const std::string first =
        "unknown setting \"" + std::string(c.name) + "\"; the settings are " + names;
    EXPECT_EQ(text, c.suggestion.empty() ? first : first + "\n" + c.suggestion);
  }
}

}  // namespace
}  // namespace kv27
