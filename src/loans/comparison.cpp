// The mortgage comparison table (see comparison.h). Columns step the principal
// by 4000 from two steps below the user's (at least 100), rows step the rate by
// 0.5 from two points below it (at least 1.0). Each cell is the payment plus
// one cent, as the loan screen shows a payment.
#include "loans/comparison.h"

#include "base/configuration.h"
#include "base/console.h"
#include "base/numbers.h"
#include "loans/loan_solver.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace loans {
namespace {

constexpr double PRINCIPAL_STEP = 4000;
constexpr int COLUMNS = 6;
constexpr double RATE_STEP = 0.5;
constexpr int RATE_ROWS = 12;

void highlight() {
  if (base::COLOR_SCREEN)
    screen::text_color(14);
  else
    screen::low_video();
}

}  // namespace

void COMPARE_TABLE(double P, double R, double T, double M) {
  if (P < 0.1 || R < 0.1 || T < 0.1 || M < 0.1) {
    base::MESSAGE_LINE("Sorry,you can`t produce a table with a zero for any number entered");
    return;
  }
  screen::goto_xy(1, 9);
  screen::write("Interest      - - - - - - - - - - Principal - - - - - - - - - - ");
  screen::window(1, 11, 80, 23);
  double P0 = P - 2 * PRINCIPAL_STEP;
  if (P0 < 100) P0 = 100;
  double R0 = R - 2;
  if (R0 < 1) R0 = 1;

  highlight();
  for (int c = 0; c < COLUMNS; ++c) {
    screen::goto_xy(9 + 10 * c, 1);
    screen::write(num::format_real(P0 + PRINCIPAL_STEP * c, 8, 0));
  }
  screen::text_color(15);
  highlight();
  for (int j = 0; j < RATE_ROWS; ++j) {
    screen::goto_xy(1, 2 + j);
    screen::write(num::format_real(R0 + RATE_STEP * j, 3, 1));
  }
  screen::text_color(15);
  for (int j = 0; j < RATE_ROWS; ++j) {
    for (int c = 0; c < COLUMNS; ++c) {
      double principal = P0 + PRINCIPAL_STEP * c;
      double rate = R0 + RATE_STEP * j;
      double term = T;
      double payment = 0;
      MONTHLY_PAYMENT(principal, rate, term, payment);
      screen::goto_xy(9 + 10 * c, 2 + j);
      screen::write(num::format_real(payment + 0.01, 8, 2));
    }
  }
  screen::window(1, 1, 80, 25);
  screen::goto_xy(1, 25);
  screen::write("Press any key to continue");
  base::read_answer_key();
  screen::goto_xy(1, 25);
  screen::clr_eol();
  screen::goto_xy(1, 9);
  screen::clr_eol();
}

}  // namespace loans
