// The worksheet as the user meets it: whole screens for two sets of figures,
// the refusals, the optional lines, moving between lines, the recomputing
// once every line has been passed, the way out, and the colours.
#include <string>
#include <vector>

#include "qualification/qualification.h"
#include "qualification/sheet_fixture.h"

namespace {

using qualtest::Figures;
using qualtest::kExample;
using qualtest::kRefused;
using qualtest::kRefusedMs;

class Worksheet : public qualtest::Sheet {};

TEST_F(Worksheet, ExampleFiguresFillTheWholeScreen) {
  fill(kExample).end();  // End on line 1 after the wrap
  EXPECT_EQ(open_sheet(), 0);

  // 80000 at 10 % over 30 years: 702.0573 a month, plus one cent is 702.07.
  // PITI 702.07 + 150 = 852.07; 852.07 / 5000 = 17.04 %; 1352.07 / 5000 = 27.04 %.
  harness::Expected e = labels();
  e.put(31, 2, "5000")
      .put(31, 3, "500")
      .put(31, 4, "4500.00")
      .put(31, 6, "100000")
      .put(31, 7, "20000")
      .put(31, 8, "80000.00")
      .put(31, 9, "20.0")
      .put(31, 11, "30")
      .put(31, 12, "10")
      .put(31, 13, "702.07")
      .put(31, 15, "150")
      .put(31, 17, "852.07")
      .put(60, 19, "17.04")
      .put(60, 20, "27.04");
  expect_screen(e);
  EXPECT_EQ(row(19).substr(57, 1), "%");
  EXPECT_EQ(row(20).substr(57, 1), "%");

  const char* want[15] = {"",   "5000", "500",    "4500.00", "100000", "20000", "80000.00", "20.0",
                          "30", "10",   "702.07", "150",     "852.07", "17.04", "27.04"};
  for (int i = 1; i <= 14; ++i) EXPECT_EQ(entry(i), want[i]) << "entry " << i;
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(qual::QUAL_QUIT);
}

TEST_F(Worksheet, SecondSetWithDollarSignsAndCommasTypedAsTheUserTypedThem) {
  fill({"6,250", "350.50", "$215,000", "43000", "15", "7.25", "310"}).end();
  EXPECT_EQ(open_sheet(), 0);

  // Worked out by hand:
  //   available 6250 - 350.50 = 5899.50; financed 215000 - 43000 = 172000.00;
  //   down 43000 / 215000 = 20.0 %;
  //   i = 7.25 / 1200 = 0.0060416667, n = 180: 172000 * i / (1 - (1 + i)^-180)
  //     = 1570.1242, plus one cent = 1570.13;
  //   PITI 1570.13 + 310 = 1880.13; 1880.13 / 6250 = 30.0821 % -> 30.08;
  //   (1880.13 + 350.50) / 6250 = 35.6901 % -> 35.69.
  // The typed lines keep showing what was typed; the entries hold the cleaned text.
  harness::Expected e = labels();
  e.put(31, 2, "6,250")
      .put(31, 3, "350.50")
      .put(31, 4, "5899.50")
      .put(31, 6, "$215,000")
      .put(31, 7, "43000")
      .put(31, 8, "172000.00")
      .put(31, 9, "20.0")
      .put(31, 11, "15")
      .put(31, 12, "7.25")
      .put(31, 13, "1570.13")
      .put(31, 15, "310")
      .put(31, 17, "1880.13")
      .put(60, 19, "30.08")
      .put(60, 20, "35.69");
  // Line 1 was edited again before End: it now shows the cleaned entry.
  e.put(31, 2, "6250 ");
  expect_screen(e);
  EXPECT_EQ(entry(1), "6250");
  EXPECT_EQ(entry(4), "215000");
}

TEST_F(Worksheet, EntryCheckCleansAmounts) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"100,000", "100000"}, {"$100,000", "100000"}, {"1,250.50", "1250.50"},
      {".5", ".5"},          {" 12 3 ", "123"},
  };
  for (const auto& c : cases) {
    fresh();
    line(c.typed);
    end();  // accepted, moves to line 2; End leaves
    EXPECT_EQ(open_sheet(), 0);
    EXPECT_EQ(entry(1), c.stored) << c.typed;
    EXPECT_TRUE(messages.empty()) << c.typed;
  }
}

