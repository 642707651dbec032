#pragma once
// The settings that kv27ctl's arguments name (get, set), and what the
// commands that write them say about a value.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Result.h"
#include "device/LineSettings.h"
#include "device/ModuleSettings.h"

namespace kv27 {

// The settings NAME.chN names, or NAME alone: both channels of a
// per-channel row. The problem for a name that is neither ("unknown
// setting ...; the settings are ...", "reading takes .ch1 or .ch2").
Result<std::vector<SettingRef>> RefsOfName(const std::string& name);

// The settings one argument of get names: as RefsOfName, or every
// setting for "all".
Result<std::vector<SettingRef>> RefsOfGetArg(const std::string& arg);

// One argument of set: the setting's name and the value's text.
struct Assignment {
  std::string name;
  std::string value;
};
// NAME=VALUE, with blanks around the '=' and at the ends taken away, so
// that a line as get shows it ("upper-limit.ch1 = 12.5") is read as
// written; the problem for an argument without '='.
Result<Assignment> ParseAssignment(const std::string& arg);

// The arguments of set with "NAME = VALUE" typed unquoted, which the shell
// splits into "NAME", "=" and "VALUE", joined again into one; everything
// else as it is.
std::vector<std::string> JoinSplitAssignments(const std::vector<std::string>& args);

// A logical value with its list text for list settings: "7 (4~20mA)".
std::string Shown(const SettingRow& row, int32_t logical);

// Done when writing `logical` to `row` keeps the module within kv27ctl's
// reach; the problem, why it would lose the module, when it is a line
// setting that, once in force after the restart, makes a line (with the
// rest of `line`, the one in use now) that kv27ctl itself cannot open,
// since a PC port cannot run it.
Result<void> KeepsTheModuleReachable(const SettingRow& row, int32_t logical, LineFormat line);

// Assignments checked as kv27ctl set checks them before it writes: each
// name known, each value one the row takes (range, decimals, list, not
// read only), and one that keeps the module within reach of `line` unless
// `force`. The values to write, in order (NAME alone: both channels), and
// every problem, one per assignment refused ("offset.ch1: ..."); nothing is
// to be written when there is one.
struct CheckedAssignments {
  std::vector<std::pair<SettingRef, int32_t>> values;
  std::vector<std::string> problems;
};
CheckedAssignments CheckAssignments(const std::vector<Assignment>& assignments, LineFormat line,
                                    bool force);

}  // namespace kv27
