#include <gtest/gtest.h>

#include "codec/EchoedText.h"

using namespace kv27;

TEST(EchoedText, PrintableAndShort) {
  using namespace std::string_literals;
  struct Case {
    std::string text, echoed;
  } cases[] = {
      {"upper-limit.ch1", "upper-limit.ch1"},
      {"4~20mA", "4~20mA"},
      {"1\0"
       "5"s,
       "1\\x005"},  // a NUL does not end the message
      {"a\nb\tc\x1b[2J", "a\\x0Ab\\x09c\\x1B[2J"},
      {"back\\slash", "back\\\\slash"},
      {"温度", "温度"},
      {std::string(80, 'x'), std::string(80, 'x')},
      {std::string(81, 'x'), std::string(80, 'x') + "…"},
      {std::string(100000, 'y'), std::string(80, 'y') + "…"},
      // 79 ASCII characters and then three-byte characters: the cut comes
      // after the 80th character, not inside one.
      {std::string(79, 'z') + "温度", std::string(79, 'z') + "温…"},
  };
  for (const Case& c : cases) EXPECT_EQ(Echoed(c.text), c.echoed) << c.echoed;
}
