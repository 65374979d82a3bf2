// The one-line field editor: overtyping, the cursor keys, deleting, cutting,
// the beeps, the keys that end a line, and what the field shows meanwhile.
#include <string>
#include <vector>

#include "qualification/qualification.h"
#include "support/harness.h"

namespace {

// Screen columns count from 1 but X is one less than the field's first column, so it can also be
// used unchanged as the string offset into a row's text.
constexpr int X = 30, Y = 5;  // the field starts at column 31 of row 5
// Plain codes in these scripts go up to 255, so adding 1000 keeps an extended key apart from a
// character with the same number.
constexpr int kExt = 1000;    // EXT + scan code: an extended key

class FieldInput : public harness::Test {
 protected:
  // Queues the whole key sequence before the editor runs; codes from kExt up lose the offset again
  // and go in as extended keys.
  void script(const std::vector<int>& codes) {
    for (int c : codes) {
      if (c >= kExt)
        ext(c - kExt);
      else
        key(c);
    }
  }
  // Returns 0 when the editor ends by itself and kScriptEnded when it asks for a key after the
  // queue is empty. Since s is passed by reference, the edits made so far can be checked in both
  // cases.
  int edit(std::string& s, int width, const qual::KeySet& ending = qual::FIELD_KEYS) {
    return run([&] { qual::FIELD_INPUT(s, width, X, Y, ending, ending_key); });
  }
  std::string field(int width) const {
    return screen::row_text(Y).substr(X, static_cast<std::size_t>(width));
  }
  // Starts at -1, which is no key code, so a test cannot pass on the initial value.
  int ending_key = -1;
};

constexpr int kLeft = kExt + keyboard::kLeft, kRight = kExt + keyboard::kRight,
              kHome = kExt + keyboard::kHome, kDel = kExt + keyboard::kDel,
              kF1 = kExt + keyboard::kF1;

// Each case stops while the editor waits for its next key, so the field still
// shows its underscores and the cursor stands at the edit position.
TEST_F(FieldInput, EditingKeys) {
  struct Case {
    const char* name;
    const char* start;
    int width;
    std::vector<int> codes;
    const char* text;   // the text afterwards
    const char* shown;  // the field on the screen
    // Absolute column, 31 plus the edit position: two Rights and a typed character give 34. In a
    // full field of width 4 it is 35, one past the last place.
    int cursor;         // the cursor's column
    int bells;
  };
  // Cursor and bell counts follow from the keys: on "12", three Rights move to 32, then to 33 just
  // after the text, and the third only beeps, giving column 33 and one bell.
  const Case cases[] = {
      {"starts at the first place", "123", 10, {}, "123", "123_______", 31, 0},
      {"overtypes", "12345", 10, {'9'}, "92345", "92345_____", 32, 0},
      {"Right then overtype", "12345", 10, {kRight, kRight, 'x'}, "12x45", "12x45_____", 34, 0},
      {"Ctrl-D and Ctrl-S", "12345", 10, {4, 4, 19, 'x'}, "1x345", "1x345_____", 33, 0},
      {"Ctrl-F goes past the end", "12345", 10, {6, '6'}, "123456", "123456____", 37, 0},
      {"Left from the end", "12345", 10, {6, kLeft, 'x'}, "1234x", "1234x_____", 36, 0},
      {"Home", "12345", 10, {6, kHome, '9'}, "92345", "92345_____", 32, 0},
      {"Ctrl-A", "12345", 10, {6, 1, '9'}, "92345", "92345_____", 32, 0},
      {"Left at the start beeps", "12", 10, {kLeft, 19}, "12", "12________", 31, 2},
      {"Right past the end beeps", "12", 10, {kRight, kRight, kRight}, "12", "12________", 33, 1},
      {"Right on an empty line beeps", "", 10, {kRight}, "", "__________", 31, 1},
      {"Del", "12345", 10, {kRight, kDel}, "1345", "1345______", 32, 0},
      {"Ctrl-G", "12345", 10, {kRight, 7, 7}, "145", "145_______", 32, 0},
      {"Del at the end does nothing", "12", 10, {6, kDel}, "12", "12________", 33, 0},
      {"Backspace", "12345", 10, {kRight, kRight, 8}, "1345", "1345______", 32, 0},
      {"F1 is Backspace", "12345", 10, {6, kF1, kF1}, "123", "123_______", 34, 0},
      {"Backspace at the start beeps", "12", 10, {8}, "12", "12________", 31, 1},
      {"Ctrl-Y cuts after the cursor",
       "12345",
       10,
       {kRight, kRight, 25},
       "12",
       "12________",
       33,
       0},
      {"Ctrl-Y at the end", "12", 10, {6, 25}, "12", "12________", 33, 0},
      {"no typing past the width", "", 4, {'1', '2', '3', '4', '5'}, "1234", "1234", 35, 1},
      {"last place can be overtyped",
       "",
       4,
       {'1', '2', '3', '4', kLeft, '9'},
       "1239",
       "1239",
       35,
       0},
      {"code 127 is typed", "", 5, {127}, "\x7f", "\x7f____", 32, 0},
      // Extended keys the editor has no use for only beep; they type nothing.
      {"PgUp, F2 and Ins beep",
       "12",
       10,
       {kExt + keyboard::kPgup, kExt + keyboard::kF2, kExt + keyboard::kIns},
       "12",
       "12________",
       31,
       3},
      {"other codes beep", "12", 10, {2, 3, 27, 200, 255}, "12", "12________", 31, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture object, so the screen and the bell list are cleared here;
    // otherwise bells from earlier cases would add to this count.
    screen::reset();
    kb.bells.clear();
    std::string s = c.start;
    script(c.codes);
    // None of the scripted codes ends the line, so the editor has to run out of keys.
    EXPECT_EQ(edit(s, c.width), harness::kScriptEnded);
    EXPECT_EQ(s, c.text);
    EXPECT_EQ(field(c.width), c.shown);
    EXPECT_EQ(screen::abs_x(), c.cursor);
    EXPECT_EQ(screen::abs_y(), Y);
    EXPECT_EQ(static_cast<int>(kb.bells.size()), c.bells);
  }
}

TEST_F(FieldInput, EndingKeysAreTranslatedAndClearTheUnderscores) {
  struct Case {
    const char* name;
    int code;
    // The code reported to the caller: a cursor key and its control key give the same one, as Up
    // and Ctrl-E both give 5.
    int ending;
  };
  const Case cases[] = {
      {"Enter", 13, 13},  {"Tab", 9, 9},
      {"Ctrl-E", 5, 5},   {"Up", kExt + keyboard::kUp, 5},
      {"Ctrl-X", 24, 24}, {"Down", kExt + keyboard::kDown, 24},
      {"Ctrl-Z", 26, 26}, {"End", kExt + keyboard::kEnd, 26},
      {"Ctrl-Q", 17, 17}, {"Ctrl-Home", kExt + keyboard::kCtrlHome, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen::reset();
    kb.bells.clear();
    // The field covers columns 31 to 40 and this mark stands in 41, so clearing one place too many
    // would erase it.
    screen::put_cell_abs(X + 11, Y, '|', 0x07);  // just right of the field
    std::string s = "12";
    script({kRight, 'x', c.code});
    EXPECT_EQ(edit(s, 10), 0);
    EXPECT_EQ(ending_key, c.ending);
    EXPECT_EQ(s, "1x");
    EXPECT_EQ(screen::row_text(Y).substr(X, 11), "1x        |");
    EXPECT_EQ(kb.bells.size(), 0u);
  }
}

TEST_F(FieldInput, OnlyTheGivenKeysEndTheLine) {
  qual::KeySet enter_only;
  enter_only.set(13);
  std::string s;
  // The 7 typed between the refused keys and Enter shows that a beep neither ends the line nor
  // changes the text.
  script({9, kExt + keyboard::kEnd, '7', 13});  // Tab and End beep here
  EXPECT_EQ(edit(s, 5, enter_only), 0);
  EXPECT_EQ(ending_key, 13);
  EXPECT_EQ(s, "7");
  EXPECT_EQ(kb.bells.size(), 2u);
}

TEST_F(FieldInput, TextIsWrittenInTheCurrentColour) {
  // Colour 11 on a black background is attribute 0x0B, the value checked below.
  screen::text_color(11);
  std::string s = "5";
  key('6');
  EXPECT_EQ(edit(s, 4), harness::kScriptEnded);
  // Column 31 holds the typed 6 and columns 32 to 34 the underscores, so both kinds of output are
  // checked.
  for (int x = 31; x <= 34; ++x) EXPECT_EQ(attr(x, Y), 0x0B) << x;
}

}  // namespace
