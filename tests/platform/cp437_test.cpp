// The code page 437 table: the glyphs the program draws with, and round trips.
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, DrawingGlyphs) {
  const std::pair<int, char32_t> cases[] = {
      {177, 0x2592},  {0xC4, 0x2500}, {0xB3, 0x2502}, {0xDA, 0x250C}, {0xBF, 0x2510},
      {0xC0, 0x2514}, {0xD9, 0x2518}, {0xCD, 0x2550}, {0xBA, 0x2551}, {0xC9, 0x2554},
      {0xBB, 0x2557}, {0xC8, 0x255A}, {0xBC, 0x255D}, {0xD5, 0x2552}, {0xB8, 0x2555},
      {0xD4, 0x2558}, {0xBE, 0x255B}, {0x81, 0x00FC}, {1, 0x263A},    {'A', U'A'},
  };
  for (auto [byte, cp] : cases)
    EXPECT_EQ(cp437::to_unicode(static_cast<std::uint8_t>(byte)), cp) << byte;
}

TEST(Cp437, EveryGraphicByteRoundTrips) {
  for (int b = 32; b < 256; ++b) {
    std::uint8_t back = 0;
    ASSERT_TRUE(cp437::from_unicode(cp437::to_unicode(static_cast<std::uint8_t>(b)), back)) << b;
    EXPECT_EQ(back, b);
  }
  std::string bytes;
  ASSERT_TRUE(cp437::from_utf8(cp437::to_utf8("a\xC9\xCD\xBB z"), bytes));
  EXPECT_EQ(bytes, "a\xC9\xCD\xBB z");
  EXPECT_FALSE(cp437::from_utf8("\xE2\x82\xAC", bytes));  // the euro sign is not in the set
}

TEST(Cp437, TextThatIsNotUtf8IsRefused) {
  const char* cases[] = {
      "\xC0\xAF",      // '/' spelt overlong in two bytes
      "\xE0\x80\xAF",  // and in three
      "\xC1\xBF",      // the last overlong two-byte form
      "\xE0\x9F\xBF",  // the last overlong three-byte form
      "\xC3",          // a character cut short
      "\xC3\x28",      // a continuation byte missing
      "\xA9",          // a continuation byte alone
  };
  std::string bytes;
  for (const char* text : cases) EXPECT_FALSE(cp437::from_utf8(text, bytes)) << text;
  ASSERT_TRUE(cp437::from_utf8("\xC2\xA0\xE2\x94\x80", bytes));  // the shortest forms still pass
  EXPECT_EQ(bytes, "\xFF\xC4");
}

}  // namespace
