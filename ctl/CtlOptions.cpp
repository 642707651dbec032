/*
 * Turns kv27ctl's argument list into a CtlOptions and builds its help texts, both from the same
 * option and command rows. ParseCtlOptions first splits the line into options and positional
 * words, letting each option's row read its value into the result. It then deals with help,
 * version and completion, which return early. What remains is a command, checked against its row
 * before the search defaults are filled in. CtlHelp picks the settings list, one command's help or
 * the usage, and these share Entry for their two-column layout.
 */
#include "ctl/CtlOptions.h"

#include <algorithm>

#include "codec/EchoedText.h"
#include "ctl/CtlCommand.h"
#include "ctl/CtlOptionTable.h"
#include "ctl/Suggestions.h"
#include "device/ModuleSettings.h"
#include "serial/ComPortMap.h"
#include "serial/SioModes.h"

namespace kv27 {

namespace {

// The parser compares these words itself, before it looks for a command's row; "settings" counts
// only as a topic after help.
constexpr std::string_view kHelpCommand = "help";
constexpr std::string_view kSettingsTopic = "settings";
constexpr std::string_view kCompletionCommand = "completion";

std::string UnknownCommand(const std::string& name) {
  return "unknown command \"" + Echoed(name) + "\"";
}

// "a", "a and b", "a, b and c"; with `last` ", ": "a, b, c".
std::string Listed(const std::vector<std::string_view>& names, const char* last = " and ") {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // The last separator differs from the others, so with two names only `last` is used. One name
    // gets no separator, and no names give "".
    if (i > 0) out += i + 1 == names.size() ? last : ", ";
    out += names[i];
  }
  return out;
}

// `has` is a plain function pointer, so a lambda passed here cannot capture. The option it needs
// travels as the second argument instead, and is null when the question is about the command
// alone.
std::vector<std::string_view> CommandsWhere(bool (*has)(const CtlCommand&, const CtlOption*),
                                            const CtlOption* option = nullptr) {
  std::vector<std::string_view> names;
  for (const CtlCommand* c : CtlCommands()) {
    if (has(*c, option)) names.push_back(c->name);
  }
  return names;
}

std::vector<std::string_view> OwnersOf(const CtlOption& option) {
  return CommandsWhere([](const CtlCommand& c, const CtlOption* o) { return c.hasOption(o->flag); },
                       &option);
}

// The command's own options given that it does not take: the first, named
// with the commands it belongs to.
Result<void> TakesEvery(const CtlCommand& command, const std::vector<const CtlOption*>& given) {
  for (const CtlOption* o : given) {
    if (o->global || command.hasOption(o->flag)) continue;
    return Problem{std::string(o->flag) + " belongs to " + Listed(OwnersOf(*o)) + ", not to " +
                   std::string(command.name)};
  }
  return {};
}

// Several stations for publish alone, and each --format for the command
// that takes it.
Result<void> PublishChecks(const CtlOptions& o, const CtlCommand& command) {
  // TakesEvery compares flags, not values, so it cannot tell one --format value from another. The
  // two "given" marks are held against the command here.
  if (command.name != "publish") {
    if (o.stations.size() > 1) return Problem{"-a takes one station; publish takes several"};
    if (o.publish.formatGiven) return Problem{"--format json and sparkplug are for publish"};
    return {};
  }
  if (o.registerFormatGiven) return Problem{"publish's --format is json or sparkplug"};
  return {};
}

// What find tries when it is not told: COM1 ... COM16 (unless -p names the
// ports), the search's rates, and the line's character format, or every one
// a PC port can set with --all-formats.
void FindDefaults(CtlOptions& o) {
  // With -p given the numbered ports stay empty, so the search is not widened beyond what was
  // named.
  if (o.ports.empty() && o.lines.empty()) {
    for (int n = 1; n <= kSearchedComPorts; ++n) o.ports.push_back(n);
  }
  if (o.rates.empty()) {
    const auto rates = SearchRates();
    o.rates.assign(rates.begin(), rates.end());
  }
  if (o.parities.empty()) {
    if (o.allFormats) {
      for (const ParityRow& row : ParityRows()) o.parities.push_back(row.value);
    } else {
      // Taken from the line's own format, so this must run after every option has been read,
      // wherever -P stood on the line.
      o.parities.push_back(o.line.parity);
    }
  }
  if (o.stopBitsList.empty()) {
    if (o.allFormats) {
      for (const StopBitsRow& row : StopBitsRows()) {
        // Stop bits for which SioStopBits yields nothing are left out; the parities above are
        // taken without such a test.
        if (SioStopBits(row.value)) o.stopBitsList.push_back(row.value);
      }
    } else {
      o.stopBitsList.push_back(o.line.stopBits);
    }
  }
}

}  // namespace

