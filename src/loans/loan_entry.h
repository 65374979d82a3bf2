// The loan entry screen and its mini-menu (main menu choice A).
#pragma once

#include <string>

namespace loans {

// Runs the loan screen until the user leaves it.
void LOAN_ENTRY();

}  // namespace loans
