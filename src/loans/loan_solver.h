// The loan solver: given three of principal P (dollars), rate R (percent a
// year), term T (years, may be fractional) and payment M (dollars a month), the
// routines compute the fourth. They take all four by reference in the order
// P, R, T, M, read three and overwrite the fourth. Powers are exp(n * ln(x)).
// No routine rounds its result; the callers do.
#pragma once

namespace loans {

void MONTHLY_PAYMENT(double& P, double& R, double& T, double& M);
// The stepped search of 0.01 points from 0 up to 50 %, reduced to one decimal.
// Owns rows 23 and 24 while it runs; Esc cancels it (R = 0, no message).
void SOLVE_RATE(double& P, double& R, double& T, double& M);
void SOLVE_TERM(double& P, double& R, double& T, double& M);
void SOLVE_PRINCIPAL(double& P, double& R, double& T, double& M);

// Set by MONTHLY_PAYMENT, SOLVE_TERM and SOLVE_PRINCIPAL (cleared on entry)
// when their formula's divisor is zero: a rate or term of zero, or one so small
// that (1 + i) or its n-th power is exactly 1 in the number type. The routine
// then divides by nothing and writes 0; the caller decides what to tell the
// user. SOLVE_RATE reports its own failures and leaves this flag alone.
extern bool OUT_OF_RANGE;

}  // namespace loans
