// The listing form: the mask drawn, fields shown and cleared, the field
// editor's keys, moving between fields, the field checks with their messages,
// cancelling and ending.
#include "listings/listing_form.h"

#include <gtest/gtest.h>

#include "form_fixture.h"
#include "platform/keyboard.h"
#include "ui/mask_loading.h"

namespace {

using formtest::FormTest;
using harness::Expected;
using listings::EDIT_FIELD;
using listings::key_set;

using formtest::kExt;

// Puts a dot with attribute 0x0B into every cell, so that a cell the code under test blanks or
// draws differs from one it never touched. On an empty screen a stray blank would go unnoticed.
void fill_screen() {
  for (int y = 1; y <= screen::kRows; ++y)
    for (int x = 1; x <= screen::kCols; ++x) screen::put_cell_abs(x, y, '.', 0x0B);
}
// The same dots as fill_screen() in the form expect_screen() compares. It gives only the
// characters, so the tests check colours separately through attr().
Expected filled() {
  Expected e;
  for (int y = 1; y <= screen::kRows; ++y) e.put(1, y, std::string(screen::kCols, '.'));
  return e;
}

class Form : public FormTest {};

// ------------------------------------------------------------------ drawing

TEST_F(Form, DrawsMaskRowsOneToTwentyTwoOnly) {
  struct Case {
    bool color;
    std::uint8_t text_attr;  // white, or low video on a black-and-white screen
  } cases[] = {{true, 0x0F}, {false, 0x07}};
  for (const Case& c : cases) {
    base::COLOR_SCREEN = c.color;
    fresh_screen();
    fill_screen();
    listings::DRAW_MASK();
    Expected e = filled();
    // The blanks go in before the mask text because a row's text may be shorter than 80 columns.
    // Without them the expectation would keep dots behind the text, where DRAW_MASK clears the
    // whole row. Rows 23 and below stay dotted.
    for (int row = 1; row <= 22; ++row) e.put(1, row, std::string(80, ' '));
    for (int row = 1; row <= 22; ++row) e.put(1, row, base::MASK_TEXT[row]);
    expect_screen(e);
    EXPECT_EQ(attr(2, 1), c.text_attr) << "colour " << c.color;
    EXPECT_EQ(attr(70, 22), c.text_attr) << "the cleared rest of a row, colour " << c.color;
    EXPECT_EQ(attr(1, 23), 0x0B) << "row 23 is left alone";
    // The attribute left for later output has foreground 15 in both cases, even where the rows
    // themselves were drawn in 0x07. The mask with 0x0F leaves the background bits out of the
    // comparison.
    EXPECT_EQ(screen::text_attr() & 0x0F, 15);
  }
}

TEST_F(Form, FormStartsOnTheListingCodeWithTheHelpLine) {
  struct Case {
    bool color;
    std::uint8_t field_attr;
  } cases[] = {{true, 0x0B}, {false, 0x0F}};
  for (const Case& c : cases) {
    base::COLOR_SCREEN = c.color;
    fresh_screen();
    // No keys are scripted, so the form draws itself, waits for a key and the run ends with
    // kScriptEnded. The checks below therefore see the form with field 1 still being edited, its
    // free places shown as underscores.
    EXPECT_EQ(run_form(true), harness::kScriptEnded);
    expect_screen(form_screen());
    EXPECT_EQ(cursor(), field_start(1));
    EXPECT_EQ(attr(8, 3), c.field_attr) << "colour " << c.color;
    EXPECT_EQ(attr(1, 24), 0x07) << "the help line is in low video";
  }
}

// The standard mask as the installation supplies it: the listing code, the
// second search field and the price (wide enough for a range) on row 2.
TEST_F(Form, StandardMask) {
  // Replaces the fixture's small mask, and has to come before LOAD_MASK, which reads what was
  // installed into MASK_TEXT and MASK_FIELDS.
  install_standard_mask();
  base::LOAD_MASK();
  // X is the column just before a field's first character: the code field has X 16, and its text
  // and the waiting cursor stand at column 17.
  struct Expect {
    int k, X, Y, LEN;
  } fields[] = {{1, 16, 2, 10}, {2, 41, 2, 15}, {3, 64, 2, 15}};
  for (const Expect& f : fields) {
    EXPECT_EQ(base::MASK_FIELDS[f.k].X, f.X) << f.k;
    EXPECT_EQ(base::MASK_FIELDS[f.k].Y, f.Y) << f.k;
    EXPECT_EQ(base::MASK_FIELDS[f.k].LEN, f.LEN) << f.k;
  }
  EXPECT_EQ(run_form(true), harness::kScriptEnded);
  Expected e = form_screen();
  // Row 2 as the mask's text places it, the length digits blanked.
  e.put(1, 2, std::string(80, ' ')).put(1, 2, "\xBA Listing code:").put(17, 2, "__________");
  e.put(28, 2, "Owner (last):").put(58, 2, "Price:").put(80, 2, "\xBA");
  expect_screen(e);
  EXPECT_EQ(cursor(), std::make_pair(17, 2));

  fresh_screen();
  values = {};
  keys("A 12").key(listings::kTab).keys("Smith").key(listings::kTab);
  keys("$125,000").ext(keyboard::kEnd);
  EXPECT_EQ(run_form(true), 0);
  // Entry mode takes the blank out of the code and the $ and comma out of the price as the fields
  // are left. Only the values change here: the code's places on screen still read as typed. The
  // substr offset 16 below is column 17 counted from zero.
  EXPECT_EQ(values[1], "A12");
  EXPECT_EQ(values[2], "Smith");
  EXPECT_EQ(values[3], "125000");
  EXPECT_EQ(screen::row_text(2).substr(16, 10), "A 12      ") << "shown as typed";

  fresh_screen();
  values = {};
  // In search mode both Tabs pass, since an empty code is allowed there. The range is 13
  // characters long and fits the price's 15 places. PriceChecks shows entry mode refusing the same
  // text.
  key(listings::kTab).key(listings::kTab).keys("100000-150000").ext(keyboard::kEnd);
  EXPECT_EQ(run_form(false), 0);
  EXPECT_EQ(values[3], "100000-150000");
}

TEST_F(Form, ShowsAndClearsFieldsByRow) {
  // Several values carry trailing blanks, as padded field values do. The expectation below leaves
  // them out because a blank written over a cleared place looks the same.
  values[1] = "A12     ";
  values[2] = "Maple Street   ";
  values[3] = "125000       ";
  values[4] = "3 ";
  values[5] = "Corner lot";
  // The mask has five fields, so this sixth value must not be drawn. The comparison of the whole
  // screen would show it wherever it landed.
  values[6] = "beyond the mask";
  listings::DRAW_MASK();
  listings::SHOW_FIELDS(values, 1, 22);
  Expected e = mask_screen();
  e.put(8, 3, "A12").put(26, 3, "Maple Street").put(9, 5, "125000").put(32, 5, "3");
  e.put(9, 7, "Corner lot");
  expect_screen(e);
  EXPECT_EQ(attr(8, 3), 0x0A);
  EXPECT_EQ(attr(9, 7), 0x0A);
  EXPECT_EQ(screen::text_attr(), 0x0E) << "normal video afterwards";

  // Only row 5's fields are cleared, from the place behind the colon.
  screen::put_cell_abs(7, 5, ':', 0x0F);
  listings::CLEAR_FIELDS(5, 5);
  // Starting again from the mask keeps the labels in the expectation: clearing row 5 must empty
  // both of its fields, price and rooms, without taking the text "Rooms:" between them.
  Expected cleared = mask_screen();
  cleared.put(8, 3, "A12").put(26, 3, "Maple Street").put(9, 7, "Corner lot");
  expect_screen(cleared);

  base::COLOR_SCREEN = false;
  // CLEAR_FIELDS is given row numbers only, so the values are still there and can be drawn again.
  listings::SHOW_FIELDS(values, 5, 5);
  EXPECT_EQ(row(5), " Price: 125000          Rooms: 3");
  EXPECT_EQ(attr(9, 5), 0x0F) << "white on a black-and-white screen";
}

// ------------------------------------------------------------- field editor

TEST_F(Form, FieldEditorKeys) {
  using namespace listings;
  // In a stroke list an extended key is written as kExt plus its code, which lets plain codes and
  // extended keys share one list of ints.
  const int f2 = kExt + keyboard::kF2, f10 = kExt + keyboard::kF10, ins = kExt + keyboard::kIns;
  const int home = kExt + keyboard::kHome, left = kExt + keyboard::kLeft,
            right = kExt + keyboard::kRight;
  const int del = kExt + keyboard::kDel;
  // Editing starts at position 0 with the old text in place, so typing replaces characters until
  // the end of the text and appends from there. The "Left" case runs: kToEnd moves to 3, Left to
  // 2, X replaces the c and moves to 3, which leaves "abX".
  struct Case {
    const char* what;
    std::string text;
    int max;
    std::vector<int> strokes;
    std::string result;
    std::string shown;  // the field's places on screen while editing
    // Counted from 0, and equal to max when the cursor stands behind a full field.
    int p;              // edit position the cursor waits at
    int bells;
  } cases[] = {
      {"typing appends", "", 6, {'a', 'b', 'c'}, "abc", "abc___", 3, 0},
      {"typing at the maximum beeps", "", 3, {'a', 'b', 'c', 'd'}, "abc", "abc", 3, 1},
      {"a full field: typing at the end beeps",
       "abcdef",
       6,
       {kToEnd, 'x'},
       "abcdef",
       "abcdef",
       6,
       1},
      {"typing overtypes", "hello", 6, {'J'}, "Jello", "Jello_", 1, 0},
      {"overtyping inside a full field", "abcdef", 6, {right, 'X'}, "aXcdef", "aXcdef", 2, 0},
      {"Backspace at the first position beeps", "abc", 6, {kBackspace}, "abc", "abc___", 0, 1},
      {"Backspace at the end", "abc", 6, {kToEnd, kBackspace}, "ab", "ab____", 2, 0},
      {"Backspace inside", "abcd", 6, {right, right, kBackspace}, "acd", "acd___", 1, 0},
      {"127 works as Backspace", "abc", 6, {kToEnd, kRubout}, "ab", "ab____", 2, 0},
      {"Ctrl-G after the last character does nothing",
       "abc",
       6,
       {kToEnd, kDeleteAfter},
       "abc",
       "abc___",
       3,
       0},
      {"Del removes the character at the cursor", "abc", 6, {del}, "bc", "bc____", 0, 0},
      {"Ctrl-G typed as a code", "abc", 6, {right, kDeleteAfter}, "ac", "ac____", 1, 0},
      {"Ctrl-Y cuts the text at the cursor",
       "abcdef",
       6,
       {right, right, kCutRest},
       "ab",
       "ab____",
       2,
       0},
      {"Ctrl-Y at the end changes nothing", "abc", 6, {kToEnd, kCutRest}, "abc", "abc___", 3, 0},
      {"Home goes to the start", "abc", 6, {kToEnd, home, 'X'}, "Xbc", "Xbc___", 1, 0},
      {"Ctrl-A goes to the start", "abc", 6, {kToEnd, kToStart, 'X'}, "Xbc", "Xbc___", 1, 0},
      {"Ctrl-F goes to the end", "abc", 6, {kToEnd, 'd'}, "abcd", "abcd__", 4, 0},
      {"Left at the start beeps", "ab", 6, {left}, "ab", "ab____", 0, 1},
      {"Left", "abc", 6, {kToEnd, left, 'X'}, "abX", "abX___", 3, 0},
      {"Right stops at the end of the text",
       "ab",
       6,
       {right, right, right, 'X'},
       "abX",
       "abX___",
       3,
       1},
      {"Ctrl-D and Ctrl-S typed as codes",
       "abc",
       6,
       {kCursorRight, kCursorRight, kCursorLeft, 'X'},
       "aXc",
       "aXc___",
       2,
       0},
      {"extended keys without an editing function beep", "", 6, {f2, ins, f10}, "", "______", 0, 3},
      {"a lone Esc and an unused control code beep",
       "ab",
       6,
       {27, kMarketData},
       "ab",
       "ab____",
       0,
       2},
      {"letters and signs of the PC set: u umlaut, n tilde, sharp s, pound",
       "",
       6,
       {0x81, 0xA4, 0xE1, 0x9C},
       "\x81\xA4\xE1\x9C",
       "\x81\xA4\xE1\x9C__",
       4,
       0},
      {"the record's separator 31, the no-break space 255 and 127's neighbours beep",
       "ab",
       6,
       {kToEnd, 31, 0xFF, 0x1E},
       "ab",
       "ab____",
       2,
       3},
  };
  for (const Case& c : cases) {
    fresh_screen();
    fill_screen();
    // The bell count is per case, so it starts from nothing each time.
    kb.bells.clear();
    std::string text = c.text;
    script(c.strokes);
    int key = 0;
    // The position arguments count from zero: 10 and 4 put the first character at column 11, row
    // 5. None of the cases sends Enter, the only key in the set, so each run stops with the editor
    // still waiting. The text is edited in place and can be checked although the call never
    // returned.
    EXPECT_EQ(run([&] { EDIT_FIELD(text, c.max, 10, 4, key_set({kEnter}), key); }),
              harness::kScriptEnded);
    EXPECT_EQ(text, c.result) << c.what;
    // The surrounding dots must survive, which shows that the editor writes only to the field's
    // own max places.
    Expected e = filled();
    e.put(11, 5, c.shown);
    expect_screen(e);
    EXPECT_EQ(cursor(), std::make_pair(11 + c.p, 5)) << c.what;
    EXPECT_EQ(static_cast<int>(kb.bells.size()), c.bells) << c.what;
  }
}

TEST_F(Form, FieldEditorEndsOnItsKeysAndOnCtrlHome) {
  using namespace listings;
  struct Case {
    const char* what;
    std::vector<int> terminating;
    std::vector<int> strokes;
    int key;
    // One bell for each refused key before the one that ends the edit. In the last case PgDn, F1,
    // Up and Down are refused, giving 4, and PgUp arrives as kPageUp and ends it.
    int bells;
  } cases[] = {
      {"a code of the set", {kTab, kEnter}, {kTab}, kTab, 0},
      {"an extended key translated into the set", {kFinish}, {kExt + keyboard::kEnd}, kFinish, 0},
      {"a key outside the set beeps", {kTab}, {kEnter, kFinish, kTab}, kTab, 2},
      {"Ctrl-Q ends although not in the set", {kEnter}, {kCancel}, kCancel, 0},
      {"Ctrl-Home ends although not in the set",
       {kEnter},
       {kExt + keyboard::kCtrlHome},
       kCancel,
       0},
      {"PgUp, PgDn, F1, Up and Down become their codes",
       {kPageUp},
       {kExt + keyboard::kPgdn, kExt + keyboard::kF1, kExt + keyboard::kUp, kExt + keyboard::kDown,
        kExt + keyboard::kPgup},
       kPageUp,
       4},
  };
  for (const Case& c : cases) {
    fresh_screen();
    fill_screen();
    kb.bells.clear();
    std::string text = "abc";
    script(c.strokes);
    KeySet set;
    for (int t : c.terminating) set.set(t);
    int key = 0;
    // A result of 0 means that EDIT_FIELD returned by itself, unlike kScriptEnded, where the keys
    // ran out first.
    EXPECT_EQ(run([&] { EDIT_FIELD(text, 6, 10, 4, set, key); }), 0) << c.what;
    EXPECT_EQ(key, c.key) << c.what;
    EXPECT_EQ(static_cast<int>(kb.bells.size()), c.bells) << c.what;
    // The "_" places become blanks; the cursor ends behind the field.
    Expected e = filled();
    e.put(11, 5, "abc   ");
    expect_screen(e);
    EXPECT_EQ(cursor(), std::make_pair(17, 5)) << c.what;
  }
}

// A field that would reach past column 80 ends at the screen edge instead of
// wrapping onto the next row.
TEST_F(Form, FieldEditorStopsAtTheRightEdge) {
  fill_screen();
  std::string text;
  keys("abcdefg").enter();
  int key = 0;
  // The maximum is 20, but text starting at column 75 has only the six places 75 to 80. The
  // letters a to f fill them, g gives the single bell, and Enter ends the edit.
  EXPECT_EQ(run([&] { EDIT_FIELD(text, 20, 74, 4, key_set({listings::kEnter}), key); }), 0);
  EXPECT_EQ(text, "abcdef");
  Expected e = filled();
  e.put(75, 5, "abcdef");
  expect_screen(e);
  EXPECT_EQ(kb.bells.size(), 1u);
}

// ------------------------------------------------------------------ moving

TEST_F(Form, MovingBetweenFields) {
  using namespace listings;
  const int up = kExt + keyboard::kUp, down = kExt + keyboard::kDown;
  const int pgup = kExt + keyboard::kPgup, pgdn = kExt + keyboard::kPgdn;
  struct Case {
    const char* what;
    std::vector<int> strokes;
    // The number of the field the cursor waits in afterwards. Single steps wrap around at both
    // ends, while page moves stop there: from 11, PgDn goes to 14 and not to 21, and from 14, PgUp
    // goes to 4.
    int field;
  } cases[] = {
      {"Up on field 1 goes to the last", {up}, 14},
      {"Ctrl-E typed works as Up", {kFieldUp}, 14},
      {"Up", {kTab, kTab, up}, 2},
      {"Tab", {kTab}, 2},
      {"Enter", {kEnter}, 2},
      {"Down", {down}, 2},
      {"Ctrl-X typed works as Down", {kFieldDown}, 2},
      {"Down on the last goes to field 1", {up, down}, 1},
      {"Tab on the last goes to field 1", {up, kTab}, 1},
      {"Enter on the last goes to field 1", {up, kEnter}, 1},
      {"PgDn moves 10 fields", {pgdn}, 11},
      {"PgDn less than 10 from the end stops at the last", {pgdn, pgdn}, 14},
      {"Ctrl-C typed works as PgDn", {kTab, kPageDown}, 12},
      {"PgUp moves 10 fields", {up, pgup}, 4},
      {"PgUp near the top stops at field 1", {kTab, kTab, kTab, pgup}, 1},
      {"Ctrl-R typed works as PgUp", {kPageUp}, 1},
  };
  // The grid has 14 fields. With the fixture's usual five, a move by 10 could not be told from a
  // stop at the last field.
  set_mask(formtest::grid_mask(), formtest::grid_fields());
  for (const Case& c : cases) {
    fresh_screen();
    script(c.strokes);
    // Search mode, because entry mode would refuse to leave field 1 while the code is empty and
    // show a message instead of moving.
    EXPECT_EQ(run_form(false), harness::kScriptEnded) << c.what;
    EXPECT_EQ(cursor(), field_start(c.field)) << c.what;
    EXPECT_TRUE(messages.empty()) << c.what;
  }
}

// Typed text lands in the field the form moved to, with the other values kept.
TEST_F(Form, EditsLandInTheirFields) {
  values[2] = "Elm Road";
  keys("B7").key(listings::kTab);
  // The Tab arrives at position 0 of the second field, so kCutRest empties the whole old value
  // before the new one is typed.
  key(listings::kCutRest).keys("Oak Lane").key(listings::kTab);
  // The two Ups lead from field 3 back through field 2 to field 1, where End is pressed. Passing
  // through "Oak Lane" again must leave it as it is.
  keys("9").ext(keyboard::kUp).ext(keyboard::kUp).ext(keyboard::kEnd);
  EXPECT_EQ(run_form(true), 0);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(values[1], "B7");
  EXPECT_EQ(values[2], "Oak Lane");
  EXPECT_EQ(values[3], "9");
  Expected e = mask_screen();
  e.put(8, 3, "B7").put(26, 3, "Oak Lane").put(9, 5, "9");
  expect_screen(e);
  EXPECT_EQ(screen::text_attr(), 0x0E) << "normal video afterwards";
}

// ------------------------------------------------------------ field checks

TEST_F(Form, ListingCodeChecks) {
  using listings::kListingCodeMessage;
  struct Case {
    const char* what;
    bool entry;
    std::vector<int> strokes;  // on field 1
    std::vector<std::string> messages;
    // True when the form returned, false when it refused the code and went on waiting until the
    // keys ran out. After a refusal the code is expected to be empty, even where blanks had been
    // typed.
    bool ended;
    std::string code;
  } cases[] = {
      {"blanks only, End",
       true,
       {' ', ' ', ' ', kExt + keyboard::kEnd},
       {kListingCodeMessage},
       false,
       ""},
      {"empty, Tab", true, {listings::kTab}, {kListingCodeMessage}, false, ""},
      {"empty, F1", true, {kExt + keyboard::kF1}, {kListingCodeMessage}, false, ""},
      {"A 12 is stored as A12", true, {'A', ' ', '1', '2', kExt + keyboard::kEnd}, {}, true, "A12"},
      {"in search mode the code may stay empty", false, {kExt + keyboard::kEnd}, {}, true, ""},
      {"in search mode blanks are kept",
       false,
       {'A', ' ', '1', kExt + keyboard::kEnd},
       {},
       true,
       "A 1"},
  };
  for (const Case& c : cases) {
    fresh_screen();
    messages.clear();
    values = {};
    script(c.strokes);
    int status = run_form(c.entry);
    EXPECT_EQ(status, c.ended ? 0 : harness::kScriptEnded) << c.what;
    EXPECT_EQ(message_texts(), c.messages) << c.what;
    EXPECT_EQ(values[1], c.code) << c.what;
    if (!c.ended) {
      // The form stays on field 1, shown empty again.
      expect_screen(form_screen());
      EXPECT_EQ(cursor(), field_start(1)) << c.what;
    }
  }
}

TEST_F(Form, PriceChecks) {
  using listings::kPriceMessage;
  // The modes differ in what they store. Entry mode cleans an accepted price, turns an empty one
  // into "0" and drops a refused one. Search mode keeps the text as typed, accepted or not, and
  // takes ranges open at either end; "100-050", whose first number is above its second, is
  // refused.
  struct Case {
    bool entry;
    std::string typed;
    bool accepted;
    std::string stored;
  } cases[] = {
      {true, "$125,000", true, "125000"},
      {true, "125000.50", true, "125000.50"},
      {true, "", true, "0"},
      {true, "12a", false, ""},
      {true, "100000-150000", false, ""},
      {false, "100000-150000", true, "100000-150000"},
      {false, "-150000", true, "-150000"},
      {false, "$100,000-", true, "$100,000-"},
      {false, "", true, ""},
      {false, "100-050", false, "100-050"},
      {false, "12a", false, "12a"},
  };
  for (const Case& c : cases) {
    fresh_screen();
    messages.clear();
    values = {};
    // Entry mode does not let Tab leave field 1 while the code is empty, so a code is set
    // beforehand to reach the price.
    values[1] = "A1";
    key(listings::kTab).key(listings::kTab).keys(c.typed).ext(keyboard::kEnd);
    int status = run_form(c.entry);
    std::string what = (c.entry ? "entry " : "search ") + c.typed;
    EXPECT_EQ(values[3], c.stored) << what;
    if (c.accepted) {
      EXPECT_EQ(status, 0) << what;
      EXPECT_TRUE(messages.empty()) << what;
    } else {
      EXPECT_EQ(status, harness::kScriptEnded) << what;
      ASSERT_EQ(message_texts(), std::vector<std::string>{kPriceMessage}) << what;
      // A message stays up for 70 milliseconds per character, so its length decides the pause.
      EXPECT_EQ(messages[0].ms, 70 * static_cast<int>(std::string(kPriceMessage).size())) << what;
      EXPECT_EQ(cursor(), field_start(3)) << "the form stays on the price, " << what;
      // Shown again from what the field now holds.
      std::string shown = c.stored + std::string(13 - c.stored.size(), '_');
      EXPECT_EQ(screen::row_text(5).substr(8, 13), shown) << what;
    }
  }
}

TEST_F(Form, CancellingAndEnding) {
  struct Case {
    const char* what;
    std::vector<int> strokes;
    bool cancelled;
  } cases[] = {
      {"Ctrl-Home on an empty listing code, without a message", {kExt + keyboard::kCtrlHome}, true},
      {"Ctrl-Q typed as a character cancels", {'x', listings::kCancel}, true},
      {"Ctrl-Home while the price is invalid",
       {'A', listings::kTab, listings::kTab, '1', '2', 'a', kExt + keyboard::kCtrlHome},
       true},
      {"Ctrl-Z typed ends like End", {'B', '7', listings::kFinish}, false},
      {"End on a later field",
       {'B', '7', listings::kTab, listings::kTab, kExt + keyboard::kEnd},
       false},
  };
  for (const Case& c : cases) {
    fresh_screen();
    messages.clear();
    values = {};
    script(c.strokes);
    // Ending and cancelling both return 0, so only the cancelled flag tells them apart. Cancelling
    // also skips the field checks: neither the empty code nor the price "12a" may give a message.
    EXPECT_EQ(run_form(true), 0) << c.what;
    EXPECT_EQ(cancelled, c.cancelled) << c.what;
    EXPECT_TRUE(messages.empty()) << c.what;
    EXPECT_EQ(row(24), "") << "the help line is cleared, " << c.what;
    EXPECT_EQ(screen::text_attr(), 0x0E) << c.what;
  }
}

// A mask without fields still gives a form that ends (search mode) or, as no
// listing code can be typed, only cancels (entry mode).
TEST_F(Form, MaskWithoutFields) {
  set_mask({{1, " NO FIELDS"}}, {});
  ext(keyboard::kEnd);
  EXPECT_EQ(run_form(false), 0);
  EXPECT_FALSE(cancelled);

  // The typed x has no field to go into, so End still finds the code empty and shows the message
  // once. Only Ctrl-Home then gets out of the form.
  keys("x").ext(keyboard::kEnd).ext(keyboard::kCtrlHome);
  EXPECT_EQ(run_form(true), 0);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(message_texts(), std::vector<std::string>{listings::kListingCodeMessage});
  EXPECT_EQ(row(1), " NO FIELDS");
}

}  // namespace
