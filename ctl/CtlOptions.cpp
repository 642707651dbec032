#include "ctl/CtlOptions.h"

#include <algorithm>

#include "codec/EchoedText.h"
#include "ctl/CtlCommand.h"
#include "ctl/CtlOptionTable.h"
#include "serial/ComPortMap.h"
#include "serial/SioModes.h"

namespace kv27 {

namespace {

// "a", "a and b", "a, b and c"; with `last` ", ": "a, b, c".
std::string Listed(const std::vector<std::string_view>& names, const char* last = " and ") {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? last : ", ";
    out += names[i];
  }
  return out;
}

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

// What find tries when it is not told: COM1 ... COM16 (unless -p names the
// ports), the search's rates, and the line's character format, or every one
// a PC port can set with --all-formats.
void FindDefaults(CtlOptions& o) {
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
      o.parities.push_back(o.line.parity);
    }
  }
  if (o.stopBitsList.empty()) {
    if (o.allFormats) {
      for (const StopBitsRow& row : StopBitsRows()) {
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
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      positional.insert(positional.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
      break;
    }
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    } else if (arg.size() > 2) {
      inlineValue = arg.substr(2);  // -p/dev/ttyUSB0
      arg.resize(2);
    }
    const CtlOption* option = FindCtlOption(arg);
    if (!option) return Problem{"unknown option " + Echoed(arg)};
    std::string value;
    if (!option->takesValue()) {
      if (inlineValue) return Problem{arg + " takes no value"};
    } else if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Problem{arg + " needs a value"};
    }
    if (const Result<void> read = option->read(o, value); !read) {
      return Problem{arg + " " + Echoed(value) + ": " + read.text()};
    }
    given.push_back(option);
  }
  if (o.help || o.version) return o;
  if (positional.empty()) return Problem{"no command given"};
  o.command = positional.front();
  o.args.assign(positional.begin() + 1, positional.end());
  const CtlCommand* command = FindCtlCommand(o.command);
  if (!command) return Problem{"unknown command \"" + Echoed(o.command) + "\""};
  if (const Result<void> taken = TakesEvery(*command, given); !taken) return taken.problem();
  if (o.lines.size() > 1 && !command->severalLines) {
    return Problem{"several -p are for " +
                   Listed(CommandsWhere(
                       [](const CtlCommand& c, const CtlOption*) { return c.severalLines; })) +
                   "; " + o.command + " takes one port"};
  }
  if (o.args.size() < command->takes.least || o.args.size() > command->takes.most) {
    return Problem{o.command + " " + std::string(command->takes.otherwise)};
  }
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
constexpr size_t kUsageWidth = 80;

// "  left   help...": `help`'s lines from `column`, the first beside `left`
// when it leaves room, else under it.
std::string Entry(const std::string& left, const std::vector<std::string>& help, size_t column) {
  std::string out = left;
  const std::string indent(column, ' ');
  for (size_t i = 0; i < help.size(); ++i) {
    if (i == 0 && out.size() < column) {
      out.resize(column, ' ');
    } else {
      out += "\n" + indent;
    }
    out += help[i];
  }
  return out + "\n";
}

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
  const std::string indent(2 + c.name.size() + 1, ' ');
  std::string out;
  for (std::string_view flag : c.options) {
    const CtlOption* o = FindCtlOption(flag);
    std::string word = "[" + std::string(flag);
    if (o && o->takesValue()) word += " " + std::string(o->value);
    word += "]";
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
