#include "codec/EchoedText.h"

#include <cstdio>

namespace kv27 {

std::string Echoed(std::string_view text) {
  std::string out;
  size_t characters = 0;
  for (size_t i = 0; i < text.size();) {
    if (characters == kEchoedCharacters) return out + "…";
    const auto c = static_cast<unsigned char>(text[i]);
    // A UTF-8 sequence is one character: its lead byte and the continuation
    // bytes after it (10xxxxxx) go out together.
    size_t length = 1;
    if (c >= 0xC0) {
      while (i + length < text.size() &&
             (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) {
        ++length;
      }
    }
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(c));
      out += escaped;
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
    ++characters;
  }
  return out;
}

}  // namespace kv27
