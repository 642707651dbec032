// A value, or the problem that stopped it: what every parse and every
// "value or reason" function of the tool returns.
//
//   Result<int> ParseRate(const std::string& text) {
//     if (...) return Problem{"a rate is 1200 ... 115200 bit/s"};
//     return 9600;
//   }
//   const auto rate = ParseRate(text);
//   if (!rate) return rate.problem();   // passes the problem on
//   Use(*rate);
//
// The problem's text is whole and ready to show (UTF-8); the caller adds
// only where it was found. `std::expected` would do the same, but it is
// C++23 and not in every compiler the tool is built with.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kv27 {

// Why a value could not be had: one line a user can read.
struct Problem {
  std::string text;
  // Where in a text the parser found it: the line (1-based); 0 when it is
  // not in a text, or not at one line.
  int line = 0;
  // What kind of problem, for a caller that acts on the kind (an exit
  // status): an enumeration of the function that returns it, named in its
  // header; 0 when the function has none.
  int code = 0;
};

template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, Problem>, "a Result holds a value or a Problem");

 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Problem problem) : state_(std::in_place_index<1>, std::move(problem)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  // The problem; only when !ok().
  const Problem& problem() const { return std::get<1>(state_); }
  const std::string& text() const { return problem().text; }

 private:
  std::variant<T, Problem> state_;
};

// Done, or the problem that stopped it.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Problem problem) : problem_(std::move(problem)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Problem& problem() const { return problem_; }
  const std::string& text() const { return problem_.text; }

 private:
  Problem problem_;
  bool ok_ = true;
};

}  // namespace kv27
