// The text forms the book's rows travel in, read and written without a
// server: a text array as the server writes it and as the book reads it
// back (quotes, backslashes, commas and braces inside elements, empty
// elements, and what is no array of texts), and the values of COPY's text
// format.
#include "book/pg_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PgText, ArraysAreReadAsTheServerWritesThem) {
  struct Case {
    const char* why;
    std::string text;
    bool ok;
    std::vector<std::string> elements;
  };
  const Case cases[] = {
      {"empty", "{}", true, {}},
      {"bare elements", "{ab,c}", true, {"ab", "c"}},
      {"quoted with a comma and braces", R"({"a,b","{x}"})", true, {"a,b", "{x}"}},
      {"escaped quote and backslash",
       R"({"say \"hi\"","back\\slash"})",
       true,
       {"say \"hi\"", "back\\slash"}},
      {"an empty element and blanks", R"({"","  "})", true, {"", "  "}},
      {"a NULL element", "{a,NULL}", false, {}},
      {"no closing quote", R"({"abc})", false, {}},
      {"a backslash before the end", R"({"abc\})", false, {}},
      {"no braces", "abc", false, {}},
      {"junk after a quoted element", R"({"a"b})", false, {}},
  };
  // One vector read into again and again, as the book reads row after row.
  std::vector<std::string> elements = {"left", "from", "before", "a", "b", "c"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(pg::parse_array(c.text, elements), c.ok);
    if (c.ok) {
      EXPECT_EQ(elements, c.elements);
    }
  }
}

TEST(PgText, AnArrayLiteralReadsBackAsItsElements) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"plain", "with \"quotes\"", "back\\slash\\", "a,b", "{}", "NULL", "caf\xc3\xa9"},
  };
  for (const auto& elements : cases) {
    std::vector<std::string> back;
    ASSERT_TRUE(pg::parse_array(pg::array_literal(elements), back));
    EXPECT_EQ(back, elements);
  }
}

}  // namespace
