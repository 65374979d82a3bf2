// The text helpers: capitals, trailing blanks, repeated characters,
// upper-cased key codes, blanks removed.
#include "base/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Strings, UpperCaseAndTrimTrailing) {
  EXPECT_EQ(base::UPPER_CASE("smith & co. 12b"), "SMITH & CO. 12B");
  // e acute has its capital in the PC set, the capital theta (0xE9) is one.
  EXPECT_EQ(base::UPPER_CASE("\x82t\xE9\xA0"), "\x90T\xE9\xA0");
  struct Case {
    std::string in, out;
  } cases[] = {{"abc   ", "abc"}, {"  a b ", "  a b"}, {"   ", ""}, {"", ""}, {"x\t", "x\t"}};
  for (auto c : cases) {
    base::TRIM_TRAILING(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(Strings, CharStringUpcaseAndRemoveBlanks) {
  struct Rep {
    char c;
    int n;
    std::string out;
  };
  for (const Rep& r : {Rep{'*', 3, "***"}, Rep{'x', 0, ""}, Rep{'x', -5, ""},
                       Rep{'\xb1', 80, std::string(80, '\xb1')}})
    EXPECT_EQ(base::CHAR_STRING(r.c, r.n), r.out) << r.n;

  struct Up {
    int in, out;
  };
  for (const Up& u : {Up{'a', 'A'}, Up{'z', 'Z'}, Up{'Q', 'Q'}, Up{'{', '{'}, Up{'`', '`'},
                      Up{0x84, 0x84}, Up{27, 27}})
    EXPECT_EQ(base::upcase(u.in), u.out) << u.in;

  struct Blanks {
    std::string in, out;
  };
  for (const Blanks& b : {Blanks{" 1 0 ", "10"}, Blanks{"a\tb", "a\tb"}, Blanks{"", ""},
                          Blanks{"   ", ""}, Blanks{"$100, 000", "$100,000"}}) {
    std::string s = b.in;
    base::REMOVE_BLANKS(s);
    EXPECT_EQ(s, b.out) << '"' << b.in << '"';
  }
}

}  // namespace
