/*
 * Turns the text of setting arguments into rows, channels and logical values, with a worded
 * problem in place of a result when that fails. The arguments of set fit the functions in the
 * order JoinSplitAssignments, ParseAssignment, CheckAssignments; the last resolves names with
 * RefsOfName and tests line settings with KeepsTheModuleReachable. Nothing here writes to a
 * module, and one refused assignment does not stop the checks on the next.
 */
#include "ctl/SettingArgs.h"

#include "codec/EchoedText.h"
#include "ctl/Suggestions.h"
#include "master/LineOpener.h"
#include "master/ModuleClient.h"

namespace kv27 {

Result<std::vector<SettingRef>> RefsOfName(const std::string& name) {
  if (auto ref = ParseSettingKey(name)) return std::vector<SettingRef>{*ref};
  const SettingRow* row = FindSetting(name.substr(0, name.find('.')));
  if (row && row->perChannel && name.find('.') == std::string::npos) {
    std::vector<SettingRef> both;
    for (int ch = 0; ch < kChannelCount; ++ch) both.push_back({row, ch});
    return both;
  }
  if (row) {
    return Problem{"\"" + Echoed(name) + "\": " +
                   (row->perChannel ? std::string(row->name) + " takes .ch1 or .ch2"
                                    : std::string(row->name) + " has no channels")};
  }
  std::string names;
  for (const SettingRow& r : Settings()) names += (names.empty() ? "" : ", ") + std::string(r.name);
  const std::string problem = "unknown setting \"" + Echoed(name) + "\"; the settings are " + names;
  // The nearest names, with the channel given where they take one.
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string channel = dot == std::string::npos ? "" : name.substr(dot);
  std::vector<std::string> rows;
  for (const SettingRow& r : Settings()) rows.emplace_back(r.name);
  std::vector<std::string> nearest;
  for (const std::string& n : Nearest(base, rows)) {
    // A channel is kept only when the suggested setting takes one and the result parses:
    // "ofset.ch1" can suggest "offset.ch1", while "ofset.ch9" falls back to plain "offset".
    const bool channelFits = FindSetting(n)->perChannel && ParseSettingKey(n + channel);
    nearest.push_back(channelFits ? n + channel : n);
  }
  const std::string suggestion = DidYouMean(nearest);
  return Problem{suggestion.empty() ? problem : problem + "\n" + suggestion};
}

Result<std::vector<SettingRef>> RefsOfGetArg(const std::string& arg) {
  if (arg != "all") return RefsOfName(arg);
  return AllSettings();
}

namespace {

std::string WithoutBlanksAround(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

Result<Assignment> ParseAssignment(const std::string& arg) {
  const size_t eq = arg.find('=');
  if (eq == std::string::npos) {
    return Problem{"\"" + Echoed(arg) + "\": give NAME=VALUE, for example upper-limit.ch1=12.5"};
  }
  // Only the first '=' splits, so a later one stays in the value: "a=b=c" gives "a" and "b=c".
  return Assignment{WithoutBlanksAround(arg.substr(0, eq)),
                    WithoutBlanksAround(arg.substr(eq + 1))};
}

std::vector<std::string> JoinSplitAssignments(const std::vector<std::string>& args) {
  const auto plain = [](const std::string& a) { return a.find('=') == std::string::npos; };
  std::vector<std::string> joined;
  for (size_t i = 0; i < args.size(); ++i) {
    // A lone "=" joins only between two words without '='. With "a=1", "=", "2" nothing is joined,
    // since the word before is already an assignment. The ++i takes the value's word, so the loop
    // does not see it again.
    if (args[i] == "=" && !joined.empty() && plain(joined.back()) && i + 1 < args.size() &&
        plain(args[i + 1])) {
      joined.back() += "=" + args[++i];
    } else {
      joined.push_back(args[i]);
    }
  }
  return joined;
}

std::string Shown(const SettingRow& row, int32_t logical) {
  std::string t = LogicalText(row, logical);
  if (row.format == ValueFormat::kCode) {
    const std::string_view text = CodeText(row.list, logical);
    if (!text.empty()) t += " (" + std::string(text) + ")";
  }
  return t;
}

Result<void> KeepsTheModuleReachable(const SettingRow& row, int32_t logical, LineFormat line) {
  // `line` is a copy, so the new value replaces one field and the others stay as in use. A code
  // with no known rate, stop bits or parity leaves the copy unchanged.
  switch (row.list) {
    case CodeList::kRate:
      if (const RateRow* rate = RateOfModuleCode(logical)) line.bitRate = rate->bitRate;
      break;
    case CodeList::kStopBits:
      if (const auto s = StopBitsOfCode(logical)) line.stopBits = *s;
      break;
    case CodeList::kParity:
      if (const auto p = ParityOfCode(logical)) line.parity = *p;
      break;
    default: return {};
  }
  if (PcCanRun(line)) return {};
  return Problem{"kv27ctl itself cannot open " + LineText(line) +
                 " (a PC serial port cannot run it), so after its restart the module could not "
                 "be reached; --force writes it all the same"};
}

CheckedAssignments CheckAssignments(const std::vector<Assignment>& assignments, LineFormat line,
                                    bool force) {
  CheckedAssignments checked;
  for (const Assignment& a : assignments) {
    const std::string& name = a.name;
    const auto refs = RefsOfName(name);
    if (!refs) {
      checked.problems.push_back(refs.text());
      continue;
    }
    // The refs of one name share one row, so the first is enough to parse the value for both
    // channels.
    const SettingRow& row = *refs->front().row;
    const Result<int32_t> v = ParseValue(row, a.value);
    if (!v) {
      checked.problems.push_back(name + ": " + v.text());
      continue;
    }
    // `force` only drops the refusal made here; a value that ParseValue refused has already been
    // left out, forced or not.
    if (const Result<void> reachable = KeepsTheModuleReachable(row, *v, line);
        !reachable && !force) {
      checked.problems.push_back(name + " = " + Shown(row, *v) + ": " + reachable.text());
      continue;
    }
    for (const SettingRef& r : *refs) checked.values.push_back({r, *v});
  }
  return checked;
}

}  // namespace kv27
