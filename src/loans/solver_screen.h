// The loan screen's own solving of the rate and the term: the stepped rate
// search (loan_solver.h) with the patience line, the progress value and the
// Esc check around its steps, and the messages of both.
#pragma once

#include "loans/loan_figures.h"

namespace loans {

// The stepped search of 0.01 points from 0 up to 50 %, reduced to one decimal.
// Owns rows 23 and 24 while it runs; Esc cancels it (rate 0, no message).
void SOLVE_RATE(LoanFigures& f);
// When the payment does not cover the first month's interest the term is set
// to 1 year and the message line says so.
void SOLVE_TERM(LoanFigures& f);

}  // namespace loans