Result<CtlOptions> ParseCtlOptions(const std::vector<std::string>& args) {
  CtlOptions o;
  std::vector<std::string> positional;
  std::vector<const CtlOption*> given;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // "-3" is a value (offset.ch1=-3 stands whole, but a bare one too).
    if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) {
      // An empty argument and a lone "-" come here too, being shorter than two characters.
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      // Everything after "--" is taken as it stands, so an argument that begins with a dash can
      // still be given.
      positional.insert(positional.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
      break;
    }
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        // Split at the first '=', so later ones stay in the value. For --csv=log.csv eq is 5: the
        // value is "log.csv" and arg becomes "--csv". The value must be copied before arg is cut.
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    } else if (arg.size() > 2) {
      // Short flags therefore cannot be bundled: -vh is read as -v with the value "h".
      inlineValue = arg.substr(2);  // -p/dev/ttyUSB0
      arg.resize(2);
    }
    const CtlOption* option = FindCtlOption(arg);
    if (!option) {
      // Only the flag is echoed. A value after '=' was cut off above, so --password=... does not
      // repeat it in the message.
      const std::string problem = "unknown option " + Echoed(arg);
      // A one-letter flag is too short to guess from.
      if (arg.rfind("--", 0) != 0) return Problem{problem};
      // Not a typo: the command line is what ps shows to every user.
      if (arg == "--password") {
        return Problem{problem +
                       "\na password is never taken on the command line, where ps shows it: "
                       "--password-file FILE or KV27_MQTT_PASSWORD"};
      }
      return Problem{WithSuggestion(problem, arg, CtlOptionNames())};
    }
    std::string value;
    if (!option->takesValue()) {
      // Tests that a value is present, not that it has text, so "--json=" is refused as well.
      if (inlineValue) return Problem{arg + " takes no value"};
    } else if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so a value may begin with a dash.
      // Advancing i keeps it from being read again as an option.
      value = args[++i];
    } else {
      return Problem{arg + " needs a value"};
    }
    // Readers run in the order of the line, once for each occurrence, and each sees what earlier
    // options left in `o`.
    if (const Result<void> read = option->read(o, value); !read) {
      return Problem{arg + " " + Echoed(value) + ": " + read.text()};
    }
    given.push_back(option);
  }
  // Tested only after the whole line has been read, so a bad option is refused even here. Options
  // may stand before the word, and it comes ahead of --version.
  if (!positional.empty() && positional.front() == kHelpCommand) {
    o.help = true;
    if (positional.size() > 2) return Problem{"help takes one command, or settings"};
    if (positional.size() == 2) {
      o.helpTopic = positional[1];
      if (o.helpTopic != kSettingsTopic && !FindCtlCommand(o.helpTopic)) {
        // "settings" is no command, so it is added to the candidates for a mistyped topic.
        std::vector<std::string> topics = CtlCommandNames();
        topics.emplace_back(kSettingsTopic);
        return Problem{
            WithSuggestion(UnknownCommand(o.helpTopic) + "; help takes a command, or settings",
                           o.helpTopic, topics)};
      }
    }
    return o;
  }
  if (o.help) {
    // COMMAND -h: the command's own help.
    if (!positional.empty() && FindCtlCommand(positional.front())) {
      // With no known command the topic stays "", for which CtlHelp gives the usage. Returning
      // here also skips the check that the command takes the options given.
      o.helpTopic = positional.front();
    }
    return o;
  }
  if (o.version) return o;
  if (positional.empty()) return Problem{"no command given"};
  if (positional.front() == kCompletionCommand) {
    if (positional.size() != 2 || (positional[1] != "bash" && positional[1] != "zsh")) {
      return Problem{"completion takes bash or zsh"};
    }
    // `command` stays empty on this path; a non-empty `completion` is what marks the request.
    o.completion = positional[1];
    return o;
  }
  o.command = positional.front();
  o.args.assign(positional.begin() + 1, positional.end());
  const CtlCommand* command = FindCtlCommand(o.command);
  if (!command) {
    return Problem{WithSuggestion(UnknownCommand(o.command), o.command, CtlCommandNames())};
  }
  if (const Result<void> taken = TakesEvery(*command, given); !taken) return taken.problem();
  // Stores the row's flag, not the spelling typed, so an alias is recorded under its main name.
  for (const CtlOption* g : given) o.given.emplace_back(g->flag);
  if (const Result<void> publish = PublishChecks(o, *command); !publish) {
    return publish.problem();
  }
  if (o.lines.size() > 1 && !command->severalLines) {
    return Problem{"several -p are for " +
                   Listed(CommandsWhere(
                       [](const CtlCommand& c, const CtlOption*) { return c.severalLines; })) +
                   "; " + o.command + " takes one port"};
  }
  // Both bounds are inclusive, and the command's own name is not counted.
  if (o.args.size() < command->takes.least || o.args.size() > command->takes.most) {
    return Problem{o.command + " " + std::string(command->takes.otherwise)};
  }
  // Equal ends pass and mean a single address. The test runs for every command, and the defaults
  // satisfy it.
  if (o.from > o.to) {
    return Problem{"--from " + std::to_string(o.from) + " is above --to " + std::to_string(o.to)};
  }
  FindDefaults(o);
  return o;
}

