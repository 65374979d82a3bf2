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

constexpr double PRINCIPAL_STEP = 4000;
constexpr double RATE_STEP = 0.5;

}  // namespace

bool COMPARISON_GRID(const LOAN_FIGURES& f, COMPARISON& grid) {
  if (f.PRINCIPAL < 0.1 || f.RATE < 0.1 || f.TERM < 0.1 || f.PAYMENT < 0.1) return false;
  double P0 = f.PRINCIPAL - 2 * PRINCIPAL_STEP;
  if (P0 < 100) P0 = 100;
  double R0 = f.RATE - 2;
  if (R0 < 1) R0 = 1;
  for (int c = 0; c < COMPARISON_COLUMNS; ++c) grid.principals[c] = P0 + PRINCIPAL_STEP * c;
  for (int j = 0; j < COMPARISON_RATE_ROWS; ++j) {
    grid.rates[j] = R0 + RATE_STEP * j;
    for (int c = 0; c < COMPARISON_COLUMNS; ++c) {
      LOAN_FIGURES cell{grid.principals[c], grid.rates[j], f.TERM, 0};
      MONTHLY_PAYMENT(cell);
      grid.payments[j][c] = cell.PAYMENT + 0.01;
    }
  }
  return true;
}

std::string GRID_PRINCIPAL_TEXT(double principal) { return num::format_real(principal, 8, 0); }
std::string GRID_RATE_TEXT(double rate) { return num::format_real(rate, 3, 1); }
std::string GRID_PAYMENT_TEXT(double payment) { return num::format_real(payment, 8, 2); }

void COMPARE_TABLE(const LOAN_FIGURES& f) {
  COMPARISON grid;
  if (!COMPARISON_GRID(f, grid)) {
    base::MESSAGE_LINE(COMPARISON_MINIMUM_TEXT);
    return;
  }
  screen::goto_xy(1, 9);
  screen::write(COMPARISON_HEADING);
  screen::window(1, 11, 80, 23);
  base::color_or_low_video(14);
  for (int c = 0; c < COMPARISON_COLUMNS; ++c) {
    screen::goto_xy(GRID_X(c), 1);
    screen::write(GRID_PRINCIPAL_TEXT(grid.principals[c]));
  }
  screen::text_color(15);
  base::color_or_low_video(14);
  for (int j = 0; j < COMPARISON_RATE_ROWS; ++j) {
    screen::goto_xy(1, 2 + j);
    screen::write(GRID_RATE_TEXT(grid.rates[j]));
  }
  screen::text_color(15);
  for (int j = 0; j < COMPARISON_RATE_ROWS; ++j) {
    for (int c = 0; c < COMPARISON_COLUMNS; ++c) {
      screen::goto_xy(GRID_X(c), 2 + j);
      screen::write(GRID_PAYMENT_TEXT(grid.payments[j][c]));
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
