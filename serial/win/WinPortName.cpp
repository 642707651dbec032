/*
 * Builds the Windows names of a COM port from its number and parses a number back out of a name,
 * accepting only the plain form without leading zeros.
 */
#include "serial/win/WinPortName.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace kv27 {

std::wstring ComDevicePath(int port) { return L"\\\\.\\COM" + std::to_wstring(port); }

Result<int> ComNumberOfName(std::string_view name) {
  const std::string text(name);
  const auto problem = [&] { return Problem{"\"" + text + "\" is not a COM port's name"}; };
  // Three letters and one digit are the least, so digits is not empty when front() is called
  // below.
  if (name.size() < 4) return problem();
  std::string prefix(name.substr(0, 3));
  std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  const std::string_view digits = name.substr(3);
  // Nine digits at most keep std::stoi within int: 999999999 still fits.
  if (prefix != "COM" || digits.size() > 9 || digits.front() == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return problem();
  }
  return std::stoi(std::string(digits));
}

std::wstring PortHoldName(int port) { return L"Global\\kv27-COM" + std::to_wstring(port); }

std::string PortDescription(const std::string& friendlyName, const std::string& deviceName) {
  return friendlyName.empty() ? deviceName : friendlyName;
}

}  // namespace kv27
