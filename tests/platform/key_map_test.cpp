// The terminal key table: what each terminal key and typed character becomes.
#include "platform/key_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const key_map::Entry* find(const char* capability) {
  for (const auto& e : key_map::table())
    if (std::strcmp(e.capability, capability) == 0) return &e;
  return nullptr;
}

TEST(KeyMap, EachTerminalKeyGivesItsPcCodes) {
  struct Case {
    const char* capability;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"kf1", {27, 59}},   {"kf2", {27, 60}},   {"kf3", {27, 61}},   {"kf4", {27, 62}},
      {"kf5", {27, 63}},   {"kf6", {27, 64}},   {"kf7", {27, 65}},   {"kf8", {27, 66}},
      {"kf9", {27, 67}},   {"kf10", {27, 68}},  {"kf11", {27, 133}}, {"kf12", {27, 134}},
      {"khome", {27, 71}}, {"kcuu1", {27, 72}}, {"kpp", {27, 73}},   {"kcub1", {27, 75}},
      {"kcuf1", {27, 77}}, {"kend", {27, 79}},  {"kcud1", {27, 80}}, {"knp", {27, 81}},
      {"kich1", {27, 82}}, {"kdch1", {27, 83}}, {"ka1", {27, 71}},   {"ka3", {27, 73}},
      {"kc1", {27, 79}},   {"kc3", {27, 81}},   {"kent", {13}},      {"kbs", {8}},
      {"kcbt", {27, 15}},  {"kHOM5", {27, 119}}, {"kEND5", {27, 117}}, {"kLFT5", {27, 115}},
      {"kRIT5", {27, 116}}, {"kPRV5", {27, 132}}, {"kNXT5", {27, 118}},
  };
  for (const auto& c : cases) {
    const key_map::Entry* e = find(c.capability);
    ASSERT_NE(e, nullptr) << c.capability;
    EXPECT_EQ(key_map::codes_for_key(e->key), c.codes) << c.capability;
  }
}

TEST(KeyMap, ModifiedKeysCarryTheXtermSequenceToDefine) {
  const std::pair<const char*, const char*> cases[] = {
      {"kHOM5", "\033[1;5H"}, {"kEND5", "\033[1;5F"}, {"kLFT5", "\033[1;5D"},
      {"kRIT5", "\033[1;5C"}, {"kPRV5", "\033[5;5~"}, {"kNXT5", "\033[6;5~"},
  };
  for (auto [cap, seq] : cases) {
    const key_map::Entry* e = find(cap);
    ASSERT_NE(e, nullptr) << cap;
    ASSERT_NE(e->fallback, nullptr) << cap;
    EXPECT_EQ(std::string(e->fallback), seq) << cap;
  }
  // Keys every description names are never redefined by guesswork.
  for (const char* cap : {"kf1", "khome", "kend", "kcuu1", "kdch1"}) EXPECT_EQ(find(cap)->fallback, nullptr) << cap;
}

TEST(KeyMap, TypedCharacters) {
  struct Case {
    char32_t ch;
    std::vector<int> codes;
    const char* what;
  };
  const Case cases[] = {
      {U'a', {'a'}, "letter"},
      {U'Z', {'Z'}, "capital"},
      {U' ', {' '}, "blank"},
      {U'~', {'~'}, "last printable ASCII"},
      {13, {13}, "Enter"},
      {9, {9}, "Tab"},
      {8, {8}, "Ctrl-H"},
      {127, {8}, "Backspace as DEL"},
      {3, {3}, "Ctrl-C, the Break"},
      {17, {17}, "Ctrl-Q"},
      {19, {19}, "Ctrl-S"},
      {25, {25}, "Ctrl-Y"},
      {26, {26}, "Ctrl-Z"},
      {1, {1}, "Ctrl-A"},
      {27, {27}, "lone Esc"},
      {0, {}, "NUL"},
      {U'\u00e9', {130}, "e acute, PC byte 130"},
      {U'\u00fc', {129}, "u umlaut, PC byte 129"},
      {U'\u2592', {177}, "medium shade"},
      {U'\u263a', {}, "smiley: a glyph of a control byte, never Ctrl-A"},
      {U'\u20ac', {}, "euro: not in the PC set"},
  };
  for (const auto& c : cases) EXPECT_EQ(key_map::codes_for_char(c.ch), c.codes) << c.what;
}

}  // namespace
