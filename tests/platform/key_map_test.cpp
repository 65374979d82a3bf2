// The terminal key table: what each terminal key and typed character becomes.
#include "platform/key_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the three ways terminal input becomes PC key codes: a table entry found by its capability
// name, one typed character, and a burst of characters that arrived together. This lookup walks
// the table and hands back a pointer into it, or null when no entry has the name; the tests then
// pass the entry's key to the converter or read its fallback text. Expected results are whole code
// lists: one number for a plain key, 27 and a scan code for an extended key, and an empty list for
// input that is dropped. The tests share no state, so their order does not matter.
const key_map::Entry* find(const char* capability) {
  // Bound by reference because the element's address is returned; a copy made on each turn would
  // leave the caller with a dangling pointer.
  for (const auto& e : key_map::table())
    if (std::strcmp(e.capability, capability) == 0) return &e;
  return nullptr;
}

TEST(KeyMap, EachTerminalKeyGivesItsPcCodes) {
  struct Case {
    const char* capability;
    // The full list in reading order. Vectors compare by length as well as content, so a missing
    // scan code or an extra code fails too.
    std::vector<int> codes;
  };
  // Codes do not follow from the key's number: F1 to F10 run from 59 to 68, but F11 and F12 jump
  // to 133 and 134. Several capabilities may share one result, as khome and ka1 both give 27, 71.
  const Case cases[] = {
      {"kf1", {27, 59}},    {"kf2", {27, 60}},    {"kf3", {27, 61}},    {"kf4", {27, 62}},
      {"kf5", {27, 63}},    {"kf6", {27, 64}},    {"kf7", {27, 65}},    {"kf8", {27, 66}},
      {"kf9", {27, 67}},    {"kf10", {27, 68}},   {"kf11", {27, 133}},  {"kf12", {27, 134}},
      {"khome", {27, 71}},  {"kcuu1", {27, 72}},  {"kpp", {27, 73}},    {"kcub1", {27, 75}},
      {"kcuf1", {27, 77}},  {"kend", {27, 79}},   {"kcud1", {27, 80}},  {"knp", {27, 81}},
      {"kich1", {27, 82}},  {"kdch1", {27, 83}},  {"ka1", {27, 71}},    {"ka3", {27, 73}},
      {"kc1", {27, 79}},    {"kc3", {27, 81}},    {"ka2", {27, 72}},    {"kb1", {27, 75}},
      {"kb3", {27, 77}},    {"kc2", {27, 80}},    {"kpZRO", {27, 82}},  {"kpDOT", {27, 83}},
      {"kpADD", {'+'}},     {"kpSUB", {'-'}},     {"kpMUL", {'*'}},     {"kpDIV", {'/'}},
      {"kent", {13}},       {"kbs", {8}},         {"kcbt", {27, 15}},   {"kHOM5", {27, 119}},
      {"kEND5", {27, 117}}, {"kLFT5", {27, 115}}, {"kRIT5", {27, 116}}, {"kPRV5", {27, 132}},
      {"kNXT5", {27, 118}},
  };
  for (const auto& c : cases) {
    const key_map::Entry* e = find(c.capability);
    // A missing entry must stop the test here, because the next line reads through the pointer. A
    // wrong code below only fails its own row, and the remaining rows still run.
    ASSERT_NE(e, nullptr) << c.capability;
    EXPECT_EQ(key_map::codes_for_key(e->key), c.codes) << c.capability;
  }
}

TEST(KeyMap, ModifiedKeysCarryTheXtermSequenceToDefine) {
  // In xterm's scheme the number after the semicolon is the modifier, and 5 means Ctrl. So in ESC
  // [ 5 ; 5 ~ the first 5 is the PgUp key and the second is Ctrl.
  const std::pair<const char*, const char*> cases[] = {
      {"kHOM5", "\033[1;5H"}, {"kEND5", "\033[1;5F"}, {"kLFT5", "\033[1;5D"},
      {"kRIT5", "\033[1;5C"}, {"kPRV5", "\033[5;5~"}, {"kNXT5", "\033[6;5~"},
  };
  for (auto [cap, seq] : cases) {
    const key_map::Entry* e = find(cap);
    ASSERT_NE(e, nullptr) << cap;
    ASSERT_NE(e->fallback, nullptr) << cap;
    // Wrapped in a string so that the text is compared and not two pointers. That needs a non-null
    // fallback, which the assertion above ensures.
    EXPECT_EQ(std::string(e->fallback), seq) << cap;
  }
  // Keys every description names are never redefined by guesswork.
  for (const char* cap : {"kf1", "khome", "kend", "kcuu1", "kdch1"})
    EXPECT_EQ(find(cap)->fallback, nullptr) << cap;
}

