// The amortization table (mini-menu choice A): the repayment schedule, the
// questions, the listing one fiscal year per screen with year-to-date totals,
// the balloon box or the final payment, and the printed report on request.
#pragma once

#include <array>

namespace loans {

// Room for 1200 monthly payments (100 years); entry 0 holds the principal.
constexpr int SCHEDULE_PAYMENTS = 1200;

struct Schedule {
  std::array<double, SCHEDULE_PAYMENTS + 1> balance{};   // after payment k
  std::array<double, SCHEDULE_PAYMENTS + 1> interest{};  // interest part of payment k, in cents
};

// Fills entries 0..n (n at most SCHEDULE_PAYMENTS) for principal P at rate R
// (percent a year) with the given monthly payment. Interest is reduced to
// cents, balances keep their fractions.
void BUILD_SCHEDULE(double P, double R, double payment, int n, Schedule& s);

// Shows (and on request prints) the table for the four figures; returns after
// the key that follows its end, with rows 9 to 25 cleared and the bars drawn
// again. The caller has cleared rows 11 to 23 and set the whole-screen window.
void AMORTIZE(double P, double R, double T, double M);

}  // namespace loans
