#pragma once
// Frame text: each byte as two upper-case hexadecimal digits, bytes separated
// by one space, no leading or trailing space ("01 03 00 1F 00 01").
#include <optional>
#include <string>
#include <string_view>

#include "codec/ByteFrame.h"

namespace kv27 {

// Text to bytes. Leading and trailing spaces are dropped, then the text is
// split at every occurrence of `delimiter` (compared exactly, empty pieces
// kept); each piece must be one or more hexadecimal digits (either case) with
// a value of at most FF. Returns no value when any piece is empty, not
// hexadecimal or too large. An empty (or all-space) text gives an empty frame.
std::optional<ByteFrame> GetByteArrForHexString(std::string_view inHexString,
                                                std::string_view delimiter);

// Bytes to frame text. An empty frame gives the empty text. Never fails.
std::string GetHEXString(const ByteFrame& bData);

}  // namespace kv27
