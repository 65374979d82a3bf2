// The seven computations on given entries: results read back from the stored
// texts, and the rule that a computation without a usable number (an empty or
// unreadable input, a zero divisor, a result too long to store) leaves its
// line blank and so blanks everything that depends on it.
#include <string>

#include "qualification/qualification.h"
#include "qualification/sheet_fixture.h"

namespace {

class Computations : public qualtest::Sheet {};

struct Case {
  const char* name;
  // typed entries: 1 income, 2 debts, 4 price, 5 down, 8 term, 9 rate, 11 taxes
  const char* typed[7];
  // computed entries: 3, 6, 7, 10, 12, 13, 14
  const char* want[7];
};

constexpr int kTyped[7] = {1, 2, 4, 5, 8, 9, 11};
constexpr int kComputed[7] = {3, 6, 7, 10, 12, 13, 14};
constexpr int kComputedRow[7] = {4, 8, 9, 13, 17, 19, 20};
constexpr int kComputedCol[7] = {31, 31, 31, 31, 31, 60, 60};

TEST_F(Computations, RecalcFollowsTheStoredTexts) {
  const Case cases[] = {
      {"example",
       {"5000", "500", "100000", "20000", "30", "10", "150"},
       {"4500.00", "80000.00", "20.0", "702.07", "852.07", "17.04", "27.04"}},
      // A refused required line left upwards is empty: what needs it is blank.
      {"income empty",
       {"", "500", "100000", "20000", "30", "10", "150"},
       {"", "80000.00", "20.0", "702.07", "852.07", "", ""}},
      {"debts empty",
       {"5000", "", "100000", "20000", "30", "10", "150"},
       {"", "80000.00", "20.0", "702.07", "852.07", "17.04", ""}},
      {"down payment empty",
       {"5000", "500", "100000", "", "30", "10", "150"},
       {"4500.00", "", "", "", "", "", ""}},
      {"taxes empty",
       {"5000", "500", "100000", "20000", "30", "10", ""},
       {"4500.00", "80000.00", "20.0", "702.07", "", "", ""}},
      // Two decimal points pass the entry check but read as no number.
      {"price 1.2.3",
       {"5000", "500", "1.2.3", "20000", "30", "10", "150"},
       {"4500.00", "", "", "", "", "", ""}},
      {"rate 1.2.3",
       {"5000", "500", "100000", "20000", "30", "1.2.3", "150"},
       {"4500.00", "80000.00", "20.0", "", "", "", ""}},
      // A lone point reads as 0: fine as a term of a subtraction, never as a divisor.
      {"income zero",
       {".", "500", "100000", "20000", "30", "10", "150"},
       {"-500.00", "80000.00", "20.0", "702.07", "852.07", "", ""}},
      // Price 0 with 20000 down: -20000 financed; -20000 at 10 % for 30 years is
      // -175.5143 + .01 = -175.50; PITI -25.50; -0.51 % and 474.50 / 5000 = 9.49 %.
      {"price zero",
       {"5000", "500", ".", "20000", "30", "10", "150"},
       {"4500.00", "-20000.00", "", "-175.50", "-25.50", "-0.51", "9.49"}},
      {"rate zero",
       {"5000", "500", "100000", "20000", "30", ".", "150"},
       {"4500.00", "80000.00", "20.0", "", "", "", ""}},
      {"term zero",
       {"5000", "500", "100000", "20000", ".", "10", "150"},
       {"4500.00", "80000.00", "20.0", "", "", "", ""}},
      // Ratios of 9 and 10 integer digits still fit the 10 stored characters:
      // 852.07 / .0001 = 852070000 %, 1352.07 / .0001 = 1352070000 %.
      {"ratios of ten digits",
       {".0001", "500", "100000", "20000", "30", "10", "150"},
       {"-500.00", "80000.00", "20.0", "702.07", "852.07", "852070000.", "1352070000"}},
      // 852.07 / .000000001 is 8.5e13 %: more integer digits than an entry holds.
      {"ratios too long",
       {".000000001", "500", "100000", "20000", "30", "10", "150"},
       {"-500.00", "80000.00", "20.0", "702.07", "852.07", "", ""}},
      // 9999999999 at 99.99 % over .001 years: about 8.7e11 a month, which an
      // entry of 10 characters cannot hold; the financed amount still can.
      {"payment too long",
       {"5000", "500", "9999999999", ".", ".001", "99.99", "150"},
       {"4500.00", "9999999999", "0.0", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    qual::QUAL_LABELS();
    qual::QualRec rec;
    for (int i = 0; i < 7; ++i) rec[kTyped[i]] = c.typed[i];
    screen::goto_xy(35, 6);
    qual::QUAL_RECALC(rec, 11);
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(rec[kComputed[i]], c.want[i]) << "entry " << kComputed[i];
      std::string shown = row(kComputedRow[i]);
      shown = shown.size() >= static_cast<std::size_t>(kComputedCol[i])
                  ? shown.substr(static_cast<std::size_t>(kComputedCol[i] - 1))
                  : "";
      // What is shown starts with what is stored (the stored text may be cut).
      EXPECT_EQ(shown.substr(0, rec[kComputed[i]].size()), rec[kComputed[i]])
          << "row " << kComputedRow[i];
      if (rec[kComputed[i]].empty()) {
        EXPECT_EQ(shown, "") << "row " << kComputedRow[i];
      }
      for (const char* bad : {"inf", "nan", "*"})
        EXPECT_EQ(shown.find(bad), std::string::npos) << "row " << kComputedRow[i];
    }
    // The cursor is put back and the editing colour set again.
    EXPECT_EQ(screen::where_x(), 35);
    EXPECT_EQ(screen::where_y(), 6);
    EXPECT_EQ(screen::text_attr(), 0x0B);
  }
}

TEST_F(Computations, BlankResultClearsWhatWasShownBefore) {
  qual::QUAL_LABELS();
  qual::QualRec rec;
  const char* typed[7] = {"5000", "500", "100000", "20000", "30", "10", "150"};
  for (int i = 0; i < 7; ++i) rec[kTyped[i]] = typed[i];
  qual::QUAL_RECALC(rec, 11);
  ASSERT_EQ(row(13).substr(30), "702.07");
  rec[9] = ".";
  qual::QUAL_RECALC(rec, 11);
  EXPECT_EQ(row(13), " Monthly payments (P&I)-----");
  EXPECT_EQ(row(17), " Calculated PITI------------");
  EXPECT_EQ(row(20), " Ratio of (PITI + Installment Debts) divided by income-- %");
}

TEST_F(Computations, ValuesUseTheRoundedTextsOfEarlierResults) {
  // The payment is read back from its stored text, not the unrounded value:
  // 702.0573 + .01 is stored as 702.07, and PITI is 702.07 + .005 = 702.075,
  // which rounds half away from zero to 702.08 (from 702.0673 it would be 702.07).
  qual::QualRec rec;
  const char* typed[7] = {"5000", "500", "100000", "20000", "30", "10", ".005"};
  for (int i = 0; i < 7; ++i) rec[kTyped[i]] = typed[i];
  qual::QUAL_RECALC(rec, 11);
  EXPECT_EQ(rec[10], "702.07");
  EXPECT_EQ(rec[12], "702.08");
}

}  // namespace
