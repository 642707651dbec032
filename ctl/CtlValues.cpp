/*
 * Turns values given as text into numbers, durations, COM numbers, lists and serial settings, or
 * into a Problem with a short reason. Decimal and WholeNumber accept a text only when all of it is
 * a number, and the duration, COM and number-list parsers build on them. Items splits the parity
 * and stop-bit lists, while NumberList has its own loop because it also expands ranges. No state
 * is kept between calls.
 */
#include "ctl/CtlValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "serial/ComPortMap.h"

namespace kv27 {

namespace {

Result<double> Decimal(const std::string& t) {
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars stops quietly at trailing text and accepts "inf" and "nan", so the end and the
  // finiteness are checked too.
  if (ec != std::errc() || end != t.data() + t.size() || t.empty() || !std::isfinite(v)) {
    return Problem{"not a number"};
  }
  return v;
}

// Each comma-separated item of `text` as `one` takes it, each once.
template <typename T, typename One>
Result<std::vector<T>> Items(const std::string& text, One one) {
  std::vector<T> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const auto v = one(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (!v) return v.problem();
    // A repeat is dropped and the first place kept: "odd,none,odd" gives odd, none.
    if (std::find(out.begin(), out.end(), *v) == out.end()) out.push_back(*v);
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

}  // namespace

Result<long long> WholeNumber(const std::string& t) {
  long long v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) {
    return Problem{"not a whole number"};
  }
  return v;
}

// A bare number is in seconds: "1.5" and "1.5s" give 1500, "250ms" gives 250. "ms" is tested
// first, since it ends in "s" too.
Result<int> DurationMs(std::string t, bool allowZero) {
  double scale = 1000;
  if (t.size() > 2 && t.compare(t.size() - 2, 2, "ms") == 0) {
    t.resize(t.size() - 2);
    scale = 1;
  } else if (t.size() > 1 && t.back() == 's') {
    t.pop_back();
  }
  const auto v = Decimal(t);
  if (!v || *v < 0 || *v * scale > kMaxDurationMs) return Problem{"not a duration"};
  const int ms = int(std::llround(*v * scale));
  // Tested after rounding, so "0.4ms" counts as zero as well.
  if (ms == 0 && !allowZero) return Problem{"not a duration"};
  return ms;
}

Result<int> ParseComNumber(const std::string& text) {
  std::string t = text;
  if (t.size() > 3 && (t[0] == 'C' || t[0] == 'c') && (t[1] == 'O' || t[1] == 'o') &&
      (t[2] == 'M' || t[2] == 'm')) {
    t = t.substr(3);
  }
  const auto n = WholeNumber(t);
  if (!n || *n < 1 || *n > kLastComPort) return Problem{"not a COM number"};
  return int(*n);
}

Result<std::vector<long long>> NumberList(const std::string& text, bool com) {
  const Problem notAList{"not a list"};
  std::vector<long long> out;
  size_t start = 0;
  // With <=, the empty item after a last comma, or of an empty text, is still parsed, and so
  // refused.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // The search starts at 1 so that a leading minus stays a sign: "-5-3" runs from -5 to 3.
    const size_t dash = item.find('-', 1);
    const auto one = [&](const std::string& s) -> Result<long long> {
      if (!com) return WholeNumber(s);
      const auto n = ParseComNumber(s);
      if (!n) return n.problem();
      return *n;
    };
    if (dash != std::string::npos) {
      const auto a = one(item.substr(0, dash)), b = one(item.substr(dash + 1));
      // A range must not descend; 0-1000 passes, 0-1001 does not. Repeats are kept: "3,2-4" gives
      // 3, 2, 3, 4.
      if (!a || !b || *a > *b || *b - *a > 1000) return notAList;
      for (long long v = *a; v <= *b; ++v) out.push_back(v);
    } else {
      const auto v = one(item);
      if (!v) return notAList;
      out.push_back(*v);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

Result<StopBits> PcStopBits(const std::string& value) {
  for (const StopBitsRow& row : StopBitsRows()) {
    // A row without a pcText is skipped, so its moduleText is refused here.
    if (!row.pcText.empty() && (value == row.pcText || value == row.moduleText)) return row.value;
  }
  return Problem{"stop bits are 1 or 2 (a PC port cannot set 1.5)"};
}

Result<std::vector<Parity>> ParityList(const std::string& text) {
  return Items<Parity>(text, [](const std::string& v) -> Result<Parity> {
    if (const auto p = ParityOfName(v)) return *p;
    return Problem{"parity is none, odd or even"};
  });
}

Result<std::vector<StopBits>> PcStopBitsList(const std::string& text) {
  // The first bad item refuses the whole list, with PcStopBits' reason.
  return Items<StopBits>(text, PcStopBits);
}

}  // namespace kv27