TEST(KeyMap, TypedCharacters) {
  struct Case {
    char32_t ch;
    // Holds at most one code in these rows; empty means that the character gives the program
    // nothing.
    std::vector<int> codes;
    const char* what;
  };
  // Both 8 and 127 must end as 8, so either kind of Backspace key erases. Accented letters change
  // number on the way: U+00E9 is 233 in Unicode but 130 in the PC set.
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

// What the terminal sent that the curses library did not know as a key comes
// through as Esc and plain characters, all waiting at once. It must never
// reach the program as typed text: the editing keys of a terminal whose
// description does not match it (tmux under TERM=xterm-256color sends its Home
// as ESC [ 1 ~) and the keypad in application mode are understood, anything
// else is dropped whole.
TEST(KeyMap, SequencesTheDescriptionLacks) {
  struct Case {
    // One element per character, Esc included, in the order of arrival.
    std::u32string burst;
    std::vector<int> codes;
    const char* what;
  };
  // The numbers before ~ have gaps, so no fixed offset turns them into scan codes: 11 gives 59 and
  // 15 gives 63, both 48 apart, but 21 gives 68, which is 47 apart. Where a sequence ends matters
  // as much as what it means: in a ESC [ 1 ; 5 A b the A closes the unknown sequence, so only a
  // and b remain.
  const Case cases[] = {
      {U"\033", {27}, "lone Esc"},
      {U"abc", {'a', 'b', 'c'}, "typed text"},
      {U"\033\033", {27, 27}, "two Esc presses"},
      {U"\033[1~", {27, 71}, "VT220 Find, tmux's Home"},
      {U"\033[4~", {27, 79}, "VT220 Select, tmux's End"},
      {U"\033[7~", {27, 71}, "rxvt Home"},
      {U"\033[8~", {27, 79}, "rxvt End"},
      {U"\033[2~", {27, 82}, "Ins"},
      {U"\033[3~", {27, 83}, "Del"},
      {U"\033[5~", {27, 73}, "PgUp"},
      {U"\033[6~", {27, 81}, "PgDn"},
      {U"\033[11~", {27, 59}, "F1 as VT220"},
      {U"\033[15~", {27, 63}, "F5"},
      {U"\033[21~", {27, 68}, "F10"},
      {U"\033[24~", {27, 134}, "F12"},
      {U"\033[H", {27, 71}, "ANSI Home"},
      {U"\033[F", {27, 79}, "ANSI End"},
      {U"\033[A", {27, 72}, "cursor up, normal mode"},
      {U"\033[[A", {27, 59}, "Linux console F1"},
      {U"\033[[E", {27, 63}, "Linux console F5"},
      {U"\033OH", {27, 71}, "Home, application mode"},
      {U"\033OF", {27, 79}, "End, application mode"},
      {U"\033OP", {27, 59}, "F1, application mode"},
      {U"\033OS", {27, 62}, "F4, application mode"},
      {U"\033Ow", {27, 71}, "keypad 7, Num Lock off: Home"},
      {U"\033Ox", {27, 72}, "keypad 8: Up"},
      {U"\033Oy", {27, 73}, "keypad 9: PgUp"},
      {U"\033Ot", {27, 75}, "keypad 4: Left"},
      {U"\033Ou", {}, "keypad 5: nothing"},
      {U"\033Ov", {27, 77}, "keypad 6: Right"},
      {U"\033Oq", {27, 79}, "keypad 1: End"},
      {U"\033Or", {27, 80}, "keypad 2: Down"},
      {U"\033Os", {27, 81}, "keypad 3: PgDn"},
      {U"\033Op", {27, 82}, "keypad 0: Ins"},
      {U"\033On", {27, 83}, "keypad point: Del"},
      {U"\033OM", {13}, "keypad Enter"},
      {U"\033Ok", {'+'}, "keypad plus"},
      {U"\033Om", {'-'}, "keypad minus"},
      {U"\033Oj", {'*'}, "keypad times"},
      {U"\033Oo", {'/'}, "keypad divide"},
      {U"1\033Oq1", {'1', 27, 79, '1'}, "keypad keys among typed digits"},
      {U"\033[1;5A", {}, "Ctrl-Up: no PC code the program uses"},
      {U"\033[1;2P", {}, "Shift-F1"},
      {U"\033[200~", {}, "unknown number"},
      {U"\033[?1;2c", {}, "a terminal report"},
      {U"\033O~", {}, "unknown application key"},
      {U"\033h", {}, "Alt-h"},
      {U"\033H", {}, "Alt-H is not Up"},
      {U"\033w", {}, "Alt-w is not Ctrl-Home"},
      {U"a\033[1;5Ab", {'a', 'b'}, "text on either side of a dropped sequence"},
      {U"\033[1;5", {}, "an unfinished sequence"},
      {U"\033O", {}, "an unfinished application key"},
      {U"\033\u00e9", {}, "Alt with a PC letter"},
      {U"\u00e9", {130}, "a PC letter"},
      {U"\x7f", {8}, "Backspace as DEL"},
  };
  // The whole list is compared, so one character of a dropped sequence leaking through as typed
  // text fails its row.
  for (const auto& c : cases) EXPECT_EQ(key_map::codes_for_chars(c.burst), c.codes) << c.what;
}
