// The loan entry screen and its mini-menu (main menu choice A).
#pragma once

#include "loans/loan_calculation.h"

namespace loans {

// Runs the loan screen until the user leaves it (Esc at the principal prompt,
// or Q at the mini-menu). The caller has cleared the screen and drawn the bars.
void LOAN_ENTRY();

// Writes the result sentence of the solved figure at (x, y) in yellow (low
// video on a monochrome screen).
void SHOW_RESULT(int x, int y, double value, LoanFigure which);

}  // namespace loans
