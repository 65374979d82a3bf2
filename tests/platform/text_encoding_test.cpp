// Files in another character set read as UTF-8: a single-byte set, a
// character cut between blocks, bytes the set does not know, and a name
// iconv does not know.
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(TextEncoding, ConvertsBlockByBlock) {
  struct Case {
    const char* what;
    const char* charset;
    std::vector<std::string> blocks;
    std::string utf8;
  };
  const Case cases[] = {
      {"cp1252", "cp1252", {"M\xFCller, \x80 5"}, "M\u00FCller, \u20AC 5"},
      {"a character cut between blocks", "UTF-16LE", {"A\0\xE9"s, "\0B\0"s}, "A\u00E9B"},
      {"bytes cp1252 leaves undefined, a run at a time",
       "cp1252",
       {"a\x81\x8D"
        "b\x90"},
       "a\uFFFDb\uFFFD"},
      {"a character the input ends inside", "UTF-16LE", {"A\0\xE9"s}, "A\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    text_encoding::ToUtf8 to_utf8;
    ASSERT_TRUE(to_utf8.open(c.charset));
    std::string out;
    for (const std::string& block : c.blocks) to_utf8.convert(block, out, false);
    to_utf8.convert("", out, true);
    EXPECT_EQ(out, c.utf8);
  }
  text_encoding::ToUtf8 unknown;
  EXPECT_FALSE(unknown.open("no-such-set"));
}

}  // namespace
