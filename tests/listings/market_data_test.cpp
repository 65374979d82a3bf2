// The market data window: over the listing form (frame, colours, labels,
// values and the commission split), the form's colours after it closes, the
// editor's hints, checks, movement and recomputing, cancelling through to the
// form, the view from the browse prompts, and the split's arithmetic.
#include "listings/market_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "form_fixture.h"
#include "platform/keyboard.h"
#include "ui/text_windows.h"

namespace {

using formtest::FormTest;
using formtest::kExt;
using harness::Expected;
using listings::kMarketAmountMessage;
using listings::kMarketDateMessage;

// Inside the window: column c, row r of the inner area is (c + 1, r + 4).
constexpr int kInX = 1, kInY = 4;

// Value columns and rows of positions 1 to 23, and whether each is computed.
struct Place {
  // Offsets within the inner area, not screen coordinates; place_of() adds kInX and kInY, so
  // position 17 at {59, 5} is found on the screen at (60, 9).
  int col, row;
  bool computed;
};
// Entry 0 is a filler so that the index is the position number. The computed ones are 17, 19, 20,
// 21 and 23; tabs_to() relies on these flags, so a wrong flag sends tests to the wrong field.
const Place kPlaces[24] = {
    {0, 0, false},   {24, 1, false},  {24, 2, false},  {24, 3, false}, {24, 4, false},
    {24, 5, false},  {24, 6, false},  {24, 7, false},  {24, 8, false}, {24, 9, false},
    {24, 10, false}, {24, 11, false}, {24, 12, false}, {59, 1, false}, {59, 2, false},
    {59, 3, false},  {59, 4, false},  {59, 5, true},   {59, 6, false}, {59, 7, true},
    {59, 8, true},   {59, 9, true},   {59, 10, false}, {59, 11, true},
};

// Indexed like kPlaces. A left label has room for columns 1 to 23 before its value at 24, a right
// one for columns 40 to 58 before its value at 59.
const char* const kLabels[24] = {
    "",
    "Sale status-----------",
    "Property Type---------",
    "Agent one-------------",
    "Agent one commission%-",
    "Agent two------------- ",
    "Agent two commission%-",
    "Office---------------- ",
    "Area------------------ ",
    "Origin---------------- ",
    "Buyer----------------- ",
    "Total commission %----",
    "Referral fee %--------",
    "Listing date------ ",
    "Expiration date--- ",
    "Closing date------ ",
    "Selling price----- ",
    "Total commission-- ",
    "Franchise fee----- ",
    "Referral fee------ ",
    "Agent one comm.--- ",
    "Agent two comm.--- ",
    "Residuals--------- ",
    "Company dollar---- ",
};

std::pair<int, int> place_of(int pos) { return {kPlaces[pos].col + kInX, kPlaces[pos].row + kInY}; }

// The text at a position's place, up to the window's inner right edge.
std::string shown_at(int pos) {
  auto [x, y] = place_of(pos);
  // Screen columns count from 1 and the string from 0, hence x - 1. The length covers columns x to
  // 79, column 80 being the frame. From a left position (x = 25) the text therefore runs on into
  // the right-hand label and value, while a right position (x = 60) yields at most 20 characters.
  std::string r = screen::row_text(y).substr(static_cast<std::size_t>(x - 1), 79 - x + 1);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

// Tabs that lead from position 1 to position `pos` (computed positions are
// passed on their own).
int tabs_to(int pos) {
  int n = 0;
  // Counts the input positions before `pos`. For 18 that is 1 to 17 without 17, so 16 tabs; for 22
  // it is 17 tabs. The result is meant for input positions, as no tab comes to rest on a computed
  // one.
  for (int i = 1; i < pos; ++i)
    if (!kPlaces[i].computed) ++n;
  return n;
}

// The split example: price 200000, 6 % in total, agent one 50 %, agent two
// 250 dollars, no referral, franchise fee 600, no residuals.
void example_record(storage::INPUT_REC& rec) {
  // The expected amounts follow from these figures: 6 % of 200000 is 12000, 50 % of the price is
  // 100000, and 250 is above 100 and so is dollars. The company keeps 12000 - 600 - 100000 - 250 =
  // -88850. RESIDUALS stays empty so that tests can see it normalised to "0".
  rec.SELLING_PRICE = "200000";
  rec.TOTAL_COMM_PCT = "6";
  rec.AGENT_ONE_PCT = "50";
  rec.AGENT_TWO_PCT = "250";
  rec.REFERRAL_PCT = "0";
  rec.FRANCHISE_FEE = "600";
  rec.RESIDUALS = "";
}

// The window's frame and its blank inside.
void put_window(Expected& e) {
  // The frame takes screen rows 4 to 20 at the full width of 80, leaving 15 inner rows of 78
  // columns. Call this before put_labels() and put_value(), since its blank inside would overwrite
  // what they put.
  e.put(1, 4, "\xC9" + std::string(78, '\xCD') + "\xBB");
  for (int y = 5; y <= 19; ++y) e.put(1, y, "\xBA" + std::string(78, ' ') + "\xBA");
  e.put(1, 20, "\xC8" + std::string(78, '\xCD') + "\xBC");
}
void put_labels(Expected& e) {
  // The label's column is derived from the value's: values at 24 have their label at 1, the others
  // at 40.
  for (int pos = 1; pos <= 23; ++pos)
    e.put((kPlaces[pos].col == 24 ? 1 : 40) + kInX, kPlaces[pos].row + kInY, kLabels[pos]);
}
void put_value(Expected& e, int pos, const std::string& text) {
  auto [x, y] = place_of(pos);
  e.put(x, y, text);
}

// Adds to the form fixture a way to run the window's editor on its own, on the fixture's record
// and cancel flag.
class Market : public FormTest {
 protected:
  void tabs(int n) {
    for (int i = 0; i < n; ++i) key(listings::kTab);
  }
  // Opens the editor without the form around it. The status is kScriptEnded when the scripted keys
  // run out while the window still waits, which leaves it on the screen for inspection, and 0 when
  // the editor returned by itself.
  int run_editor(bool entry_mode) {
    return run([&] { listings::open_market_data(rec, entry_mode, cancelled); });
  }
};

// ------------------------------------------------------- over the listing form

TEST_F(Market, WindowOverTheFormShowsTheSplit) {
  values[1] = "A1";
  example_record(rec);
  rec.SALE_STATUS = "S";
  rec.AGENT_ONE = "Jones";
  rec.LISTING_DATE = "01/15/86";
  // F1 is the only key, so the script ends with the window open and the screen below is the one
  // the user would be looking at.
  ext(keyboard::kF1);
  EXPECT_EQ(run_form(true), harness::kScriptEnded);

  Expected e = mask_screen();
  // Row 3 lies above the window and row 24 below it, so the form's field and help line must still
  // show.
  e.put(8, 3, "A1");
  e.put(1, 24, listings::kFormHelp);
  put_window(e);
  put_labels(e);
  // Only the field being edited is filled up to its width with "_"; the other values are put
  // without filler.
  put_value(e, 1, "S___________");  // being edited
  put_value(e, 3, "Jones");
  put_value(e, 4, "50");
  put_value(e, 6, "250");
  put_value(e, 11, "6");
  put_value(e, 12, "0");
  put_value(e, 13, "01/15/86");
  put_value(e, 16, "200000");
  put_value(e, 17, "12000.00");
  put_value(e, 18, "600");
  put_value(e, 19, "0.00");
  put_value(e, 20, "100000.00");
  put_value(e, 21, "250.00");
  put_value(e, 22, "0");
  put_value(e, 23, "-88850.00");
  e.put(1 + kInX, 14 + kInY, "Push `End` key when done");
  e.put(1 + kInX, 15 + kInY, "Suggestions: `P` for Pending, `S` for Sold, etc.");
  expect_screen(e);

  EXPECT_EQ(attr(1, 4), 0x1E) << "frame: yellow on blue";
  EXPECT_EQ(attr(80, 20), 0x1E);
  EXPECT_EQ(attr(2, 5), 0x1E) << "labels";
  EXPECT_EQ(attr(60, 15), 0x1E) << "computed amounts";
  EXPECT_EQ(attr(2, 19), 0x17) << "the hint in light grey";
  EXPECT_EQ(attr(26, 5), 0x1E) << "the field being edited";
  // Column 40 is the gap between the left values and the right labels, so it shows the colour of
  // the cleared inside rather than that of any text.
  EXPECT_EQ(attr(40, 12), 0x1E) << "inside, cleared in yellow on blue";
  EXPECT_EQ(cursor(), place_of(1));
  EXPECT_EQ(rec.RESIDUALS, "0") << "the number fields are normalised";
}

TEST_F(Market, FormContinuesInTheColoursUnderTheCursor) {
  struct Case {
    const char* what;
    bool mark;           // a magenta cell where the cursor stands when F1 is pressed
    std::uint8_t typed;  // the colour of text typed after the window closed
  } cases[] = {
      {"over the mask text", false, 0x0B},
      {"over a magenta cell", true, 0x5B},
  };
  for (const Case& c : cases) {
    // Every pass starts from a fresh screen, values and record, because the window changes the
    // record in place and would carry one case into the next.
    fresh_screen();
    values = {};
    values[1] = "A1";
    rec = {};
    // "P" goes into the window's first field and End closes it. "Z" is then typed in the form and
    // replaces the first character of "A1", giving "Z1".
    ext(keyboard::kF1).keys("P").ext(keyboard::kEnd).keys("Z");
    int status = run([&] {
      // The mask is drawn here and not through run_form(), so that the magenta cell can be set
      // between drawing and editing.
      listings::DRAW_MASK();
      // Field 1 ends at column 15; the cursor waits behind it at column 16.
      if (c.mark) screen::put_cell_abs(16, 3, ' ', 0x5F);
      listings::EDIT_LISTING_FORM(values, cancelled, rec, true);
    });
    EXPECT_EQ(status, harness::kScriptEnded) << c.what;
    EXPECT_EQ(rec.SALE_STATUS, "P") << c.what;
    EXPECT_EQ(values[1], "Z1") << c.what;
    EXPECT_EQ(base::WINDOW_STACK.depth, 0) << c.what;
    // The form is back as it was, on the same field.
    Expected e = form_screen("Z1");
    expect_screen(e);
    EXPECT_EQ(cursor(), std::make_pair(9, 3)) << c.what;
    // The background comes from the cell that was under the cursor: 0x5F there gives 0x5B, and the
    // mask's black gives 0x0B. The foreground 0xB is the same in both cases.
    EXPECT_EQ(attr(8, 3), c.typed) << c.what;
  }
}

TEST_F(Market, CtrlHomeInTheWindowCancelsTheForm) {
  values[1] = "A1";
  ext(keyboard::kF1).keys("P").ext(keyboard::kCtrlHome);
  // The status 0 shows that the form itself returned: one Ctrl-Home closes the window and leaves
  // the form as well, with no second key needed.
  EXPECT_EQ(run_form(true), 0);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(rec.SALE_STATUS, "P") << "changed in place; the caller discards it";
  EXPECT_EQ(base::WINDOW_STACK.depth, 0);
  Expected e = mask_screen();
  e.put(8, 3, "A1");
  expect_screen(e);
  EXPECT_TRUE(messages.empty());
}

// ------------------------------------------------------------------ editor

TEST_F(Market, HintsOfEachInputPosition) {
  const char* pct = "Enter percentage, if larger than 100 it will be taken as a $ amt.";
  // Shared by positions 13 and 15. Position 14 has its own text, which differs in a comma before
  // "is ok".
  const char* date = "Enter as mm/dd/yy, or, if in SEARCH, a range (mm/dd/yy-mm/dd/yy) is ok";
  const char* dollars = "Enter a dollar amount";
  struct Case {
    int pos;
    const char* hint;
    // The width of the edit field: 12 for text, 5 for percentages, 10 for dollars, and 17 for
    // dates, which is just enough for a range mm/dd/yy-mm/dd/yy.
    int width;
  } cases[] = {
      {1, "Suggestions: `P` for Pending, `S` for Sold, etc.", 12},
      {2, "Suggestions: `R` for Residential, `C` for Commercial, etc", 12},
      {3, "Agent`s name", 12},
      {4, pct, 5},
      {5, "Agent`s name", 12},
      {6, pct, 5},
      {7, "Enter office", 12},
      {8, "Enter geographic area", 12},
      {9, "Enter origin, i.e. newspaper ad, etc.", 12},
      {10, "Enter buyers name", 12},
      {11, "Enter total commission as a percentage", 5},
      {12, pct, 5},
      {13, date, 17},
      {14, "Enter as mm/dd/yy, or, if in SEARCH, a range (mm/dd/yy-mm/dd/yy),is ok", 17},
      {15, date, 17},
      {16, dollars, 10},
      {18, dollars, 10},
      {22, dollars, 10},
  };
  for (const Case& c : cases) {
    fresh_screen();
    rec = {};
    tabs(tabs_to(c.pos));
    EXPECT_EQ(run_editor(true), harness::kScriptEnded) << c.pos;
    std::string hint = screen::row_text(15 + kInY).substr(1, 78);
    // Compared over all 78 inner columns, so that leftovers of a longer hint from a position
    // tabbed through on the way would be noticed.
    EXPECT_EQ(hint, c.hint + std::string(78 - std::string(c.hint).size(), ' ')) << c.pos;
    EXPECT_EQ(attr(2, 15 + kInY), 0x17) << c.pos;
    EXPECT_EQ(cursor(), place_of(c.pos)) << c.pos;
    // Number fields show their normalised "0"; the rest of the width is "_".
    bool number = c.pos == 4 || c.pos == 6 || c.pos == 11 || c.pos == 12 || c.pos == 16 ||
                  c.pos == 18 || c.pos == 22;
    std::string value = number ? "0" : "";
    // Cut to the field's width, because shown_at() reads on into the right half of the window for
    // positions in the left column.
    EXPECT_EQ(shown_at(c.pos).substr(0, static_cast<std::size_t>(c.width)),
              value + std::string(static_cast<std::size_t>(c.width) - value.size(), '_'))
        << c.pos;
  }
}

TEST_F(Market, ChecksOfAmountsAndDates) {
  struct Case {
    int pos;
    // In entry mode a date must be a single one. Otherwise a range passes too, even one left open
    // as in "12/25/86-", but its characters are still checked, as "12/2x/86" shows.
    bool entry;
    std::string typed;  // replaces the field's text
    std::string message;
    // What the record holds afterwards. Accepted amounts are normalised ("$1,500" to "1500",
    // nothing to "0"). A refused amount leaves the field empty, while a refused date stays in it
    // as typed.
    std::string stored;
  } cases[] = {
      {16, true, "12a", kMarketAmountMessage, ""},
      {16, true, "$1,500", "", "1500"},
      {16, true, "", "", "0"},
      {4, true, "5x", kMarketAmountMessage, ""},
      {12, false, "2.5", "", "2.5"},
      {22, true, "1-2", kMarketAmountMessage, ""},
      {13, true, "01/01/86-12/31/86", kMarketDateMessage, "01/01/86-12/31/86"},
      {13, false, "01/01/86-12/31/86", "", "01/01/86-12/31/86"},
      {14, true, "13/1/86", kMarketDateMessage, "13/1/86"},
      {15, true, "12/25/86", "", "12/25/86"},
      {15, false, "12/25/86-", "", "12/25/86-"},
      {15, false, "12/2x/86", kMarketDateMessage, "12/2x/86"},
      {1, true, "$$ anything", "", "$$ anything"},
  };
  for (const Case& c : cases) {
    fresh_screen();
    messages.clear();
    rec = {};
    tabs(tabs_to(c.pos));
    // The cut removes the "0" that number fields are given on opening; the Tab then tries to leave
    // the field, which is what sets off the check.
    key(listings::kCutRest).keys(c.typed).key(listings::kTab);
    int status = run_editor(c.entry);
    std::string what = std::to_string(c.pos) + " " + c.typed;
    EXPECT_EQ(status, harness::kScriptEnded) << what;
    if (c.message.empty()) {
      EXPECT_TRUE(messages.empty()) << what;
      EXPECT_NE(cursor(), place_of(c.pos)) << "moved on, " << what;
    } else {
      EXPECT_EQ(message_texts(), std::vector<std::string>{c.message}) << what;
      EXPECT_EQ(cursor(), place_of(c.pos)) << "stays, " << what;
    }
    // Holds just the positions used in the cases; the rest are null. A case for another position
    // needs its member added here, or the comparison below dereferences a null pointer.
    const std::string* fields[24] = {};
    fields[1] = &rec.SALE_STATUS;
    fields[4] = &rec.AGENT_ONE_PCT;
    fields[12] = &rec.REFERRAL_PCT;
    fields[13] = &rec.LISTING_DATE;
    fields[14] = &rec.EXPIRATION_DATE;
    fields[15] = &rec.CLOSING_DATE;
    fields[16] = &rec.SELLING_PRICE;
    fields[22] = &rec.RESIDUALS;
    EXPECT_EQ(*fields[c.pos], c.stored) << what;
  }
}

TEST_F(Market, MovingBetweenPositions) {
  using namespace listings;
  // Extended keys are scripted as kExt plus their code, which sets them apart from the control
  // codes such as kFieldUp that do the same moves.
  const int up = kExt + keyboard::kUp, down = kExt + keyboard::kDown;
  const int pgup = kExt + keyboard::kPgup, pgdn = kExt + keyboard::kPgdn;
  struct Case {
    const char* what;
    int from;
    // Played after the tabs that lead to `from`. PgUp and PgDn go ten positions, 2 to 12 or 16 to
    // 6, and stop at 1 and 22. From 7 the jump meets the computed 17 and is expected on 22, not on
    // the nearer 18.
    std::vector<int> strokes;
    int to;
    int bells;
  } cases[] = {
      {"Down on 16 passes the total commission and lands on 18", 16, {down}, 18, 0},
      {"Up on 18 passes the total commission and lands on 16", 18, {up}, 16, 0},
      {"Enter on 18 passes 19 to 21 and lands on 22", 18, {kEnter}, 22, 0},
      {"Down on 22 passes the company dollar and wraps to 1", 22, {down}, 1, 0},
      {"Up on 1 passes the company dollar and lands on 22", 1, {up}, 22, 0},
      {"Ctrl-E and Ctrl-X typed as codes", 3, {kFieldUp, kFieldUp, kFieldDown}, 2, 0},
      {"PgDn on 13 lands on 22, never on 23", 13, {pgdn}, 22, 0},
      {"PgDn on 7 passes 17 and stops on 22", 7, {pgdn}, 22, 0},
      {"PgDn on 2 lands on 12", 2, {kPageDown}, 12, 0},
      {"PgUp on 16 lands on 6", 16, {pgup}, 6, 0},
      {"PgUp on 5 stops on 1", 5, {kPageUp}, 1, 0},
      {"F1 only beeps", 1, {kExt + keyboard::kF1}, 1, 1},
  };
  for (const Case& c : cases) {
    fresh_screen();
    // The bells add up over the loop, so they are cleared for the count of each case.
    kb.bells.clear();
    rec = {};
    tabs(tabs_to(c.from));
    script(c.strokes);
    EXPECT_EQ(run_editor(true), harness::kScriptEnded) << c.what;
    EXPECT_EQ(cursor(), place_of(c.to)) << c.what;
    EXPECT_EQ(static_cast<int>(kb.bells.size()), c.bells) << c.what;
  }
}

// Passing a computed position shows it afresh; the other computed amounts
// follow a changed figure only once position 22 has been visited.
TEST_F(Market, RecomputingAfterPosition22) {
  example_record(rec);
  tabs(tabs_to(16));
  key(listings::kCutRest).keys("100000").ext(keyboard::kDown);  // lands on 18 via 17
  EXPECT_EQ(run_editor(true), harness::kScriptEnded);
  // 6 % of the new 100000. It is fresh because Down went over position 17 on its way to 18.
  EXPECT_EQ(shown_at(17), "6000.00");
  // Still 50 % of the old price of 200000; with the new one it would be 50000.00.
  EXPECT_EQ(shown_at(20), "100000.00") << "not refreshed before 22 was visited";
  EXPECT_EQ(shown_at(23), "-88850.00");

  fresh_screen();
  rec = {};
  example_record(rec);
  tabs(tabs_to(16));
  // Up leads from 16 to 15 without touching a computed position, so this change alone refreshes
  // nothing on the way.
  key(listings::kCutRest).keys("100000").ext(keyboard::kUp);  // to 15
  // Three tabs: 15 to 16, over 17 to 18, and over 19 to 21 to 22.
  tabs(tabs_to(22) - tabs_to(15));                            // on to 22
  key(listings::kTab);                                        // 23, then 1
  tabs(tabs_to(16));
  // Up does not pass 17 either, so the new amounts below can only come from the refresh that
  // applies once 22 has been visited.
  key(listings::kCutRest).keys("300000").ext(keyboard::kUp);  // refreshes, to 15
  EXPECT_EQ(run_editor(true), harness::kScriptEnded);
  EXPECT_EQ(cursor(), place_of(15));
  EXPECT_EQ(rec.SELLING_PRICE, "300000");
  EXPECT_EQ(shown_at(17), "18000.00");
  EXPECT_EQ(shown_at(19), "0.00");
  EXPECT_EQ(shown_at(20), "150000.00");
  EXPECT_EQ(shown_at(21), "250.00");
  // 18000 - 600 - 150000 - 250, with no referral fee or residuals.
  EXPECT_EQ(shown_at(23), "-132850.00");
}

TEST_F(Market, EndClosesTheWindowAndGivesTheScreenBack) {
  FormTest::set_mask(formtest::kSmallMask, formtest::kSmallFields);
  // run_editor() does not draw the form, so the mask is drawn first to give the window something
  // to restore when it closes.
  listings::DRAW_MASK();
  example_record(rec);
  tabs(3);
  // End checks the field like any other way of leaving it: the "x" brings the message and keeps
  // the window open, and only the second End, after a valid "40", closes it.
  keys("x").ext(keyboard::kEnd);  // refused: stays on 4
  key(listings::kCutRest).keys("40").ext(keyboard::kEnd);
  EXPECT_EQ(run_editor(true), 0);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(rec.AGENT_ONE_PCT, "40");
  EXPECT_EQ(message_texts(), std::vector<std::string>{kMarketAmountMessage});
  expect_screen(mask_screen());
  EXPECT_EQ(base::WINDOW_STACK.depth, 0);
}

// ------------------------------------------------------------------- view

TEST_F(Market, ViewForTheBrowsePrompts) {
  listings::DRAW_MASK();
  example_record(rec);
  rec.BUYER = "Smith";
  // An extended key arrives as two codes. If the view read only the first, the second would reach
  // the browse prompt as a keystroke of its own.
  ext(keyboard::kF1);
  EXPECT_EQ(run([&] { listings::view_market_data(rec); }), 0);
  EXPECT_TRUE(kb.script_done()) << "the second code of the key is discarded";
  expect_screen(mask_screen());
  EXPECT_EQ(base::WINDOW_STACK.depth, 0);
  // The view normalises the number fields in the caller's record too, although nothing can be
  // edited in it.
  EXPECT_EQ(rec.RESIDUALS, "0");

  // While it waits for the key.
  rec = {};
  example_record(rec);
  rec.BUYER = "Smith";
  // No key is scripted this time, so the run stops at the prompt with the window still open.
  EXPECT_EQ(run([&] { listings::view_market_data(rec); }), harness::kScriptEnded);
  Expected e = mask_screen();
  put_window(e);
  put_labels(e);
  put_value(e, 4, "50");
  put_value(e, 6, "250");
  put_value(e, 10, "Smith");
  put_value(e, 11, "6");
  put_value(e, 12, "0");
  put_value(e, 16, "200000");
  put_value(e, 17, "12000.00");
  put_value(e, 18, "600");
  put_value(e, 19, "0.00");
  put_value(e, 20, "100000.00");
  put_value(e, 21, "250.00");
  put_value(e, 22, "0");
  put_value(e, 23, "-88850.00");
  // Unlike the editor, the view has a single hint line and no field filled with "_".
  e.put(1 + kInX, 14 + kInY, "Push any key to return ");
  expect_screen(e);
}

// ------------------------------------------------------------------ split

TEST_F(Market, CommissionSplit) {
  struct Case {
    const char* what;
    const char *price, *total, *one, *two, *referral, *franchise, *residuals;
    // Total commission, referral fee, agent one, agent two and company dollar. The referral and
    // agents' figures are percentages of the selling price up to 100 and dollars above it: 10 on
    // 100000 gives 10000, not a tenth of the 6000 commission. The company dollar is the total less
    // both agents, the referral fee, the franchise fee and the residuals, here 6000 - 10000 - 250
    // = -4250.
    double t, r, a1, a2, company;
  } cases[] = {
      {"the example: agent one's 50 is of the price", "200000", "6", "50", "250", "0", "600", "0",
       12000, 0, 100000, 250, -88850},
      {"exactly 100 is a percentage, 101 dollars", "1000", "5", "100", "101", "0", "0", "0", 50, 0,
       1000, 101, -1051},
      {"referral fee as a percentage", "100000", "6", "0", "0", "10", "0", "250", 6000, 10000, 0, 0,
       -4250},
      {"unreadable and empty figures count as 0", "1.2.3", "", "5", "", "x", "", "", 0, 0, 0, 0, 0},
      {"no selling price leaves the dollar amounts", "0", "6", "150", "3", "0", "20", "", 0, 0, 150,
       0, -170},
  };
  for (const Case& c : cases) {
    storage::INPUT_REC r;
    r.SELLING_PRICE = c.price;
    r.TOTAL_COMM_PCT = c.total;
    r.AGENT_ONE_PCT = c.one;
    r.AGENT_TWO_PCT = c.two;
    r.REFERRAL_PCT = c.referral;
    r.FRANCHISE_FEE = c.franchise;
    r.RESIDUALS = c.residuals;
    listings::MarketSplit s = listings::market_split(r);
    // The order in MarketSplit's checks follows the case columns, so a failure together with
    // `what` names the amount that went wrong.
    EXPECT_DOUBLE_EQ(s.total_commission, c.t) << c.what;
    EXPECT_DOUBLE_EQ(s.referral_fee, c.r) << c.what;
    EXPECT_DOUBLE_EQ(s.agent_one, c.a1) << c.what;
    EXPECT_DOUBLE_EQ(s.agent_two, c.a2) << c.what;
    EXPECT_DOUBLE_EQ(s.company_dollar, c.company) << c.what;
  }
}

// An amount has at most 20 characters, the room from column 60 to the inner edge at 79; longer or
// non-finite ones become empty text. A small negative that rounds to zero loses its sign, so
// -0.001 is "0.00" and not "-0.00".
TEST_F(Market, AmountsAsShown) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {1234.5, "1234.50"},
      {-88850, "-88850.00"},
      {0, "0.00"},
      {-0.001, "0.00"},
      {0.005, "0.01"},
      {1e16, "10000000000000000.00"},  // 20 characters: the room there is
      {1e17, ""},                      // 21: left blank
      {std::numeric_limits<double>::infinity(), ""},
      {-std::numeric_limits<double>::infinity(), ""},
      {std::nan(""), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(listings::market_amount(c.v), c.text) << c.v;
}

// Figures from a record written by other means never show as "inf", "nan" or
// stars, and never run past the window.
TEST_F(Market, OutlandishFiguresLeaveAmountsBlank) {
  // The exponent form is read as a number. 1e300 times 1e300 overflows a double to infinity, which
  // blanks the total commission and with it the company dollar. Agent one's 1e10 is above 100 and
  // so counts as dollars.
  rec.SELLING_PRICE = "1e300";
  rec.TOTAL_COMM_PCT = "1e300";
  rec.AGENT_ONE_PCT = "1e10";
  EXPECT_EQ(run([&] { listings::view_market_data(rec); }), harness::kScriptEnded);
  for (int pos : {17, 19, 20, 21, 23}) {
    std::string s = shown_at(pos);
    EXPECT_TRUE(s.find("inf") == std::string::npos && s.find("nan") == std::string::npos &&
                s.find('*') == std::string::npos)
        << pos << ": " << s;
  }
  EXPECT_EQ(shown_at(17), "");
  // The empty referral figure counts as 0, so this amount stays finite and is shown although the
  // price is huge.
  EXPECT_EQ(shown_at(19), "0.00");
  EXPECT_EQ(shown_at(23), "");
  // Position 23 sits at the right end of inner row 11, so text running past the edge would land on
  // the start of row 12, over this label.
  EXPECT_EQ(screen::row_text(12 + kInY).substr(1, 22), "Referral fee %--------")
      << "nothing wrapped onto the next row";
}

}  // namespace
