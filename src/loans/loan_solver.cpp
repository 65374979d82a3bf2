// The loan solver (see loan_solver.h): the payment, principal and term
// formulas and the stepped rate search, with the loan screen's patience line,
// progress value and Esc check around its steps.
#include "loans/loan_solver.h"

#include <cmath>

#include "base/numbers.h"
#include "platform/backend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/console.h"

namespace loans {

bool OUT_OF_RANGE = false;

namespace {

platform::StateReset reset_solver("loan solver", [] { OUT_OF_RANGE = false; });

// (1 + i) raised to the n-th power, through the logarithm as everywhere.
double growth(double i, double n) { return std::exp(n * std::log(1 + i)); }

void clear_row(int y) {
  screen::goto_xy(1, y);
  screen::clr_eol();
}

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

void SOLVE_TERM(LOAN_FIGURES& f) {
  if (!FIND_TERM(f)) base::MESSAGE_LINE(TERM_TOO_LARGE_TEXT);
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

void SOLVE_RATE(LOAN_FIGURES& f) {
  f.RATE = 0;
  screen::goto_xy(1, 23);
  screen::write("Please be patient, this calculation may take one minute. (Esc key to cancel)");
  RATE_SEARCH s;
  if (!START_RATE_SEARCH(f, s)) {
    base::MESSAGE_LINE(PAYMENT_TOO_LOW_TEXT);
    return;
  }
  // The progress value shows on the 50th step and then every 49 steps.
  int c = 0;
  while (RATE_SEARCH_GOES_ON(s)) {
    RATE_SEARCH_STEP(f, s);
    c = c + 1;
    if (c >= 50) {
      clear_row(24);
      screen::write(num::format_real(s.rate, 3, 1));
      c = 1;
    }
    if (keyboard::key_pressed()) {
      // Esc stops the search, and so does an extended key, which begins with Esc.
      int k = base::read_answer_key();
      if (k == keyboard::ESC) {
        keyboard::flush();
        f.RATE = 0;
        clear_row(24);
        return;
      }
    }
  }
  RATE_OUTCOME outcome = FINISH_RATE_SEARCH(s, f);
  clear_row(23);
  clear_row(24);
  if (outcome == RATE_OUTCOME::OUTSIDE_RANGE) base::MESSAGE_LINE(RATE_OUTSIDE_TEXT);
}

}  // namespace loans
