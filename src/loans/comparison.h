// The mortgage comparison table (mini-menu choice M): payments for six
// principals and twelve rates around the user's loan, at the user's term. The
// grid is worked out by COMPARISON_GRID alone; the screen and keystead-loan
// show it.
#pragma once

#include <string>

#include "loans/loan_figures.h"

namespace loans {

constexpr int COMPARISON_COLUMNS = 6;     // principals, 4000 apart
constexpr int COMPARISON_RATE_ROWS = 12;  // rates, 0.5 points apart

inline constexpr char COMPARISON_HEADING[] =
    "Interest      - - - - - - - - - - Principal - - - - - - - - - - ";
inline constexpr char COMPARISON_MINIMUM_TEXT[] =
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

// The grid's texts as the screen shows them: the principals (no decimals,
// width 8) and the payments (two decimals, width 8) at column GRID_X(c) of
// their row, the rates (one decimal, width 3) at column 1.
constexpr int GRID_X(int c) { return 9 + 10 * c; }
std::string GRID_PRINCIPAL_TEXT(double principal);
std::string GRID_RATE_TEXT(double rate);
std::string GRID_PAYMENT_TEXT(double payment);

// Draws the grid on rows 9 to 23, waits for a key and returns. The caller has
// cleared rows 11 to 23 and set the whole-screen window.
void COMPARE_TABLE(const LOAN_FIGURES& f);

}  // namespace loans
