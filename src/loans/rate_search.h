// The rate at which a loan's payments are worth a given amount, found by a
// search that always converges: the rate is bracketed from 0 upward, then
// the bracket is halved until it is far narrower than a thousandth of a
// percentage point. It gives the annual percentage rate of a loan with
// points and fees (the actuarial method: the payments' present value equals
// the amount financed) and keystead-loan's exact rate (solve --exact).
#pragma once

#include <vector>

#include "loans/loan_figures.h"

namespace loans {

// The yearly rate in percent (monthly rate x 1200) at which `payments`, the
// first one month from now and one a month after it, are worth `amount`.
// False when no rate from 0 to 1200 % does it (payments worth less than the
// amount even without interest).
bool rate_for_payments(const std::vector<double>& payments, double amount, double& rate);

// The yearly rate in percent at which T x 12 level payments of M repay P
// (a fractional count of months as the payment formula takes it). False as
// above.
bool exact_rate(const LoanFigures& f, double& rate);

// The amount financed of a loan with `points` percent of the principal and
// `fees` in prepaid finance charges.
double amount_financed(double principal, double points, double fees);

}  // namespace loans
