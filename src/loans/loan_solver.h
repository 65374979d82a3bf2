// The loan solver: given three of principal P (dollars), rate R (percent a
// year), term T (years, may be fractional) and payment M (dollars a month), the
// routines compute the fourth. They take all four by reference in the order
// P, R, T, M, read three and overwrite the fourth. Powers are exp(n * ln(x)).
#pragma once

namespace loans {

void MONTHLY_PAYMENT(double& P, double& R, double& T, double& M);
void SOLVE_RATE(double& P, double& R, double& T, double& M);
void SOLVE_TERM(double& P, double& R, double& T, double& M);
void SOLVE_PRINCIPAL(double& P, double& R, double& T, double& M);

}  // namespace loans