// A refused entry: the message, the entry left empty, the same line edited
// again (the next figure typed lands in it).
TEST_F(Worksheet, RefusedEntriesShowTheMessageAndAskAgain) {
  struct Case {
    int line;
    const char* typed;
  };
  const Case cases[] = {
      {1, "0"},   {1, "05"}, {1, "0.5"}, {1, "12a"}, {1, "abc"}, {1, ""},   {1, "   "},
      {1, "-5"},  {2, "0"},  {2, "05"},  {2, "0.5"}, {2, "x"},   {4, "0"},  {4, "1e5"},
      {5, "0.5"}, {8, "05"}, {8, ""},    {9, "0.5"}, {9, "  "},  {11, "0"}, {11, "ten"},
  };
  const int typed_lines[] = {1, 2, 4, 5, 8, 9, 11};
  const char* good[] = {kExample.income, kExample.debts, kExample.price, kExample.down,
                        kExample.term,   kExample.rate,  kExample.taxes};
  for (const auto& c : cases) {
    fresh();
    for (int i = 0; typed_lines[i] != c.line; ++i) line(good[i]);
    line(c.typed);
    keys("7");
    end();  // typed into the same line, which is then accepted
    EXPECT_EQ(open_sheet(), 0);
    ASSERT_EQ(messages.size(), 1u) << c.line << " '" << c.typed << "'";
    EXPECT_EQ(messages[0].text, kRefused);
    EXPECT_EQ(messages[0].ms, kRefusedMs);
    EXPECT_EQ(entry(c.line), "7") << c.line << " '" << c.typed << "'";
  }
}

TEST_F(Worksheet, RefusedLineStaysEmptyWhileEditedAgain) {
  line("abc");  // script ends while line 1 waits again
  EXPECT_EQ(open_sheet(), harness::kScriptEnded);
  EXPECT_EQ(entry(1), "");
  EXPECT_EQ(row(2).substr(30), "__________");
  EXPECT_EQ(screen::abs_x(), 31);
  EXPECT_EQ(screen::abs_y(), 2);
}

TEST_F(Worksheet, OptionalLineLeftEmptyIsZeroAndShownEmptyAgain) {
  line("5000");
  enter();  // debts left empty
  up();     // line 4 refused but left upwards: line 3, then line 2
  EXPECT_EQ(open_sheet(), harness::kScriptEnded);
  EXPECT_EQ(row(4).substr(30), "5000.00");  // the empty debts counted as 0
  EXPECT_EQ(row(3).substr(30), "__________");
  EXPECT_EQ(entry(2), "");  // made empty for editing
  EXPECT_TRUE(messages.empty());

  fresh();
  line("5000");
  enter();
  up();
  end();
  EXPECT_EQ(open_sheet(), 0);
  EXPECT_EQ(entry(2), "0");
  EXPECT_EQ(row(3), " Monthly installment debts--");
}

TEST_F(Worksheet, UpOnLineOneStaysOnLineOne) {
  // Accepted or refused, Up on line 1 edits line 1 again, without a message.
  keys("5000");
  up();
  EXPECT_EQ(open_sheet(), harness::kScriptEnded);
  EXPECT_EQ(row(2).substr(30), "5000______");
  EXPECT_EQ(screen::abs_y(), 2);

  fresh();
  keys("x");
  up();
  keys("6");
  end();
  EXPECT_EQ(open_sheet(), 0);
  EXPECT_EQ(entry(1), "6");
  EXPECT_TRUE(messages.empty());
}

TEST_F(Worksheet, UpIsAllowedFromARefusedLine) {
  line("5000");
  line("500");
  keys("zz");
  up();  // line 4 refused, left upwards
  EXPECT_EQ(open_sheet(), harness::kScriptEnded);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(entry(4), "");
  EXPECT_EQ(row(3).substr(30), "500_______");  // editing line 2
}

TEST_F(Worksheet, LeavingLineElevenPassesTheLastLinesAndWraps) {
  struct Case {
    const char* name;
    int code;  // a plain code, or 1000 + scan code for an extended key
  };
  const Case cases[] = {
      {"Enter", 13}, {"Tab", 9}, {"Down", 1000 + keyboard::kDown}, {"Ctrl-X", 24}};
  for (const auto& c : cases) {
    fresh();
    Figures f = kExample;
    f.taxes = "";  // typed below with the key of the case
    for (const char* t : {f.income, f.debts, f.price, f.down, f.term, f.rate}) line(t);
    keys("150");
    if (c.code >= 1000)
      ext(c.code - 1000);
    else
      key(c.code);
    EXPECT_EQ(open_sheet(), harness::kScriptEnded) << c.name;
    EXPECT_EQ(row(17).substr(30), "852.07") << c.name;
    EXPECT_EQ(row(19).substr(59), "17.04") << c.name;
    EXPECT_EQ(row(20).substr(59), "27.04") << c.name;
    EXPECT_EQ(row(2).substr(30), "5000______") << c.name;  // line 1 edited again
  }
}

