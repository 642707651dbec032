#pragma once
// A piece of what the user gave (a name, a value, an option, a key of a
// file) as messages quote it back: always printable, never long.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv27 {

// How many characters of the input a message quotes at most.
inline constexpr size_t kEchoedCharacters = 80;

// `text` with every control character (NUL, tab, newline, ESC, DEL, ...)
// written as \xNN and a backslash as \\, cut after kEchoedCharacters
// characters (UTF-8 sequences are kept whole) with "…" after the cut.
// Printable text up to that length comes back unchanged.
std::string Echoed(std::string_view text);

}  // namespace kv27
