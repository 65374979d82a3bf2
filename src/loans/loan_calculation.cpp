// The loan screen's calculation (see loan_calculation.h).
#include "loans/loan_calculation.h"

#include <cmath>

#include "base/numbers.h"
#include "base/strings.h"
#include "loans/loan_solver.h"

namespace loans {

void CLEAN_NUMBER(std::string typed, bool& ok, std::string& cleaned) {
  cleaned.clear();
  base::REMOVE_BLANKS(typed);
  if (!typed.empty() && typed[0] == '0') {
    ok = false;
    return;
  }
  if (typed.empty()) typed.push_back('0');
  ok = true;
  for (char c : typed) {
    bool digit = c >= '0' && c <= '9';
    if (!digit && c != '.' && c != ',' && c != '$') {
      ok = false;
      return;
    }
  }
  for (char c : typed)
    if ((c >= '0' && c <= '9') || c == '.') cleaned.push_back(c);
}

const char* CHECK_FIGURE(LoanFigure which, std::string typed, double& value, bool& entered) {
  base::REMOVE_BLANKS(typed);
  const char* refusal = which == LoanFigure::PRINCIPAL ? ENTRY_INVALID_TEXT : ENTRY_INCORRECT_TEXT;
  bool ok;
  std::string cleaned;
  CLEAN_NUMBER(typed, ok, cleaned);
  if (!ok) return refusal;
  double v = value;
  num::read_real(cleaned, v);  // no number: the figure keeps its value
  if (v > REAL_RANGE) return refusal;
  if (which == LoanFigure::TERM && v > 45) return TERM_LIMIT_TEXT;
  if (which == LoanFigure::RATE && v > 25) return RATE_LIMIT_TEXT;
  bool divisor = which == LoanFigure::TERM || which == LoanFigure::RATE;
  if (divisor && !typed.empty() && v == 0) return refusal;
  value = v;
  entered = !typed.empty();
  return nullptr;
}

bool SOLVE_MISSING(LOAN_FIGURES& f, LoanFigure missing, const char*& notice) {
  notice = nullptr;
  if (missing == LoanFigure::NONE) return false;
  OUT_OF_RANGE = false;
  switch (missing) {
    case LoanFigure::PAYMENT:
      MONTHLY_PAYMENT(f);
      if (!OUT_OF_RANGE) f.PAYMENT = num::round_to(f.PAYMENT, 2) + 0.01;
      break;
    case LoanFigure::RATE:
      switch (FIND_RATE(f)) {
        case RATE_OUTCOME::FOUND:
          break;
        case RATE_OUTCOME::PAYMENT_TOO_LOW:
          notice = PAYMENT_TOO_LOW_TEXT;
          break;
        case RATE_OUTCOME::OUTSIDE_RANGE:
          notice = RATE_OUTSIDE_TEXT;
          break;
      }
      break;
    case LoanFigure::TERM:
      if (!FIND_TERM(f)) notice = TERM_TOO_LARGE_TEXT;
      break;
    case LoanFigure::PRINCIPAL:
      SOLVE_PRINCIPAL(f);
      break;
    case LoanFigure::NONE:
      break;
  }
  double& result = FIGURE(f, missing);
  if (OUT_OF_RANGE || !(std::fabs(result) <= REAL_RANGE)) {
    result = 0;
    notice = FIGURES_OUTSIDE_TEXT;
    return false;
  }
  return true;
}

bool SOLVE_INTEREST_FREE(LOAN_FIGURES& f, LoanFigure missing) {
  switch (missing) {
    case LoanFigure::PAYMENT:
      f.PAYMENT = std::ceil(std::round(f.PRINCIPAL * 100) / (f.TERM * 12)) / 100;
      break;
    case LoanFigure::TERM:
      f.TERM = f.PAYMENT > 0 ? f.PRINCIPAL / f.PAYMENT / 12 : 0;
      break;
    case LoanFigure::PRINCIPAL:
      f.PRINCIPAL = f.PAYMENT * f.TERM * 12;
      break;
    default:
      return false;
  }
  double v = FIGURE(f, missing);
  return v > 0 && v <= REAL_RANGE;
}

std::string RESULT_SENTENCE(double value, LoanFigure which) {
  std::string text = num::format_real(value, 0, 2);
  base::REMOVE_BLANKS(text);
  switch (which) {
    case LoanFigure::PAYMENT:
      return "Your monthly payment will be $ " + text;
    case LoanFigure::RATE:
      return "The interest rate is about " + text + " percent.";
    case LoanFigure::TERM:
      return "Your mortgage will be paid in " + text + " years.";
    case LoanFigure::PRINCIPAL:
      return "The principal amount is $" + text;
    case LoanFigure::NONE:
      break;
  }
  return "";
}

}  // namespace loans
