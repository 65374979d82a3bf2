// The loan solver (see loan_solver.h): the payment, principal and term
// formulas and the stepped rate search.
#include "loans/loan_solver.h"

#include <cmath>

#include "base/numbers.h"
#include "platform/backend.h"

namespace loans {

bool out_of_range = false;

namespace {

platform::StateReset reset_solver("loan solver", [] { out_of_range = false; });

// (1 + i) raised to the n-th power, through the logarithm as everywhere.
double growth(double i, double n) { return std::exp(n * std::log(1 + i)); }

}  // namespace

void MONTHLY_PAYMENT(LoanFigures& f) {
  out_of_range = false;
  double i = f.rate / 1200;
  double n = f.term * 12;
  double g = growth(i, n);
  double t = 1 / g;
  t = 1 - t;
  if (t == 0 || !std::isfinite(t)) {
    out_of_range = true;
    f.payment = 0;
    return;
  }
  f.payment = (f.principal * i) / t;
}

void SOLVE_PRINCIPAL(LoanFigures& f) {
  out_of_range = false;
  double i = f.rate / 1200;
  double n = f.term * 12;
  double g = growth(i, n);
  if (i == 0) {
    out_of_range = true;
    f.principal = 0;
    return;
  }
  f.principal = (f.payment - f.payment / g) / i;
}

bool find_term(LoanFigures& f) {
  out_of_range = false;
  double i = f.rate / 1200;
  double d = f.payment - f.principal * i;  // what the first payment leaves after interest
  if (!(d > 0)) {
    f.term = 1;
    return false;
  }
  double per_month = std::log(1 + i);
  if (per_month == 0) {
    out_of_range = true;
    f.term = 0;
    return true;
  }
  double months = std::log(f.payment / d) / per_month;
  f.term = months / 12;
  return true;
}

bool start_rate_search(const LoanFigures& f, RateSearch& s) {
  s = RateSearch{};
  s.months = f.term * 12;
  return !(s.months * f.payment < f.principal);  // equality repays at rate 0
}

void rate_search_step(const LoanFigures& f, RateSearch& s) {
  s.left = s.months * std::log(1 + s.monthly);
  double d = f.payment - f.principal * s.monthly;
  if (d > 0)
    s.right = std::log(f.payment / d);
  else
    s.in_range = false;  // the payment no longer covers the interest
  s.rate = s.rate + 0.01;
  s.monthly = s.rate / 1200;
  if (s.rate > 50) s.in_range = false;
}

RateOutcome finish_rate_search(const RateSearch& s, LoanFigures& f) {
  // The last step reached the first rate above the true one.
  f.rate = num::round_to(s.rate - 0.01, 1);
  if (s.in_range) return RateOutcome::kFound;
  f.rate = 0;
  return RateOutcome::kOutsideRange;
}

RateOutcome find_rate(LoanFigures& f) {
  RateSearch s;
  if (!start_rate_search(f, s)) {
    f.rate = 0;
    return RateOutcome::kPaymentTooLow;
  }
  while (rate_search_goes_on(s)) rate_search_step(f, s);
  return finish_rate_search(s, f);
}

}  // namespace loans
