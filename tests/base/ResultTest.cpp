/*
 * Checks that a result carries either a value or a problem, and that a problem survives being
 * handed from one function to the next. Half() fails on odd numbers, and Even() calls it and
 * returns its problem under another value type. The tests follow both outcomes through this pair,
 * then cover string and move-only values and the line and code that travel with the text.
 */
#include "base/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kv27 {
namespace {

Result<int> Half(int n) {
  if (n % 2) return Problem{std::to_string(n) + " is odd"};
  return n / 2;
}

Result<void> Even(int n) {
  const auto half = Half(n);
  // Returning the problem, not the result, lets a Result<int> failure become a Result<void> one.
  if (!half) return half.problem();
  return {};
}

TEST(Result, HoldsTheValueOrTheProblemAndPassesTheProblemOn) {
  const auto four = Half(8);
  ASSERT_TRUE(four.ok());
  EXPECT_EQ(*four, 4);

  const auto odd = Half(7);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.text(), "7 is odd");

  EXPECT_TRUE(Even(2).ok());
  const auto passed = Even(3);
  ASSERT_FALSE(passed.ok());
  EXPECT_EQ(passed.text(), "3 is odd");
}

TEST(Result, AStringValueIsNotTakenForAProblemAndAMoveOnlyValueMovesOut) {
  const Result<std::string> text = std::string("COM3");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "COM3");
  EXPECT_EQ(text->size(), 4u);

  Result<std::unique_ptr<int>> owned = std::make_unique<int>(5);
  ASSERT_TRUE(owned);
  // value() is called on an rvalue because a unique_ptr cannot be copied out, only moved.
  const std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 5);
}

// Where a parser found the problem and what kind it is go along with the
// text when a caller passes the problem on.
TEST(Result, AProblemPassedOnKeepsItsLineAndCode) {
  const auto parse = [](int line) -> Result<int> { return Problem{"not a number", line, 2}; };
  const auto passOn = [&](int line) -> Result<void> {
    const auto v = parse(line);
    if (!v) return v.problem();
    return {};
  };
  const Result<void> r = passOn(12);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.text(), "not a number");
  EXPECT_EQ(r.problem().line, 12);
  EXPECT_EQ(r.problem().code, 2);
  const Problem plain{"no line"};
  EXPECT_EQ(plain.line, 0);
  EXPECT_EQ(plain.code, 0);
}

}  // namespace
}  // namespace kv27
