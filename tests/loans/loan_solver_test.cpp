// The loan solver: the four formulas, the stepped rate search with its
// patience line, progress value and Esc check, and every failure message.
#include "loans/loan_solver.h"

#include <cmath>

#include "base/numbers.h"
#include "loan_fixture.h"
#include "loans/solver_screen.h"

namespace {

using loantest::LoanTest;

// Compared with the whole of row 23, so the text must match to the character and start in column
// 1.
constexpr const char* kPatience =
    "Please be patient, this calculation may take one minute. (Esc key to cancel)";
constexpr const char* kTooLow =
    "MONTHLY PAYMENT TOO LOW; The lender would have to pay the borrower.";
constexpr const char* kOutside =
    "Sorry, but the rate is outside the calculation range of the program";
constexpr const char* kTermTooLarge = "Term to large to compute  --set to 1 year for error";

class Solver : public LoanTest {};

TEST_F(Solver, PaymentPrincipalAndTermFormulas) {
  // The order of the figures is principal, rate, term, payment; the one to be solved starts at 0.
  loans::LoanFigures f{100000, 10, 30, 0};
  loans::MONTHLY_PAYMENT(f);
  // The formula's result is kept unrounded. Solving back from the rounded-up 877.58 therefore
  // gives 96 cents too much principal and a term just short of 30 years.
  EXPECT_EQ(num::format_real(f.payment, 0, 4), "877.5716");
  EXPECT_FALSE(loans::out_of_range);

  f = {0, 10, 30, 877.58};
  loans::SOLVE_PRINCIPAL(f);
  EXPECT_EQ(num::format_real(f.principal, 0, 2), "100000.96");

  f = {100000, 10, 0, 877.58};
  ASSERT_EQ(run([&] { loans::SOLVE_TERM(f); }), 0);
  EXPECT_EQ(num::format_real(f.term, 0, 3), "29.998");
  EXPECT_NE(num::format_real(f.term, 0, 6), "29.998000");  // the fraction is kept, not cut
  EXPECT_TRUE(messages().empty());
}

TEST_F(Solver, TermTooLargeWhenThePaymentDoesNotCoverTheInterest) {
  // One month's interest is 100000 x 10 / 1200 = 833.333..., so a payment of 833.33 never reduces
  // the principal and no term exists. The solver then sets 1.
  loans::LoanFigures f{100000, 10, 0, 833.33};
  ASSERT_EQ(run([&] { loans::SOLVE_TERM(f); }), 0);
  EXPECT_EQ(f.term, 1);
  EXPECT_EQ(messages(), std::vector<std::string>{kTermTooLarge});
  EXPECT_EQ(kb.tones.size(), 2u);  // the message line's two tones
}

// A divisor of zero is never divided by: the result is 0 and the flag is set.
TEST_F(Solver, ZeroDivisorsAreFlaggedNotDividedBy) {
  struct Case {
    const char* what;
    loans::LoanFigures f;
    int routine;  // 0 payment, 1 principal, 2 term
  };
  // Testing the rate for zero isn't enough: 1e-17 is above zero, yet added to 1 as a monthly rate
  // it is lost in a double, and the divisor still becomes zero.
  const Case cases[] = {
      {"payment at rate 0", {100000, 0, 30, 0}, 0},
      {"payment at term 0", {100000, 10, 0, 0}, 0},
      {"payment at a rate too small to grow", {100000, 1e-17, 30, 0}, 0},
      {"principal at rate 0", {0, 0, 30, 877.58}, 1},
      {"term at rate 0", {100000, 0, 0, 877.58}, 2},
      {"term at a rate too small to grow", {100000, 1e-17, 0, 877.58}, 2},
  };
  for (const auto& c : cases) {
    loans::LoanFigures f = c.f;
    ASSERT_EQ(run([&] {
                if (c.routine == 0) loans::MONTHLY_PAYMENT(f);
                if (c.routine == 1) loans::SOLVE_PRINCIPAL(f);
                if (c.routine == 2) loans::SOLVE_TERM(f);
              }),
              0);
    double result = c.routine == 0 ? f.payment : c.routine == 1 ? f.principal : f.term;
    EXPECT_TRUE(loans::out_of_range) << c.what;
    EXPECT_EQ(result, 0) << c.what;
  }
  // The flag is shared by the solvers and still set from the last case, so this shows that a call
  // resets it.
  loans::LoanFigures f{100000, 10, 30, 0};
  loans::MONTHLY_PAYMENT(f);
  EXPECT_FALSE(loans::out_of_range) << "a sound call clears the flag";
}

struct RateCase {
  double P, T, M;
  const char* rate;     // one decimal
  const char* message;  // or null
  bool row23_kept;      // the patience line is still there
};

TEST_F(Solver, RateSearch) {
  const RateCase cases[] = {
      {100000, 30, 877.58, "10.0", nullptr, false},
      {100000, 30, 1000, "11.6", nullptr, false},
      {80000, 25, 700, "9.5", nullptr, false},
      // The search stops at 7.05, and only the step back to 7.04 gives 7.0.
      {100000, 30, 667.50, "7.0", nullptr, false},
      {96000, 10, 800, "0.0", nullptr, false},  // 120 x 800 repays exactly
      {100000, 10, 800, "0.0", kTooLow, true},
      {100000, 30, 5000, "0.0", kOutside, false},  // a true rate near 60 %
  };
  for (const auto& c : cases) {
    pauses.clear();
    screen::reset();
    // The 99 is a wrong rate on purpose: a result of 0.0 must have been stored by the search, not
    // left over. The term and payment go in after it.
    loans::LoanFigures f{c.P, 99, c.T, c.M};
    ASSERT_EQ(run([&] { loans::SOLVE_RATE(f); }), 0);
    EXPECT_EQ(num::format_real(f.rate, 0, 1), c.rate) << c.M;
    if (c.message)
      EXPECT_EQ(messages(), std::vector<std::string>{c.message}) << c.M;
    else
      EXPECT_TRUE(messages().empty()) << c.M;
    EXPECT_EQ(row(23), c.row23_kept ? kPatience : "") << c.M;
    EXPECT_EQ(row(24), "") << c.M;
  }
}

TEST_F(Solver, ProgressOnTheFiftiethStepAndEveryFortyNine) {
  std::vector<std::string> shown;
  // Row 24 is sampled whenever the keyboard is polled, and only a changed text is stored, since
  // each value stays up over many polls. The hook refers to the local list, so it must not outlive
  // this test; TearDown() removes it.
  kb.on_poll = [&] {
    std::string r = row(24);
    if (!r.empty() && (shown.empty() || shown.back() != r)) shown.push_back(r);
  };
  loans::LoanFigures f{100000, 0, 30, 877.58};
  ASSERT_EQ(run([&] { loans::SOLVE_RATE(f); }), 0);
  // Steps 50, 99, 148, 197, ... show 0.50, 0.99, 1.48, 1.97 with one decimal.
  ASSERT_GE(shown.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 5),
            (std::vector<std::string>{"0.5", "1.0", "1.5", "2.0", "2.5"}));
  // Step n tries n hundredths of a percent. Displays fall on 50 + 49k, so k = 19 gives step 981,
  // or 9.81; the next, 1030, lies beyond the end of the search.
  EXPECT_EQ(shown.back(), "9.8");  // step 981 is the last display before 10.01
  EXPECT_EQ(f.rate, 10.0);
}

TEST_F(Solver, EscCancelsTheSearchOtherKeysDoNot) {
  // The rate starts at 5, so the 0 expected below proves that cancelling overwrites it.
  loans::LoanFigures f{100000, 5, 30, 877.58};
  during(27, 300);
  ahead("xyz");
  ASSERT_EQ(run([&] { loans::SOLVE_RATE(f); }), 0);
  EXPECT_EQ(f.rate, 0);
  EXPECT_TRUE(messages().empty());
  // Cancelling clears the progress value on row 24 but leaves the patience line.
  EXPECT_EQ(row(23), kPatience);
  EXPECT_EQ(row(24), "");
  EXPECT_TRUE(kb.script_done()) << "keys waiting behind the Esc are discarded";
  EXPECT_TRUE(kb.tones.empty());

  screen::reset();
  // The cancelled run left 0 here; a fresh wrong value shows that the second search runs to its
  // end despite the two keys.
  f.rate = 5;
  during('x', 300);
  during('q', 100);
  ASSERT_EQ(run([&] { loans::SOLVE_RATE(f); }), 0);
  EXPECT_EQ(num::format_real(f.rate, 0, 1), "10.0");
  EXPECT_TRUE(kb.script_done()) << "the keys were read and discarded";
}

}  // namespace
