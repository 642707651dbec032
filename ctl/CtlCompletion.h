#pragma once
// kv27ctl's completion scripts for bash and zsh, made from its tables: the
// commands, the options (each command's own and the global ones), the
// setting names, the values an option takes, and the ports as `kv27ctl
// ports` lists them when -p is completed.
#include <string>

namespace kv27 {

// The script for `shell` ("bash" or "zsh"), ending in a newline.
std::string CtlCompletion(const std::string& shell);

}  // namespace kv27
