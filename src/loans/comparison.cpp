// The mortgage comparison table (see comparison.h).
#include "loans/comparison.h"

#include "base/configuration.h"
#include "base/numbers.h"
#include "loans/loan_solver.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/console.h"
#include "ui/drawing.h"

namespace loans {
namespace {

// Builds a grid of monthly payments around the user's loan and draws it in a window on the screen.
// comparison_grid does the arithmetic without touching the screen, and COMPARE_TABLE formats its
// result, waits for a key and gives back the whole-screen window. The grid is filled only when the
// figures pass the minimum check.
constexpr double kPrincipalStep = 4000;
constexpr double kRateStep = 0.5;

}  // namespace

bool comparison_grid(const LoanFigures& f, COMPARISON& grid) {
  if (f.principal < 0.1 || f.rate < 0.1 || f.term < 0.1 || f.payment < 0.1) return false;
  // A principal of 100000 gives columns from 92000 to 112000, with the user's own in the third;
  // 5000 would start at -3000, so it starts at 100 and continues with 4100.
  double p0 = f.principal - 2 * kPrincipalStep;
  if (p0 < 100) p0 = 100;
  double r0 = f.rate - 2;
  // The floor keeps the rate above zero, where the payment formula has no result. A rate of 2.5
  // thus gives rows from 1.0 to 6.5.
  if (r0 < 1) r0 = 1;
  for (int c = 0; c < kComparisonColumns; ++c) grid.principals[c] = p0 + kPrincipalStep * c;
  for (int j = 0; j < kComparisonRateRows; ++j) {
    grid.rates[j] = r0 + kRateStep * j;
    for (int c = 0; c < kComparisonColumns; ++c) {
      LoanFigures cell{grid.principals[c], grid.rates[j], f.term, 0};
      MONTHLY_PAYMENT(cell);
      grid.payments[j][c] = cell.payment + 0.01;
    }
  }
  return true;
}

std::string grid_principal_text(double principal) { return num::format_real(principal, 8, 0); }
std::string grid_rate_text(double rate) { return num::format_real(rate, 3, 1); }
std::string grid_payment_text(double payment) { return num::format_real(payment, 8, 2); }

void COMPARE_TABLE(const LoanFigures& f) {
  COMPARISON grid;
  if (!comparison_grid(f, grid)) {
    base::MESSAGE_LINE(kComparisonMinimumText);
    return;
  }
  screen::goto_xy(1, 9);
  screen::write(kComparisonHeading);
  screen::window(1, 11, 80, 23);
  base::color_or_low_video(14);
  for (int c = 0; c < kComparisonColumns; ++c) {
    screen::goto_xy(grid_x(c), 1);
    screen::write(grid_principal_text(grid.principals[c]));
  }
  screen::text_color(15);
  base::color_or_low_video(14);
  for (int j = 0; j < kComparisonRateRows; ++j) {
    screen::goto_xy(1, 2 + j);
    screen::write(grid_rate_text(grid.rates[j]));
  }
  screen::text_color(15);
  for (int j = 0; j < kComparisonRateRows; ++j) {
    for (int c = 0; c < kComparisonColumns; ++c) {
      screen::goto_xy(grid_x(c), 2 + j);
      screen::write(grid_payment_text(grid.payments[j][c]));
    }
  }
  screen::window(1, 1, 80, 25);
  screen::goto_xy(1, 25);
  screen::write("Press any key to continue");
  base::read_answer_key();
  screen::goto_xy(1, 25);
  screen::clr_eol();
  // Only the heading and the key prompt are cleared here; the grid stays until the mini-menu
  // clears its window.
  screen::goto_xy(1, 9);
  screen::clr_eol();
}

}  // namespace loans
