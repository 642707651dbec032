#pragma once
// kv27ctl's options, one row each: the flag, the value it takes, what reads
// the value into CtlOptions, and its help. The parser (CtlOptions.cpp), the
// usage and the refusal of an option a command does not take are made from
// these rows; a command's row (CtlCommand.h) names the options of its own.
#include <span>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace kv27 {

struct CtlOptions;

struct CtlOption {
  std::string_view flag;   // "-p", "--interval"
  std::string_view alias;  // another spelling ("--help" for "-h"), or ""
  // What the value is called in the usage ("PORT", "S", "LIST"); "" for an
  // option that takes no value.
  std::string_view value;
  // The usage's words for it, after the flag and value (lines after the
  // first on lines of their own).
  std::string_view help;
  // Taken by every command (the line, -a, -t, --json, ...) rather than by
  // the commands that name it.
  bool global = false;
  // In the usage's list of options; a command's own option is otherwise
  // shown only in its command's synopsis, and told in its help.
  bool listed = false;
  // Reads `value` (the flag's own for an option without value: "") into
  // the options; the problem, after which the option and its value are
  // named, when it is no such value.
  Result<void> (*read)(CtlOptions& options, const std::string& value) = nullptr;

  bool takesValue() const { return !value.empty(); }
  bool is(std::string_view name) const { return name == flag || (!alias.empty() && name == alias); }
};

// Every option, in the usage's order.
std::span<const CtlOption> CtlOptionRows();

// The row of `name` (a flag or an alias); null for none.
const CtlOption* FindCtlOption(std::string_view name);

}  // namespace kv27
