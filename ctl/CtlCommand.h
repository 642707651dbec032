#pragma once
// One row of kv27ctl's table of commands, and the run a row makes.
//
// A command is one file in ctl/commands/ that holds its row and its run,
// and one line in ctl/commands/CommandList.h (the table, in the order of
// the usage). The parser checks a command line against the row (its
// options, its arguments, one -p or several), the usage prints the row,
// and the session (CtlSession.h) runs it:
//   Prepare() -> the lines of -p opened, when the row needs a port -> Start()
//   -> ... -> CtlSession::Quit(status).
#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace kv27 {

class CtlSession;

// What a command does on a session. It ends the run with
// CtlSession::Quit; its callbacks run on the session's event loop.
class CtlCommandRun {
 public:
  virtual ~CtlCommandRun() = default;
  // Before any port is opened: checks the command's arguments (names,
  // values, files). False after telling why; the run ends with status 2.
  virtual bool Prepare() { return true; }
  // Runs the command: every line of -p that opened is open when its row
  // needs a port.
  virtual void Start() = 0;
  // A stop was asked (Ctrl-C, SIGTERM, SIGHUP). True when the command ends
  // by it in a way of its own (watch: with its summary); false for the
  // session's "interrupted", status 1.
  virtual bool Stop() { return false; }
};

// How many arguments a command takes, and what it says otherwise (after
// its name: "get needs setting names, or all").
struct CtlArguments {
  size_t least = 0;
  size_t most = 0;
  std::string_view otherwise = "takes no arguments";
};
inline constexpr size_t kAnyNumber = std::numeric_limits<size_t>::max();

struct CtlCommand {
  std::string_view name;
  // The arguments as the usage shows them after the name ("NAME[.chN]...
  // | all", "FILE"); "" for none.
  std::string_view arguments;
  // The usage's lines for it, each at most 60 characters (the usage stays
  // within 90 columns).
  std::vector<std::string_view> help;
  // Its own options, by flag (CtlOptionTable.h), beside the global ones.
  std::vector<std::string_view> options;
  CtlArguments takes;
  // The session opens the line of -p before Start.
  bool needsPort = true;
  // Takes several -p and works them all at once.
  bool severalLines = false;
  // Makes the command's run on `session`.
  std::unique_ptr<CtlCommandRun> (*run)(CtlSession& session) = nullptr;

  bool hasOption(std::string_view flag) const {
    for (std::string_view o : options) {
      if (o == flag) return true;
    }
    return false;
  }
};

// A row's `run` for a CtlCommandRun made from the session.
template <typename Run>
std::unique_ptr<CtlCommandRun> RunOf(CtlSession& session) {
  return std::make_unique<Run>(session);
}

// Every command, in the order of the usage.
std::span<const CtlCommand* const> CtlCommands();

// The row named `name`; null for none.
const CtlCommand* FindCtlCommand(std::string_view name);

}  // namespace kv27