TEST_F(Worksheet, ChangesRecomputeEverythingOnlyOnceLineFourteenWasReached) {
  // Before: a new income leaves the available income as it was.
  line("5000");
  line("500");  // line 3 computed, now on line 4
  up().up();    // back through line 3 to line 2, then line 1
  keys("6");    // 5000 overtyped to 6000
  end();
  EXPECT_EQ(open_sheet(), 0);
  EXPECT_EQ(entry(1), "6000");
  EXPECT_EQ(entry(3), "4500.00");
  EXPECT_EQ(row(4).substr(30), "4500.00");

  // After: the same change shows at once on every computed line.
  fresh();
  fill(kExample);
  keys("6");
  end();
  EXPECT_EQ(open_sheet(), 0);
  // 6000 - 500 = 5500.00; 852.07 / 6000 = 14.2012 %; 1352.07 / 6000 = 22.5345 %.
  EXPECT_EQ(row(4).substr(30), "5500.00");
  EXPECT_EQ(row(13).substr(30), "702.07");
  EXPECT_EQ(row(19).substr(59), "14.20");
  EXPECT_EQ(row(20).substr(59), "22.53");

  // After, from a line far from the results: a new rate of 8 on line 9.
  fresh();
  fill(kExample);
  for (int i = 0; i < 5; ++i) down();  // 1 to 2, 2 to 4 (through 3), 4 to 5, 5 to 8, 8 to 9
  keys("8 ");                          // overtypes "10"; "8 " cleans to 8
  end();
  EXPECT_EQ(open_sheet(), 0);
  // 80000 at 8 % for 30 years: 587.0117 + 0.01 = 587.02; PITI 737.02;
  // 737.02 / 5000 = 14.7404 %; 1237.02 / 5000 = 24.7404 %.
  EXPECT_EQ(entry(9), "8");
  EXPECT_EQ(row(13).substr(30), "587.02");
  EXPECT_EQ(row(17).substr(30), "737.02");
  EXPECT_EQ(row(19).substr(59), "14.74");
  EXPECT_EQ(row(20).substr(59), "24.74");
}

TEST_F(Worksheet, DebtsAboveTheIncomeGiveANegativeAvailableIncome) {
  line("1200");
  line("1750.25");
  end();
  EXPECT_EQ(open_sheet(), 0);
  EXPECT_EQ(row(4).substr(30), "-550.25");
  EXPECT_EQ(entry(3), "-550.25");
}

TEST_F(Worksheet, LargeFinancedAmountIsShownInFullButStoredCut) {
  // 999999999 - .01 = 999999998.99, 12 characters, stored as "999999998.".
  // 1 year at 12 %: i = .01, n = 12, factor .01 / (1 - 1.01^-12) = .0888487887;
  //   from the stored 999999998: 88848788.5006 + .01 -> 88848788.51
  //   (from the full 999999998.99 it would have been 88848788.60).
  fill({"5000", "", "999999999", ".01", "1", "12", ""}).end();
  EXPECT_EQ(open_sheet(), 0);
  EXPECT_EQ(row(8).substr(30), "999999998.99");
  EXPECT_EQ(entry(6), "999999998.");
  EXPECT_EQ(row(13).substr(30), "88848788.51");
  EXPECT_EQ(entry(10), "88848788.5");  // cut again
  // PITI from the stored "88848788.5" and taxes 0.
  EXPECT_EQ(entry(12), "88848788.5");
}

TEST_F(Worksheet, ZeroDivisorsLeaveTheirResultsBlank) {
  // Income "$0" and price "." pass the entry check and read as 0; so does the
  // rate ",0". Nothing that divides by them is shown, and nothing that
  // depends on such a blank result either.
  fill({"$0", "500", ".", "20000", "30", ",0", "150"}).end();
  EXPECT_EQ(open_sheet(), 0);
  harness::Expected e = labels();
  e.put(31, 2, "0   ")  // line 1 redrawn from its entry before End
      .put(31, 3, "500")
      .put(31, 4, "-500.00")
      .put(31, 6, ".")
      .put(31, 7, "20000")
      .put(31, 8, "-20000.00")
      .put(31, 11, "30")
      .put(31, 12, ",0")
      .put(31, 15, "150");
  expect_screen(e);
  for (int i : {7, 10, 12, 13, 14}) EXPECT_EQ(entry(i), "") << "entry " << i;
  EXPECT_TRUE(messages.empty());
}

