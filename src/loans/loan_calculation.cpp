// The loan screen's calculation (see loan_calculation.h).
#include "loans/loan_calculation.h"

#include <cmath>

#include "base/numbers.h"
#include "base/strings.h"
#include "loans/loan_solver.h"

namespace loans {

// Checks typed loan figures, solves the one that is missing and words the result, all without a
// screen. An entry is first reduced to digits and points, then read and held against the limits of
// its figure. The solving functions write their result into the LoanFigures record they are given,
// and solve_missing also relies on the solver's shared out_of_range flag.
void CLEAN_NUMBER(std::string typed, bool& ok, std::string& cleaned) {
  cleaned.clear();
  base::REMOVE_BLANKS(typed);
  if (!typed.empty() && typed[0] == '0') {
    ok = false;
    return;
  }
  // This follows the leading-zero test, so an empty entry becomes "0" without being refused, while
  // a typed "0.5" is refused and ".5" passes.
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

const char* check_figure(LoanFigure which, std::string typed, double& value, bool& entered) {
  base::REMOVE_BLANKS(typed);
  const char* refusal = which == LoanFigure::kPrincipal ? kEntryInvalidText : kEntryIncorrectText;
  bool ok;
  std::string cleaned;
  CLEAN_NUMBER(typed, ok, cleaned);
  if (!ok) return refusal;
  double v = value;
  num::read_real(cleaned, v);  // no number: the figure keeps its value
  if (v > kRealRange) return refusal;
  if (which == LoanFigure::kTerm && v > 45) return kTermLimitText;
  if (which == LoanFigure::kRate && v > 25) return kRateLimitText;
  bool divisor = which == LoanFigure::kTerm || which == LoanFigure::kRate;
  // An empty term or rate may be zero, since that is how the figure to be solved is left open.
  if (divisor && !typed.empty() && v == 0) return refusal;
  value = v;
  entered = !typed.empty();
  return nullptr;
}

bool solve_missing(LoanFigures& f, LoanFigure missing, const char*& notice) {
  notice = nullptr;
  if (missing == LoanFigure::kNone) return false;
  // find_rate does not reset this flag itself, so a value left by an earlier calculation would
  // make a good rate look out of range.
  out_of_range = false;
  switch (missing) {
    case LoanFigure::kPayment:
      MONTHLY_PAYMENT(f);
      // A loan of 100000 at 10 percent over 30 years works out at about 877.572, which rounds to
      // 877.57 and becomes 877.58.
      if (!out_of_range) f.payment = num::round_to(f.payment, 2) + 0.01;
      break;
    case LoanFigure::kRate:
      switch (find_rate(f)) {
        case RateOutcome::kFound:
          break;
        case RateOutcome::kPaymentTooLow:
          notice = kPaymentTooLowText;
          break;
        case RateOutcome::kOutsideRange:
          notice = kRateOutsideText;
          break;
      }
      break;
    case LoanFigure::kTerm:
      if (!find_term(f)) notice = kTermTooLargeText;
      break;
    case LoanFigure::kPrincipal:
      SOLVE_PRINCIPAL(f);
      break;
    case LoanFigure::kNone:
      break;
  }
  double& result = figure(f, missing);
  // The negated comparison also catches a result that is not a number. A failed rate search leaves
  // 0 and a failed term 1, both within range, so those cases return true with a notice set.
  if (out_of_range || !(std::fabs(result) <= kRealRange)) {
    result = 0;
    notice = kFiguresOutsideText;
    return false;
  }
  return true;
}

bool solve_interest_free(LoanFigures& f, LoanFigure missing) {
  switch (missing) {
    case LoanFigure::kPayment:
      // Working in whole cents, 100000 over 30 years is 10000000 / 360 = 27777.8, rounded up to
      // 27778, or 277.78 a month.
      f.payment = std::ceil(std::round(f.principal * 100) / (f.term * 12)) / 100;
      break;
    case LoanFigure::kTerm:
      f.term = f.payment > 0 ? f.principal / f.payment / 12 : 0;
      break;
    case LoanFigure::kPrincipal:
      f.principal = f.payment * f.term * 12;
      break;
    default:
      return false;
  }
  double v = figure(f, missing);
  // A zero term makes the payment division infinite or not a number, and a payment of 0 gives a
  // term of 0; each of these fails this test.
  return v > 0 && v <= kRealRange;
}

std::string result_sentence(double value, LoanFigure which) {
  std::string text = num::format_real(value, 0, 2);
  base::REMOVE_BLANKS(text);
  switch (which) {
    case LoanFigure::kPayment:
      return "Your monthly payment will be $ " + text;
    case LoanFigure::kRate:
      return "The interest rate is about " + text + " percent.";
    case LoanFigure::kTerm:
      return "Your mortgage will be paid in " + text + " years.";
    case LoanFigure::kPrincipal:
      return "The principal amount is $" + text;
    case LoanFigure::kNone:
      break;
  }
  return "";
}

}  // namespace loans
