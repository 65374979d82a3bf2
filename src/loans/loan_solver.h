// The loan solver: given three of the four loan figures, the routines compute
// the fourth. Each takes the figures whole, reads the three it needs and
// overwrites the fourth. Powers are exp(n * ln(x)). No routine rounds its
// result; the callers do. Pure arithmetic, with no screen: the loan screen's
// own search and messages (solver_screen.h) run the same steps.
#pragma once

#include "loans/loan_figures.h"

namespace loans {

inline constexpr char PAYMENT_TOO_LOW_TEXT[] =
    "MONTHLY PAYMENT TOO LOW; The lender would have to pay the borrower.";
inline constexpr char RATE_OUTSIDE_TEXT[] =
    "Sorry, but the rate is outside the calculation range of the program";
inline constexpr char TERM_TOO_LARGE_TEXT[] = "Term to large to compute  --set to 1 year for error";

void MONTHLY_PAYMENT(LOAN_FIGURES& f);
void SOLVE_PRINCIPAL(LOAN_FIGURES& f);

enum class RATE_OUTCOME { FOUND, PAYMENT_TOO_LOW, OUTSIDE_RANGE };
// The stepped search of 0.01 points from 0 up to 50 %, reduced to one
// decimal; the rate is 0 unless FOUND.
RATE_OUTCOME FIND_RATE(LOAN_FIGURES& f);
// The term, with its fraction; false when the payment does not cover the
// first month's interest (the term is then 1 year).
bool FIND_TERM(LOAN_FIGURES& f);

// The state of the rate search between its 0.01 steps.
struct RATE_SEARCH {
  double rate = 0;     // percent, reached by repeated addition of 0.01
  double months = 0;   // T * 12
  double monthly = 0;  // rate / 1200
  double left = 1;     // months * ln(1 + monthly)
  double right = 0;    // ln(M / (M - P * monthly)) while that is defined
  bool in_range = true;
};
// False when all payments together would not repay the principal.
bool START_RATE_SEARCH(const LOAN_FIGURES& f, RATE_SEARCH& s);
// Below the true rate the left value exceeds the right one; the search goes
// on until a step reaches the first 0.01 rate where it no longer does.
inline bool RATE_SEARCH_GOES_ON(const RATE_SEARCH& s) { return s.left >= s.right && s.in_range; }
void RATE_SEARCH_STEP(const LOAN_FIGURES& f, RATE_SEARCH& s);
// Steps back to the last rate below, reduces it to one decimal and stores it
// in the figures (0 when the search left the range).
RATE_OUTCOME FINISH_RATE_SEARCH(const RATE_SEARCH& s, LOAN_FIGURES& f);

// Set by MONTHLY_PAYMENT, FIND_TERM (and so SOLVE_TERM) and SOLVE_PRINCIPAL (cleared on
// entry) when their formula's divisor is zero: a rate or term of zero, or one
// so small that (1 + i) or its n-th power is exactly 1 in the number type. The
// routine then divides by nothing and writes 0; the caller decides what to tell
// the user. The rate search reports its own failures and leaves this flag alone.
extern bool OUT_OF_RANGE;

}  // namespace loans
