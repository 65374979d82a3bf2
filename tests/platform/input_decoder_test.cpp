// Typed text decoded by the locale's character set, then turned into PC
// codes: UTF-8, a single-byte set such as ISO-8859-1, and ASCII (LANG=C),
// where an unknown byte is refused and nothing behind it is lost.
#include "platform/input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_map.h"

namespace {

using input_decoder::Decoder;

// What the program receives for a burst of bytes, and the bells rung.
std::vector<int> typed(Decoder& d, std::string_view bytes, int& refused) {
  std::u32string chars;
  d.feed(bytes, chars);
  refused = 0;
  return key_map::codes_for_chars(chars, &refused);
}

std::vector<int> pc(std::string_view bytes) {
  std::vector<int> out;
  for (char c : bytes) out.push_back(static_cast<unsigned char>(c));
  return out;
}

TEST(InputDecoder, EachLocaleCharacterSetGivesThePcBytes) {
  struct Case {
    const char* codeset;
    std::string bytes;
    std::string codes;  // as PC bytes
    int refused;
    const char* what;
  };
  const Case cases[] = {
      {"UTF-8",
       "Caf\xc3\xa9 M\xc3\xbcller Pe\xc3\xb1"
       "a",
       "Caf\x82 M\x81ller Pe\xa4"
       "a",
       0, "UTF-8: accented letters"},
      {"UTF-8", "\xc3\x9f\xc2\xa3\xc3\x89\xc3\x9c\xc3\x91", "\xe1\x9c\x90\x9a\xa5", 0,
       "UTF-8: sharp s, pound, capitals"},
      {"UTF-8", "1\xe2\x82\xac 2\xf0\x9f\x98\x80 3", "1 2 3", 2,
       "UTF-8: euro and emoji refused whole"},
      {"UTF-8",
       "a\xff\xfe"
       "b\x80"
       "c",
       "abc", 2, "UTF-8: stray bytes, one refusal per run"},
      {"ISO-8859-1",
       "Caf\xe9 M\xfcller Pe\xf1"
       "a",
       "Caf\x82 M\x81ller Pe\xa4"
       "a",
       0, "Latin-1: one byte per letter"},
      {"ISO-8859-15", "\xa4 5", " 5", 1, "Latin-9: its euro sign is not in the PC set"},
      {"ANSI_X3.4-1968",
       "Caf\xc3\xa9 M\xc3\xbcller Pe\xc3\xb1"
       "a",
       "Caf Mller Pea", 3, "LANG=C: unknown bytes refused, nothing after them lost"},
      {"no-such-charset", "ok\xe9!", "ok!", 1, "an unknown set reads as ASCII"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoder d(c.codeset);
    int refused = -1;
    EXPECT_EQ(typed(d, c.bytes, refused), pc(c.codes));
    EXPECT_EQ(refused, c.refused);
  }
}

TEST(InputDecoder, ACharacterCutBetweenReadsIsCompletedByTheNext) {
  Decoder d("UTF-8");
  int refused = 0;
  EXPECT_EQ(typed(d, "M\xc3", refused), pc("M"));
  EXPECT_EQ(typed(d, "\xbcller", refused), pc("\x81ller"));
  EXPECT_EQ(refused, 0);
  // A lead byte that nothing completes is refused when the next byte comes.
  EXPECT_EQ(typed(d, "\xc3", refused), pc(""));
  EXPECT_EQ(typed(d, "x", refused), pc("x"));
  EXPECT_EQ(refused, 1);
}

TEST(InputDecoder, EscapeSequencesStillReadAsKeys) {
  Decoder d("ISO-8859-1");
  int refused = 0;
  // Home as tmux sends it, then a typed e acute.
  EXPECT_EQ(typed(d, "\x1b[1~\xe9", refused), (std::vector<int>{27, 71, 0x82}));
  EXPECT_EQ(refused, 0);
}

}  // namespace
