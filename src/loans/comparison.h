// The mortgage comparison table (mini-menu choice M): payments for six
// principals and twelve rates around the user's loan, at the user's term. The
// grid is worked out by COMPARISON_GRID alone; the screen and keystead-loan
// show it.
#pragma once

#include "loans/loan_figures.h"

namespace loans {

constexpr int COMPARISON_COLUMNS = 6;     // principals, 4000 apart
constexpr int COMPARISON_RATE_ROWS = 12;  // rates, 0.5 points apart

constexpr const char* COMPARISON_MINIMUM_TEXT =
    "Sorry,you can`t produce a table with a zero for any number entered";

struct COMPARISON {
  double principals[COMPARISON_COLUMNS] = {};
  double rates[COMPARISON_RATE_ROWS] = {};
  double payments[COMPARISON_RATE_ROWS][COMPARISON_COLUMNS] = {};  // by rate, then principal
};

// The grid for the figures: from two steps below the user's principal (at
// least 100) and two points below the user's rate (at least 1.0), each cell
// the payment plus one cent, as the loan screen shows a payment. False when a
// figure is below 0.1 (COMPARISON_MINIMUM_TEXT).
bool COMPARISON_GRID(const LOAN_FIGURES& f, COMPARISON& grid);

// Draws the grid on rows 9 to 23, waits for a key and returns. The caller has
// cleared rows 11 to 23 and set the whole-screen window.
void COMPARE_TABLE(const LOAN_FIGURES& f);

}  // namespace loans
