/*
 * Ranks known names by how few edits turn the mistyped one into them, and words the best as a
 * question. WithSuggestion runs the chain: Nearest measures with EditDistance, DidYouMean phrases
 * at most two names, and an empty answer leaves the problem as it was.
 */
#include "ctl/Suggestions.h"

#include <algorithm>
#include <numeric>

namespace kv27 {

size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: two before the one being filled, for swaps.
  std::vector<size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  std::iota(last.begin(), last.end(), size_t(0));
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      // Two crossed neighbours count as one edit: "gte" against "get" gives 1, where substitutions
      // alone would give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    std::swap(before, last);
    // After both swaps `before` and `last` hold the two newest rows, and `row` is an old one to
    // overwrite.
    std::swap(last, row);
  }
  return last[b.size()];
}

std::vector<std::string> Nearest(std::string_view given, const std::vector<std::string>& names) {
  // Short names still allow 2 edits; a given name of 12 characters allows 4.
  const size_t farthest = std::max<size_t>(2, given.size() / 3);
  std::vector<std::pair<size_t, size_t>> near;  // distance, index
  for (size_t i = 0; i < names.size(); ++i) {
    const size_t d = EditDistance(given, names[i]);
    if (d == 0) return {};
    if (d <= farthest) near.emplace_back(d, i);
  }
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (const auto& [d, i] : near) {
    if (std::find(out.begin(), out.end(), names[i]) != out.end()) continue;
    out.push_back(names[i]);
    if (out.size() == 2) break;
  }
  return out;
}

std::string DidYouMean(const std::vector<std::string>& nearest) {
  if (nearest.empty()) return {};
  std::string out = "did you mean " + nearest[0];
  if (nearest.size() > 1) out += " or " + nearest[1];
  return out + "?";
}

std::string WithSuggestion(std::string problem, std::string_view given,
                           const std::vector<std::string>& names) {
  const std::string suggestion = DidYouMean(Nearest(given, names));
  if (!suggestion.empty()) problem += "\n" + suggestion;
  return problem;
}

}  // namespace kv27
