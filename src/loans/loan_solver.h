// The loan solver: given three of the four loan figures, the routines compute
// the fourth. Each takes the figures whole, reads the three it needs and
// overwrites the fourth. Powers are exp(n * ln(x)). No routine rounds its
// result; the callers do. Pure arithmetic, with no screen: the loan screen's
// own search and messages (solver_screen.h) run the same steps.
#pragma once

#include "loans/loan_figures.h"

namespace loans {

inline constexpr char kPaymentTooLowText[] =
    "MONTHLY PAYMENT TOO LOW; The lender would have to pay the borrower.";
inline constexpr char kRateOutsideText[] =
    "Sorry, but the rate is outside the calculation range of the program";
inline constexpr char kTermTooLargeText[] = "Term to large to compute  --set to 1 year for error";

void MONTHLY_PAYMENT(LoanFigures& f);
void SOLVE_PRINCIPAL(LoanFigures& f);

enum class RateOutcome { kFound, kPaymentTooLow, kOutsideRange };
// The stepped search of 0.01 points from 0 up to 50 %, reduced to one
// decimal; the rate is 0 unless FOUND.
RateOutcome find_rate(LoanFigures& f);
// The term, with its fraction; false when the payment does not cover the
// first month's interest (the term is then 1 year).
bool find_term(LoanFigures& f);

// The state of the rate search between its 0.01 steps.
struct RateSearch {
  double rate = 0;     // percent, reached by repeated addition of 0.01
  double months = 0;   // T * 12
  double monthly = 0;  // rate / 1200
  double left = 1;     // months * ln(1 + monthly)
  double right = 0;    // ln(M / (M - P * monthly)) while that is defined
  bool in_range = true;
};
// False when all payments together would not repay the principal.
bool start_rate_search(const LoanFigures& f, RateSearch& s);
// Below the true rate the left value exceeds the right one; the search goes
// on until a step reaches the first 0.01 rate where it no longer does.
inline bool rate_search_goes_on(const RateSearch& s) { return s.left >= s.right && s.in_range; }
void rate_search_step(const LoanFigures& f, RateSearch& s);
// Steps back to the last rate below, reduces it to one decimal and stores it
// in the figures (0 when the search left the range).
RateOutcome finish_rate_search(const RateSearch& s, LoanFigures& f);

// Set by MONTHLY_PAYMENT, find_term (and so SOLVE_TERM) and SOLVE_PRINCIPAL (cleared on
// entry) when their formula's divisor is zero: a rate or term of zero, or one
// so small that (1 + i) or its n-th power is exactly 1 in the number type. The
// routine then divides by nothing and writes 0; the caller decides what to tell
// the user. The rate search reports its own failures and leaves this flag alone.
extern bool out_of_range;

}  // namespace loans
