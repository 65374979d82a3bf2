// The mortgage comparison table (mini-menu choice M): payments for six
// principals and twelve rates around the user's loan, at the user's term. The
// grid is worked out by comparison_grid alone; the screen and keystead-loan
// show it.
#pragma once

#include <string>

#include "loans/loan_figures.h"

namespace loans {

constexpr int kComparisonColumns = 6;    // principals, 4000 apart
constexpr int kComparisonRateRows = 12;  // rates, 0.5 points apart

inline constexpr char kComparisonHeading[] =
    "Interest      - - - - - - - - - - Principal - - - - - - - - - - ";
inline constexpr char kComparisonMinimumText[] =
    "Sorry,you can`t produce a table with a zero for any number entered";

struct COMPARISON {
  double principals[kComparisonColumns] = {};
  double rates[kComparisonRateRows] = {};
  double payments[kComparisonRateRows][kComparisonColumns] = {};  // by rate, then principal
};

// The grid for the figures: from two steps below the user's principal (at
// least 100) and two points below the user's rate (at least 1.0), each cell
// the payment plus one cent, as the loan screen shows a payment. False when a
// figure is below 0.1 (kComparisonMinimumText).
bool comparison_grid(const LoanFigures& f, COMPARISON& grid);

// The grid's texts as the screen shows them: the principals (no decimals,
// width 8) and the payments (two decimals, width 8) at column grid_x(c) of
// their row, the rates (one decimal, width 3) at column 1.
constexpr int grid_x(int c) { return 9 + 10 * c; }
std::string grid_principal_text(double principal);
std::string grid_rate_text(double rate);
std::string grid_payment_text(double payment);

// Draws the grid on rows 9 to 23, waits for a key and returns. The caller has
// cleared rows 11 to 23 and set the whole-screen window.
void COMPARE_TABLE(const LoanFigures& f);

}  // namespace loans