TEST_F(Worksheet, RefusedPriceLeftUpwardsBlanksWhatDependsOnItAtTheNextChange) {
  fill(kExample);
  down();       // line 1 to line 2
  down();       // through line 3 to line 4
  keys("abc");  // overtypes the price: refused, entry left empty
  up();         // no message; through line 3 to line 2
  line("400");  // accepted: everything is computed again
  end();        // End on line 4, which is still empty: no message
  EXPECT_EQ(open_sheet(), 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(entry(4), "");
  EXPECT_EQ(row(4).substr(30), "4600.00");
  for (int y : {8, 9, 13, 17}) EXPECT_EQ(row(y).size(), 28u) << "row " << y;
  EXPECT_EQ(row(19), " Ratio of PITI divided by income------------------------ %");
  EXPECT_EQ(row(20), " Ratio of (PITI + Installment Debts) divided by income-- %");
  for (int i : {6, 7, 10, 12, 13, 14}) EXPECT_EQ(entry(i), "") << "entry " << i;
}

TEST_F(Worksheet, ZeroTermLeavesThePaymentBlank) {
  fill({"5000", "500", "100000", "20000", ".", "10", "150"}).end();
  EXPECT_EQ(open_sheet(), 0);
  EXPECT_EQ(row(13), " Monthly payments (P&I)-----");
  EXPECT_EQ(row(17), " Calculated PITI------------");
  EXPECT_EQ(row(19), " Ratio of PITI divided by income------------------------ %");
  EXPECT_EQ(row(9).substr(30), "20.0");
}

TEST_F(Worksheet, EndAndCtrlHomeLeaveFromAnyLine) {
  struct Case {
    const char* name;
    int scan;  // extended key, or 0 for the plain code below
    int code;
    bool refused;  // leave from a refused line 4
    bool quit;
    int messages;
  };
  const Case cases[] = {
      {"End", keyboard::kEnd, 0, false, false, 0},
      {"End refused", keyboard::kEnd, 0, true, false, 0},
      {"Ctrl-Z refused", 0, 26, true, false, 0},
      {"Ctrl-Home", keyboard::kCtrlHome, 0, false, true, 0},
      {"Ctrl-Q", 0, 17, false, true, 0},
      {"Ctrl-Q refused", 0, 17, true, true, 1},
      {"Ctrl-Home refused", keyboard::kCtrlHome, 0, true, true, 1},
  };
  for (const auto& c : cases) {
    fresh();
    line("5000");
    line("500");
    keys(c.refused ? "x" : "100000");
    if (c.scan)
      ext(c.scan);
    else
      key(c.code);
    EXPECT_EQ(open_sheet(), 0) << c.name;
    EXPECT_EQ(qual::QUAL_QUIT, c.quit) << c.name;
    EXPECT_EQ(static_cast<int>(messages.size()), c.messages) << c.name;
    EXPECT_EQ(entry(4), c.refused ? "" : "100000") << c.name;
    // The sheet ends in normal video with row 24 cleared; the help stays.
    EXPECT_EQ(screen::text_attr(), 0x0E) << c.name;
    EXPECT_EQ(row(24), "") << c.name;
    EXPECT_EQ(row(23), qualtest::kHelp) << c.name;
  }
}

TEST_F(Worksheet, ColoursOnColourAndMonochromeScreens) {
  struct Case {
    bool color_screen;
    bool monochrome;
    std::uint8_t edit, value, after;
  };
  const Case cases[] = {
      {true, false, 0x0B, 0x0E, 0x0E},   // light cyan, yellow; normal video yellow
      {false, false, 0x07, 0x0F, 0x0E},  // light grey, white
      {false, true, 0x07, 0x0F, 0x0F},   // monochrome normal video is bright white
  };
  for (const auto& c : cases) {
    fresh();
    base::COLOR_SCREEN = c.color_screen;
    screen::set_monochrome(c.monochrome);
    fill(kExample);
    keys("5000");  // line 1 being edited again
    EXPECT_EQ(open_sheet(), harness::kScriptEnded);
    EXPECT_EQ(attr(2, 2), 0x0F);  // labels white
    EXPECT_EQ(attr(58, 20), 0x0F);
    EXPECT_EQ(attr(1, 23), 0x07);  // help in low video
    EXPECT_EQ(attr(31, 2), c.edit);
    EXPECT_EQ(attr(40, 2), c.edit);  // the underscores of the field
    EXPECT_EQ(attr(31, 3), c.edit);
    for (int y : {4, 8, 9, 13, 17}) EXPECT_EQ(attr(31, y), c.value) << y;
    EXPECT_EQ(attr(60, 19), c.value);
    EXPECT_EQ(attr(64, 20), c.value);

    // End: the current line is redrawn in the editing colour, then normal video.
    end();
    EXPECT_EQ(run([] { qual::QUAL_EDIT(qual::QUAL_REC, qual::QUAL_QUIT); }), 0);
    EXPECT_EQ(attr(31, 2), c.edit);
    EXPECT_EQ(screen::text_attr(), c.after);
  }
}

TEST_F(Worksheet, EditingColourIsSetAgainAfterAMessage) {
  line("x");
  keys("5");
  EXPECT_EQ(open_sheet(), harness::kScriptEnded);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(attr(31, 2), 0x0B);
  EXPECT_EQ(attr(32, 2), 0x0B);
}

}  // namespace
