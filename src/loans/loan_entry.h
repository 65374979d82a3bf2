// The loan entry screen and its mini-menu (main menu choice A).
#pragma once

#include <string>

namespace loans {

// Runs the loan screen until the user leaves it.
void LOAN_ENTRY();

}  // namespace loans

namespace loans {

// The entry check for typed amounts: blanks removed, a leading 0 refused, only
// digits, points, commas and dollar signs allowed; `cleaned` keeps the digits
// and points ("$100,000.00" gives "100000.00"); an empty entry gives "0".
void CLEAN_NUMBER(std::string typed, bool& ok, std::string& cleaned);

}  // namespace loans