namespace {

// The usage's columns: a command's help after its synopsis, an option's
// after its flag, and the width a synopsis is wrapped at.
constexpr size_t kCommandHelpColumn = 29;
constexpr size_t kOptionHelpColumn = 13;
// Synopses and the facts in the settings list are wrapped at this width; other help lines are
// printed as written.
constexpr size_t kUsageWidth = 80;

// "  left   help...": `help`'s lines from `column`, the first beside `left`
// when it leaves room, else under it.
std::string Entry(const std::string& left, const std::vector<std::string>& help, size_t column) {
  std::string out = left;
  const std::string indent(column, ' ');
  for (size_t i = 0; i < help.size(); ++i) {
    // At column 13 a `left` of 12 characters is padded by one space, while one of 13 or more puts
    // the help on the next line. A wrapped synopsis counts with all its lines.
    if (i == 0 && out.size() < column) {
      out.resize(column, ' ');
    } else {
      out += "\n" + indent;
    }
    out += help[i];
  }
  return out + "\n";
}

// Never returns an empty list: "" gives one empty line, so a caller may use front(). A final
// newline adds an empty last line.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    lines.emplace_back(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) return lines;
    start = nl + 1;
  }
}

// "  find [--ports LIST] [--rates LIST] ...", wrapped under its first
// option.
std::string Synopsis(const CtlCommand& c) {
  std::string line = "  " + std::string(c.name);
  if (!c.arguments.empty()) line += " " + std::string(c.arguments);
  // For find this is 2 + 4 + 1 = 7, the column just after the name and its space.
  const std::string indent(2 + c.name.size() + 1, ' ');
  std::string out;
  for (std::string_view flag : c.options) {
    const CtlOption* o = FindCtlOption(flag);
    std::string word = "[" + std::string(flag);
    if (o && o->takesValue()) word += " " + std::string(o->value);
    word += "]";
    // The 1 is the space before the word. A line of 70 takes a word of 9, reaching exactly 80, but
    // a word of 10 starts a new line.
    if (line.size() + 1 + word.size() > kUsageWidth) {
      out += line + "\n";
      line = indent + word;
    } else {
      line += " " + word;
    }
  }
  return out + line;
}

}  // namespace

std::string CtlUsage() {
  std::string usage =
      "usage: kv27ctl [options] COMMAND [ARGS...]\n"
      "\n"
      "The KV27 on a serial line, by name.\n"
      "\n"
      "Commands:\n";
  for (const CtlCommand* c : CtlCommands()) {
    std::vector<std::string> help(c->help.begin(), c->help.end());
    usage += Entry(Synopsis(*c), help, kCommandHelpColumn);
  }
  usage += "\nOptions:\n";
  for (const CtlOption& o : CtlOptionRows()) {
    if (!o.listed) continue;
    std::string left = "  " + std::string(o.flag);
    if (!o.alias.empty()) left += ", " + std::string(o.alias);
    if (o.takesValue()) left += " " + std::string(o.value);
    std::vector<std::string> help = Lines(o.help);
    // A command's own option says whose it is.
    if (!o.global) help.front() = Listed(OwnersOf(o), ", ") + ": " + help.front();
    usage += Entry(left, help, kOptionHelpColumn);
  }
  usage +=
      "\n"
      "Exit status: 0 done, 1 the module did not answer as asked, 2 bad usage,\n"
      "3 the port could not be opened.\n";
  return usage;
}

}  // namespace kv27

