// The mortgage comparison table: the whole grid for the standard loan, the
// raised start principal and rate, a fractional term, and the refusal.
#include "loans/comparison.h"

#include <cmath>
#include <cstdio>

#include "loan_fixture.h"

namespace {

using loantest::LoanTest;

constexpr const char* kRefusal =
    "Sorry,you can`t produce a table with a zero for any number entered";

// The payment plus one cent, worked out here in long double.
std::string cell(long double P, long double R, long double T) {
  // R is a yearly percentage, so dividing by 1200 gives the monthly rate as a fraction; 10 becomes
  // 0.008333. A rate of zero would make the divisor on the next line zero.
  long double i = R / 1200, n = T * 12;
  // The level-payment formula, then the cent: 100000 at 10 for 30 years gives 877.5716, and
  // 877.5816 prints as 877.58.
  long double m = P * i / (1 - std::pow(1 + i, -n)) + 0.01L;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%8.2Lf", m);
  return buf;
}

std::string width(const char* fmt, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

class Comparison : public LoanTest {};

TEST_F(Comparison, WholeGridForTheStandardLoan) {
  line("100000");
  line("30");
  line("10");
  key('M');
  // The script runs out while the table waits for its key, so the grid is still on the screen to
  // compare.
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);  // waiting for a key
  harness::Expected e = with_bars();
  e.put(3, 3, "Enter the PRINCIPAL AMOUNT (or return) 100000")
      .put(3, 4, "Enter the TERM IN YEARS(or return) 30")
      .put(3, 5, "Enter the INTEREST RATE(or return) 10")
      .put(3, 6, "Your monthly payment will be $ 877.58")
      .put(1, 9, "Interest      - - - - - - - - - - Principal - - - - - - - - - - ")
      .put(1, 25, "Press any key to continue");
  // The grid starts 8000 below the loan and two points below its rate, in steps of 4000 and 0.5.
  // The user's own figures therefore fall in the third column and the fifth row.
  const int principals[] = {92000, 96000, 100000, 104000, 108000, 112000};
  for (int c = 0; c < 6; ++c) e.put(9 + 10 * c, 11, width("%8.0f", principals[c]));
  for (int j = 0; j < 12; ++j) {
    double rate = 8.0 + 0.5 * j;
    e.put(1, 12 + j, width("%3.1f", rate));
    for (int c = 0; c < 6; ++c) e.put(9 + 10 * c, 12 + j, cell(principals[c], rate, 30));
  }
  expect_screen(e);
  // Screen columns count from 1 but the string from 0: the third cell is put at column 29, which
  // is offset 28. Rate 10 is j = 4, hence row 16.
  EXPECT_EQ(row(16).substr(28, 8), "  877.58");  // the user's own loan
  EXPECT_EQ(row(12).substr(8, 8), "  675.07");   // 92000 at 8.0
  EXPECT_EQ(row(23).substr(58, 8), " 1282.87");  // 112000 at 13.5
  EXPECT_EQ(attr(12, 11), 14) << "headings in yellow";
  EXPECT_EQ(attr(1, 12), 14) << "rate labels in yellow";
  EXPECT_EQ(attr(12, 12), 15) << "cells in white";

  // A key: rows 9 and 25 cleared, the grid stays until the mini-menu clears it.
  screen::reset();
  line("100000");
  line("30");
  line("10");
  // The space after M answers the wait that ended the first run.
  keys("M ");
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(row(9), "");
  EXPECT_EQ(row(25), "");
  EXPECT_EQ(row(14), "   Please choose one of the following:");
}

TEST_F(Comparison, StartPrincipalAndRateAreRaised) {
  // Queued before the call, so the table gets its key and returns 0 instead of ending the script.
  key(' ');
  // 5000 - 8000 is negative and is raised to 100; 2.5 - 2 = 0.5 is raised to 1.0. The steps are
  // unchanged, so the last row is 1.0 + 11 * 0.5 = 6.5.
  ASSERT_EQ(run([] { loans::COMPARE_TABLE({5000, 2.5, 30, 100}); }), 0);
  EXPECT_EQ(row(11), "             100      4100      8100     12100     16100     20100");
  EXPECT_EQ(row(12).substr(0, 3), "1.0");
  EXPECT_EQ(row(23).substr(0, 3), "6.5");
  EXPECT_EQ(row(12).substr(8, 8), cell(100, 1.0, 30));
}

TEST_F(Comparison, AFractionalTermIsUsedAsItCame) {
  line("100000");
  line("");
  line("10");
  line("877.58");  // the term comes out as 29.998
  key('M');
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(row(4), "  Your mortgage will be paid in 30.00 years.");
  // The term was solved from a payment of 877.58, so the unrounded term gives that payment back
  // and the added cent makes 877.59.
  EXPECT_EQ(row(16).substr(28, 8), "  877.59") << "not the 877.58 of a 30-year term";
}

TEST_F(Comparison, FiguresBelowATenthAreRefused) {
  // Each case puts just one figure below 0.1, in the order principal, rate, term, payment.
  const loans::LoanFigures cases[] = {{0.05, 10, 30, 877.58},
                                      {100000, 0, 30, 877.58},
                                      {100000, 10, 0.09, 877.58},
                                      {100000, 10, 30, 0.09}};
  for (const auto& c : cases) {
    screen::reset();
    pauses.clear();
    // No key is queued here, so the result 0 also shows that a refusal returns without the table's
    // wait.
    ASSERT_EQ(run([&] { loans::COMPARE_TABLE(c); }), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{kRefusal});
    EXPECT_EQ(row(9), "");
    EXPECT_EQ(row(11), "");
  }
  // The tenth itself is accepted.
  key(' ');
  ASSERT_EQ(run([] { loans::COMPARE_TABLE({0.1, 0.1, 0.1, 0.1}); }), 0);
  EXPECT_EQ(row(11).substr(0, 16), "             100");
}

}  // namespace
