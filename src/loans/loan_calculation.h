// The loan screen's calculation without the screen: the check of each typed
// figure, the missing figure worked out, and the sentence that shows it. The
// loan entry screen and keystead-loan both run these, so a figure typed on the
// screen or given on a command line is refused, solved and worded alike.
#pragma once

#include <string>

#include "loans/loan_figures.h"

namespace loans {

// The largest magnitude of the reals the figures were designed for.
constexpr double kRealRange = 1.7e38;

inline constexpr char kEntryInvalidText[] = "The entry is invalid, try again";  // the principal
inline constexpr char kEntryIncorrectText[] = "The entry is incorrect, try again";
inline constexpr char kTermLimitText[] = "Term must not exceed 45 years";
inline constexpr char kRateLimitText[] = "Rate must not exceed 25%, try again.";
inline constexpr char kThreeFiguresText[] =
    "You must enter three of the four categories, try again.";
inline constexpr char kFiguresOutsideText[] =
    "Sorry, but the figures are outside the calculation range of the program";

// The entry check for typed amounts: blanks removed, a leading 0 refused, only
// digits, points, commas and dollar signs allowed; `cleaned` keeps the digits
// and points ("$100,000.00" gives "100000.00"); an empty entry gives "0".
void CLEAN_NUMBER(std::string typed, bool& ok, std::string& cleaned);

// Checks one typed figure (blanks are removed first) and reads it into
// `value`. Returns null when it is accepted, with `entered` telling whether it
// was more than blanks; otherwise the text that refuses it, and `value` and
// `entered` are left alone. An entry that passes the check but holds no number
// ("$", "1.2.3") keeps the figure's value. A term or rate that comes out as
// zero is refused, because every formula that uses it would divide by zero,
// and so are entries beyond the range of the reals. The term limit is 45
// years and the rate limit 25 %, both included.
const char* check_figure(LoanFigure which, std::string typed, double& value, bool& entered);

// Works out the missing figure: the payment rounded to cents with one cent
// added, the rate by the 0.01 search (find_rate), the term with its fraction,
// the principal with all its digits. `notice` receives the message the user
// is to see (the search's failure, the term set to 1 year), or null. Returns
// false when the result is outside the calculation range: the figure is then
// 0 and `notice` is kFiguresOutsideText.
bool solve_missing(LoanFigures& f, LoanFigure missing, const char*& notice);

// The missing figure of a loan without interest (a rate of 0, which only
// keystead-loan takes): the principal divided over the T x 12 payments, in
// cents rounded up; the term that many payments of M take; or the payments'
// sum. False when the result is outside the calculation range.
bool solve_interest_free(LoanFigures& f, LoanFigure missing);

// The result sentence of a solved figure, its value with two decimals and no
// blanks ("Your monthly payment will be $ 877.58").
std::string result_sentence(double value, LoanFigure which);

}  // namespace loans
