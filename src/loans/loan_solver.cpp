// The loan solver (see loan_solver.h): the payment, principal and term
// formulas and the stepped rate search with its patience line, progress value
// and Esc check.
#include "loans/loan_solver.h"

#include <cmath>

#include "base/console.h"
#include "base/numbers.h"
#include "platform/backend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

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

void MONTHLY_PAYMENT(double& P, double& R, double& T, double& M) {
  OUT_OF_RANGE = false;
  double i = R / 1200;
  double n = T * 12;
  double g = growth(i, n);
  double t = 1 / g;
  t = 1 - t;
  if (t == 0 || !std::isfinite(t)) {
    OUT_OF_RANGE = true;
    M = 0;
    return;
  }
  M = (P * i) / t;
}

void SOLVE_PRINCIPAL(double& P, double& R, double& T, double& M) {
  OUT_OF_RANGE = false;
  double i = R / 1200;
  double n = T * 12;
  double g = growth(i, n);
  if (i == 0) {
    OUT_OF_RANGE = true;
    P = 0;
    return;
  }
  P = (M - M / g) / i;
}

void SOLVE_TERM(double& P, double& R, double& T, double& M) {
  OUT_OF_RANGE = false;
  double i = R / 1200;
  double d = M - P * i;
  if (d > 0) {
    double per_month = std::log(1 + i);
    if (per_month == 0) {
      OUT_OF_RANGE = true;
      T = 0;
      return;
    }
    double months = std::log(M / d) / per_month;
    T = months / 12;
  } else {
    base::MESSAGE_LINE("Term to large to compute  --set to 1 year for error");
    T = 1;
  }
}

void SOLVE_RATE(double& P, double& R, double& T, double& M) {
  R = 0;
  int c = 0;
  double n = T * 12;
  double i = 0;
  double A = 1;
  double B = 0;
  bool in_range = true;
  screen::goto_xy(1, 23);
  screen::write("Please be patient, this calculation may take one minute. (Esc key to cancel)");
  if (n * M < P) {
    base::MESSAGE_LINE("MONTHLY PAYMENT TOO LOW; The lender would have to pay the borrower.");
    R = 0;
    return;
  }
  // Below the true rate n*ln(1+i) exceeds ln(M/(M-P*i)); the search stops at
  // the first 0.01 step where it no longer does.
  while (A >= B && in_range) {
    A = n * std::log(1 + i);
    double d = M - P * i;
    if (d > 0)
      B = std::log(M / d);
    else
      in_range = false;
    R = R + 0.01;
    c = c + 1;
    if (c >= 50) {
      clear_row(24);
      screen::write(num::format_real(R, 3, 1));
      c = 1;
    }
    if (keyboard::key_pressed()) {
      // Esc stops the search, and so does an extended key, which begins with Esc.
      int k = base::read_answer_key();
      if (k == keyboard::ESC) {
        keyboard::flush();
        R = 0;
        clear_row(24);
        return;
      }
    }
    i = R / 1200;
    if (R > 50) in_range = false;
  }
  R = R - 0.01;
  R = num::round_to(R, 1);
  clear_row(23);
  clear_row(24);
  if (!in_range) {
    R = 0;
    base::MESSAGE_LINE("Sorry, but the rate is outside the calculation range of the program");
  }
}

}  // namespace loans
