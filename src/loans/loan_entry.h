// The loan entry screen and its mini-menu (main menu choice A), and the entry
// check for typed amounts that the qualification worksheet shares.
#pragma once

#include <string>

namespace loans {

// Runs the loan screen until the user leaves it (Esc at the principal prompt,
// or Q at the mini-menu). The caller has cleared the screen and drawn the bars.
void LOAN_ENTRY();

// The entry check for typed amounts: blanks removed, a leading 0 refused, only
// digits, points, commas and dollar signs allowed; `cleaned` keeps the digits
// and points ("$100,000.00" gives "100000.00"); an empty entry gives "0".
void CLEAN_NUMBER(std::string typed, bool& ok, std::string& cleaned);

// Which of the four loan figures a value is.
enum class LoanFigure { NONE, PAYMENT, RATE, TERM, PRINCIPAL };

// Writes the result sentence of the solved figure at (x, y), the value with two
// decimals and no blanks, in yellow (low video on a monochrome screen).
void SHOW_RESULT(int x, int y, double value, LoanFigure which);

}  // namespace loans
