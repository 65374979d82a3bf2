// The loan solver (see loan_solver.h): the payment, principal and term
// formulas and the stepped rate search.
#include "loans/loan_solver.h"

#include <cmath>

#include "base/numbers.h"
#include "platform/backend.h"

namespace loans {

bool OUT_OF_RANGE = false;

namespace {

platform::StateReset reset_solver("loan solver", [] { OUT_OF_RANGE = false; });

// (1 + i) raised to the n-th power, through the logarithm as everywhere.
double growth(double i, double n) { return std::exp(n * std::log(1 + i)); }

}  // namespace

void MONTHLY_PAYMENT(LOAN_FIGURES& f) {
  OUT_OF_RANGE = false;
  double i = f.RATE / 1200;
  double n = f.TERM * 12;
  double g = growth(i, n);
  double t = 1 / g;
  t = 1 - t;
  if (t == 0 || !std::isfinite(t)) {
    OUT_OF_RANGE = true;
    f.PAYMENT = 0;
    return;
  }
  f.PAYMENT = (f.PRINCIPAL * i) / t;
}

void SOLVE_PRINCIPAL(LOAN_FIGURES& f) {
  OUT_OF_RANGE = false;
  double i = f.RATE / 1200;
  double n = f.TERM * 12;
  double g = growth(i, n);
  if (i == 0) {
    OUT_OF_RANGE = true;
    f.PRINCIPAL = 0;
    return;
  }
  f.PRINCIPAL = (f.PAYMENT - f.PAYMENT / g) / i;
}

bool FIND_TERM(LOAN_FIGURES& f) {
  OUT_OF_RANGE = false;
  double i = f.RATE / 1200;
  double d = f.PAYMENT - f.PRINCIPAL * i;  // what the first payment leaves after interest
  if (!(d > 0)) {
    f.TERM = 1;
    return false;
  }
  double per_month = std::log(1 + i);
  if (per_month == 0) {
    OUT_OF_RANGE = true;
    f.TERM = 0;
    return true;
  }
  double months = std::log(f.PAYMENT / d) / per_month;
  f.TERM = months / 12;
  return true;
}

bool START_RATE_SEARCH(const LOAN_FIGURES& f, RATE_SEARCH& s) {
  s = RATE_SEARCH{};
  s.months = f.TERM * 12;
  return !(s.months * f.PAYMENT < f.PRINCIPAL);  // equality repays at rate 0
}

void RATE_SEARCH_STEP(const LOAN_FIGURES& f, RATE_SEARCH& s) {
  s.left = s.months * std::log(1 + s.monthly);
  double d = f.PAYMENT - f.PRINCIPAL * s.monthly;
  if (d > 0)
    s.right = std::log(f.PAYMENT / d);
  else
    s.in_range = false;  // the payment no longer covers the interest
  s.rate = s.rate + 0.01;
  s.monthly = s.rate / 1200;
  if (s.rate > 50) s.in_range = false;
}

RATE_OUTCOME FINISH_RATE_SEARCH(const RATE_SEARCH& s, LOAN_FIGURES& f) {
  // The last step reached the first rate above the true one.
  f.RATE = num::round_to(s.rate - 0.01, 1);
  if (s.in_range) return RATE_OUTCOME::FOUND;
  f.RATE = 0;
  return RATE_OUTCOME::OUTSIDE_RANGE;
}

RATE_OUTCOME FIND_RATE(LOAN_FIGURES& f) {
  RATE_SEARCH s;
  if (!START_RATE_SEARCH(f, s)) {
    f.RATE = 0;
    return RATE_OUTCOME::PAYMENT_TOO_LOW;
  }
  while (RATE_SEARCH_GOES_ON(s)) RATE_SEARCH_STEP(f, s);
  return FINISH_RATE_SEARCH(s, f);
}

}  // namespace loans