namespace kv27 {

namespace {

// The options' part of a help text: each row with its help.
std::string OptionEntries(const std::vector<const CtlOption*>& rows) {
  std::string out;
  for (const CtlOption* o : rows) {
    std::string left = "  " + std::string(o->flag);
    if (!o->alias.empty()) left += ", " + std::string(o->alias);
    if (o->takesValue()) left += " " + std::string(o->value);
    out += Entry(left, Lines(o->help), kOptionHelpColumn);
  }
  return out;
}

std::string CommandHelp(const CtlCommand& c) {
  // The synopsis begins with two spaces; dropping one leaves a single space after "[options]".
  std::string out = "usage: kv27ctl [options]" + Synopsis(c).substr(1) + "\n\n";
  for (std::string_view line : c.help) out += std::string(line) + "\n";
  if (c.arguments.find("NAME") != std::string_view::npos) {
    out += "\nThe names: kv27ctl help settings.\n";
  }
  std::vector<const CtlOption*> own, global;
  // Walking the table keeps its order in both lists. A command's own options appear here even when
  // the usage does not list them.
  for (const CtlOption& o : CtlOptionRows()) {
    if (c.hasOption(o.flag)) own.push_back(&o);
    if (o.global && o.listed) global.push_back(&o);
  }
  if (!own.empty()) out += "\nOptions of " + std::string(c.name) + ":\n" + OptionEntries(own);
  out += "\nOptions of every command:\n" + OptionEntries(global);
  return out;
}

// `words` joined by ", " in lines of at most `width` after `indent`.
std::string Wrapped(const std::string& words, size_t indent, size_t width) {
  std::string out, line;
  size_t start = 0;
  while (start < words.size()) {
    size_t end = words.find(", ", start);
    // The separator stays with the word before it, so a broken line ends in its comma; the space
    // after it is removed below.
    end = end == std::string::npos ? words.size() : end + 2;
    const std::string word = words.substr(start, end - start);
    // Assumes the first line already starts at `indent`. With 21 and 80 a line holds 59
    // characters, the separator's space included. A longer word is not split but gets a line of
    // its own.
    if (!line.empty() && indent + line.size() + word.size() > width) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += word;
    start = end;
  }
  return out + line;
}

constexpr size_t kSettingHelpColumn = 21;

std::string SettingsHelp() {
  std::string out =
      "The settings and readings, as get, set, watch, backup and restore name them\n"
      "(NAME.chN: per channel, ch1 or ch2; get takes NAME alone for both):\n\n";
  const std::string indent(kSettingHelpColumn, ' ');
  for (const SettingRow& row : Settings()) {
    std::string name = "  " + std::string(row.name) + (row.perChannel ? ".chN" : "");
    std::vector<std::string> lines{std::string(row.description)};
    std::string facts;
    if (const std::string_view unit = SettingUnit(row); !unit.empty()) {
      facts = "unit: " + std::string(unit) + "; ";
    }
    const std::string writes = WritableText(row);
    facts += writes.empty() ? "read only" : "writes " + writes;
    // The result may hold several lines already indented to the help column, so Entry can treat it
    // as one. The "; " after the unit is no break point, which keeps the unit beside the first
    // word.
    lines.push_back(Wrapped(facts, kSettingHelpColumn, kUsageWidth));
    out += Entry(name, lines, kSettingHelpColumn);
  }
  out +=
      "\n"
      "scale: the unit upper-limit and lower-limit give the reading, with one\n"
      "decimal. A list setting takes its code or its text (rate=9600).\n";
  return out;
}

}  // namespace

std::string CtlHelp(const std::string& topic) {
  if (topic == kSettingsTopic) return SettingsHelp();
  if (const CtlCommand* c = FindCtlCommand(topic)) return CommandHelp(*c);
  // Reached for "" and for a topic that names nothing known, so the caller gets a text in every
  // case.
  return CtlUsage();
}

std::vector<std::string> CtlCommandNames() {
  std::vector<std::string> names;
  for (const CtlCommand* c : CtlCommands()) names.emplace_back(c->name);
  // The parser handles help itself, so it is added by hand to be offered for a mistyped command.
  names.emplace_back(kHelpCommand);
  return names;
}

std::vector<std::string> CtlOptionNames() {
  std::vector<std::string> names;
  for (const CtlOption& o : CtlOptionRows()) {
    names.emplace_back(o.flag);
    // Both spellings are listed, so a slip in either can be matched.
    if (!o.alias.empty()) names.emplace_back(o.alias);
  }
  return names;
}

}  // namespace kv27
