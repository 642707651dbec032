#pragma once
// The count that the fault tests judge by: every value shown is the right
// one, none (an error said so), or another (a wrong value, shown as if
// valid). Zero wrong is the only pass.
#include <string>

namespace kv27 {

struct Tally {
  long correct = 0, error = 0, wrong = 0;
  void Count(bool missing, bool right) {
    if (missing) {
      ++error;
    } else if (right) {
      ++correct;
    } else {
      ++wrong;
    }
  }
  // A value shown as text ("" when none was shown) against the right one.
  void Count(const std::string& shown, const std::string& expected) {
    Count(shown.empty(), shown == expected);
  }
  long values() const { return correct + error + wrong; }
};

}  // namespace kv27
