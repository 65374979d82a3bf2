// The four loan figures. They always travel together as one record, so that no
// routine can take them in another order: principal (dollars), rate (percent a
// year, 9.5 is 9.5 %), term (years, may be fractional, a solved term such as
// 29.998) and payment (dollars a month).
#pragma once

namespace loans {

struct LOAN_FIGURES {
  double PRINCIPAL = 0;
  double RATE = 0;
  double TERM = 0;
  double PAYMENT = 0;
};

// Which of the four figures a value is; NONE when none is.
enum class LoanFigure { NONE, PAYMENT, RATE, TERM, PRINCIPAL };

// The figure `which` names (NONE names the payment, as nothing else would do).
inline double& FIGURE(LOAN_FIGURES& f, LoanFigure which) {
  switch (which) {
    case LoanFigure::PRINCIPAL:
      return f.PRINCIPAL;
    case LoanFigure::RATE:
      return f.RATE;
    case LoanFigure::TERM:
      return f.TERM;
    default:
      return f.PAYMENT;
  }
}

}  // namespace loans
