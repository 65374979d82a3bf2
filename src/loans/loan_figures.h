// The four loan figures. They always travel together as one record, so that no
// routine can take them in another order: principal (dollars), rate (percent a
// year, 9.5 is 9.5 %), term (years, may be fractional, a solved term such as
// 29.998) and payment (dollars a month).
#pragma once

namespace loans {

struct LoanFigures {
  double principal = 0;
  double rate = 0;
  double term = 0;
  double payment = 0;
};

// Which of the four figures a value is; NONE when none is.
enum class LoanFigure { kNone, kPayment, kRate, kTerm, kPrincipal };

// The figure `which` names (NONE names the payment, as nothing else would do).
inline double& figure(LoanFigures& f, LoanFigure which) {
  switch (which) {
    case LoanFigure::kPrincipal:
      return f.principal;
    case LoanFigure::kRate:
      return f.rate;
    case LoanFigure::kTerm:
      return f.term;
    default:
      return f.payment;
  }
}

}  // namespace loans
