// The amortization table (mini-menu choice A): the questions, the listing one
// fiscal year per screen with year-to-date totals, the balloon box or the
// final payment, and the printed report on request. The figures come from the
// schedule model (schedule.h).
#pragma once

#include "loans/loan_figures.h"

namespace loans {

// Shows (and on request prints) the table for the figures; returns after the
// key that follows its end, with rows 9 to 25 cleared and the bars drawn
// again. The caller has cleared rows 11 to 23 and set the whole-screen window.
void AMORTIZE(const LoanFigures& f);

}  // namespace loans
