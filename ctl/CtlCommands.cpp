// The table of commands, gathered from the rows in ctl/commands/.
#include <array>

#include "ctl/CtlCommand.h"

namespace kv27 {

#define KV27CTL_COMMAND(name) extern const CtlCommand k##name;
#include "ctl/commands/CommandList.h"
#undef KV27CTL_COMMAND

namespace {

const std::array kTable = {
#define KV27CTL_COMMAND(name) &k##name,
#include "ctl/commands/CommandList.h"
#undef KV27CTL_COMMAND
};

}  // namespace

std::span<const CtlCommand* const> CtlCommands() { return kTable; }

const CtlCommand* FindCtlCommand(std::string_view name) {
  for (const CtlCommand* row : kTable) {
    if (row->name == name) return row;
  }
  return nullptr;
}

}  // namespace kv27
