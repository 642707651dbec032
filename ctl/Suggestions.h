#pragma once
// "did you mean": the names nearest to a mistyped one, by edit distance.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv27 {

// The edit distance of `a` and `b`: insertions, deletions, substitutions
// and swaps of two neighbours, one each.
size_t EditDistance(std::string_view a, std::string_view b);

// The two names of `names` nearest to `given` (the nearer first, the
// table's order between equals), leaving out those so far from it that
// they would be a guess: more than a third of its length away, and at least
// 2. None for a name that is one of them.
std::vector<std::string> Nearest(std::string_view given, const std::vector<std::string>& names);

// "did you mean get or set?", "did you mean --interval?"; "" for none.
std::string DidYouMean(const std::vector<std::string>& nearest);

// The problem's line with the suggestion on a line after it, when there is
// one.
std::string WithSuggestion(std::string problem, std::string_view given,
                           const std::vector<std::string>& names);

}  // namespace kv27
