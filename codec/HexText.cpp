/*
 * Turns hexadecimal text into bytes and back. Reading trims the outer spaces, then cuts off one
 * piece at a time for the digit parser; the first bad piece refuses the whole text, so no caller
 * gets half a frame.
 */
#include "codec/HexText.h"

namespace kv27 {

namespace {

std::optional<uint8_t> ParseHexByte(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : piece) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = unsigned(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = unsigned(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = unsigned(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    // For "1FF" the value goes 1, 31, 511, and the third digit refuses it.
    value = value * 16 + digit;
    // Leading zeros are allowed ("000A"), so the value is checked as it
    // grows rather than by the number of digits.
    if (value > 0xFF) return std::nullopt;
  }
  return uint8_t(value);
}

}  // namespace

std::optional<ByteFrame> GetByteArrForHexString(std::string_view inHexString,
                                                std::string_view delimiter) {
  const auto first = inHexString.find_first_not_of(' ');
  if (first == std::string_view::npos) return ByteFrame{};
  const auto last = inHexString.find_last_not_of(' ');
  std::string_view text = inHexString.substr(first, last - first + 1);

  ByteFrame bytes;
  while (true) {
    // An empty delimiter would match at 0 and give an empty piece, so the whole text is taken as
    // one byte instead.
    const auto at = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
    auto value = ParseHexByte(text.substr(0, at));
    if (!value) return std::nullopt;
    bytes.push_back(*value);
    if (at == std::string_view::npos) break;
    // After a delimiter at the end the text is empty, and the next pass refuses that empty piece.
    text.remove_prefix(at + delimiter.size());
  }
  return bytes;
}

std::string GetHEXString(const ByteFrame& bData) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bData.size() * 3);
  for (size_t i = 0; i < bData.size(); ++i) {
    if (i != 0) text += ' ';
    text += kDigits[bData[i] >> 4];
    text += kDigits[bData[i] & 0x0F];
  }
  return text;
}

}  // namespace kv27
