// The repayment schedule of the amortization table, as figures: the payment
// and the number of payments the table is based on, and the rows it lists
// with their fiscal year ends, year-to-date totals and the final payment.
// Pure functions, with no screen and no printer: the table screen, the printed
// report and keystead-loan all render the same SCHEDULE.
//
// Interest is the balance before the payment times R / 1200, reduced to cents
// (half away from zero); the balance is kept in whole cents. The row whose
// payment reaches the balance pays what was left: its principal is the
// balance before it and, with its interest, makes the final payment. The
// loan's last payment (the count rounded down from T x 12) always pays what
// is left, unless a balloon falls due by then.
#pragma once

#include <string>
#include <vector>

#include "loans/loan_figures.h"

namespace loans {

// Room for 1200 monthly payments (100 years).
constexpr int kSchedulePayments = 1200;
// The largest amount a schedule holds in whole cents (a principal, a payment,
// an extra payment), with room to add 1200 of them.
constexpr double kScheduleAmountLimit = 1e15;

inline constexpr char kTableMinimumText[] =
    "Sorry,but you can`t produce and Amoritzation table with a zero for any number";
inline constexpr char kTableLimitText[] =
    "Sorry,but the amortization table can`t hold more than 1200 payments";
inline constexpr char kBalloonBeforeFirstText[] =
    "The balloon payment can`t be due before the first payment, try again";
inline constexpr char kBalloonNeedsDateText[] =
    "Since there is a balloon payment, you must enter the date ";
inline constexpr char kFiscalMonthText[] = "The month entered is incorrect, try again";

// What the table is based on.
struct TableBasis {
  double payment = 0;    // the table payment, recomputed from P, R and T, in cents
  int payments = 0;      // the whole months of T, one more when the rest exceeds 0.01
  bool differs = false;  // the table payment is not the figures' own: the "Table based on" note
};
// Null, with the basis filled in, or the refusal: a figure below 0.01, more
// payments than the schedule holds (a solved term beyond 100 years), or a
// principal or payment beyond kScheduleAmountLimit.
// With `zero_rate` a rate of 0 is a loan without interest (a seller's or a
// family loan): the principal divided over the payments, in cents rounded up,
// the last payment paying what is left.
const char* plan_table(const LoanFigures& f, TableBasis& basis, bool zero_rate = false);

// The amortization screen's answers about dates.
struct ScheduleDates {
  bool balloon = false;
  int balloon_month = 0, balloon_year = 0;  // the balloon month's payment is the last listed
  int first_month = 1, first_year = 1;      // 1/1: the date column counts the loan's own years
  int closing_month = 12;                   // the month that closes a fiscal year
};
// Years are counted from 1900 (105 is 2005), as the date entry gives them.

// False when the balloon falls before the first payment.
bool balloon_date_ok(const ScheduleDates& d);
// The closing month for a typed fiscal start month: empty is a calendar year
// (12), a whole number s from 1 to 12 closes with s - 1 (12 for 1). False for
// anything else.
bool closing_month(const std::string& typed, int& closing_month);

// Extra principal payments (keystead-loan's --extra, --lump and --yearly):
// `amount` with every monthly payment from payment number `from` on, each
// lump with the payment of its number, and `yearly` with the payment of
// every `yearly_month` (the date column's month).
struct LumpSum {
  int payment = 0;
  double amount = 0;
};
struct ExtraPayments {
  double amount = 0;
  int from = 1;
  std::vector<LumpSum> lumps;
  double yearly = 0;
  int yearly_month = 0;
};
// The payment number of a date, counted from the first payment (1 for the
// first payment's own month, below 1 before it).
int payment_number(const ScheduleDates& d, int month, int year);

struct ScheduleRow {
  int month = 0, year = 0;       // the date column's counters
  double principal = 0;          // the principal part, with any extra payment
  double extra = 0;              // the extra payment in it (the part beyond the table payment)
  double paid = 0;               // principal and interest: what this payment is
  double interest = 0;           // the interest part
  double balance = 0;            // after this payment; 0 when it paid the rest
  double principal_to_date = 0;  // since the first payment
  double interest_to_date = 0;
  bool year_end = false;     // a fiscal year closes after this row
  double ytd_principal = 0;  // that year's totals, on a year-end row
  double ytd_interest = 0;
  int remaining = 0;  // payments still to list after this one (0 once paid off)
};

struct SCHEDULE {
  int last = 0;  // the payments to list: to the balloon's, or all
  // The rows the table lists: to the last, or to the one that pays off.
  std::vector<ScheduleRow> rows;
  bool paid_off = false;     // the last row paid what was left
  double final_payment = 0;  // that row's payment, when paid off
};

// The rows for the figures on the given basis: to the balloon month's payment
// (at most all of them) or to the last, ending early with the row that pays
// the loan off.
void build_schedule(const LoanFigures& f, const TableBasis& basis, const ScheduleDates& d,
                    const ExtraPayments& extra, SCHEDULE& s);

// What extra payments save against the same schedule without them: the
// payments no longer needed and the interest no longer paid.
void extra_savings(const SCHEDULE& without, const SCHEDULE& with, int& months, double& interest);

// The date column's texts: the month with a blank before one digit, the year
// without its century digit.
std::string month_text(int month);
std::string year_text(int year);
// An amount column's text: ten characters wide, two decimals.
std::string amount_text(double amount);

}  // namespace loans
