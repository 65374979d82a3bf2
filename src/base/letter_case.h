// Letter case in the PC character set: the capital of every letter whose
// capital the set also has. That is a to z, and the ten pairs the set holds
// beyond ASCII: Ç ç, Ü ü, É é, Ä ä, Å å, Æ æ, Ö ö, Ñ ñ, and the Greek Σ σ and
// Φ φ. Letters without a capital in the set (á, ß, ÿ ...) stay as they are.
// Listing searches and index keys compare values in these capitals; the
// single-key answers of the menus fold a to z only.
#pragma once

#include <array>
#include <cstdint>

namespace base {

// Small letter and capital, as PC bytes.
struct LetterPair {
  std::uint8_t small, capital;
};
inline constexpr LetterPair kPcLetterPairs[] = {
    {0x87, 0x80},  // ç Ç
    {0x81, 0x9A},  // ü Ü
    {0x82, 0x90},  // é É
    {0x84, 0x8E},  // ä Ä
    {0x86, 0x8F},  // å Å
    {0x91, 0x92},  // æ Æ
    {0x94, 0x99},  // ö Ö
    {0xA4, 0xA5},  // ñ Ñ
    {0xE5, 0xE4},  // σ Σ
    {0xED, 0xE8},  // φ Φ
};

namespace letter_case_detail {
constexpr std::array<std::uint8_t, 256> capitals() {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  for (int b = 'a'; b <= 'z'; ++b)
    t[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b - 32);
  for (const LetterPair& p : kPcLetterPairs) t[p.small] = p.capital;
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kCapitals = capitals();
}  // namespace letter_case_detail

// The capital of a PC byte, or the byte itself.
constexpr std::uint8_t capital_of(std::uint8_t b) { return letter_case_detail::kCapitals[b]; }

}  // namespace base
