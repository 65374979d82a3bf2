// Letter case in the PC character set, checked against the code page's own
// glyphs: a small Latin-1 or Greek letter whose capital the set also holds
// gets that capital; every other byte stays.
#include "base/letter_case.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace {

// The capital of a small Latin-1 or Greek letter in Unicode, or 0.
char32_t unicode_capital(char32_t cp) {
  if (cp >= U'a' && cp <= U'z') return cp - 32;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;     // à..þ, not ÷
  if (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) return cp - 32;  // α..ω, not final ς
  return 0;
}

TEST(LetterCase, EveryPairThePcSetHoldsAndNoOther) {
  int pairs = 0;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    std::uint8_t want = byte;
    char32_t cap = b >= 32 ? unicode_capital(cp437::to_unicode(byte)) : 0;
    std::uint8_t cap_byte = 0;
    if (cap != 0 && cp437::from_unicode(cap, cap_byte)) want = cap_byte;
    EXPECT_EQ(base::capital_of(byte), want) << "byte " << b;
    pairs += b >= 128 && want != byte;
  }
  EXPECT_EQ(pairs, 10) << "Ç Ü É Ä Å Æ Ö Ñ Σ Φ";
}

}  // namespace
