// The mortgage comparison table (mini-menu choice M): payments for six
// principals and twelve rates around the user's loan, at the user's term.
#pragma once

namespace loans {

// Draws the grid on rows 9 to 23, waits for a key and returns. The caller has
// cleared rows 11 to 23 and set the whole-screen window.
void COMPARE_TABLE(double P, double R, double T, double M);

}  // namespace loans
