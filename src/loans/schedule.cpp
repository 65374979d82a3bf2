// The repayment schedule (see schedule.h).
#include "loans/schedule.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "loans/loan_calculation.h"
#include "loans/loan_solver.h"

namespace loans {

// Plans a loan's repayment table and lists it month by month. plan_table checks the figures and
// fills the basis; build_schedule then walks its payment and count, so the plan must have
// succeeded first. The walk keeps its running amounts in whole cents and turns them to dollars
// only to fill a row. payment_number puts a balloon date on the same count as the rows, and
// extra_savings compares two finished schedules.
const char* plan_table(const LoanFigures& f, TableBasis& basis, bool zero_rate) {
  const bool interest_free = zero_rate && f.rate == 0;
  if (f.principal < 0.01 || (f.rate < 0.01 && !interest_free) || f.term < 0.01 || f.payment < 0.01)
    return kTableMinimumText;
  double months = f.term * 12;
  double whole = std::floor(months);
  // A term of 1.26 years is 15.12 months: the rest of 0.12 exceeds 0.01, so 16 payments.
  double count = whole + ((months - whole) > 0.01 ? 1 : 0);
  // Written as a negation so that a NaN count is refused too; it also keeps the cast to int below
  // in range.
  if (!(count <= kSchedulePayments)) return kTableLimitText;
  if (!(f.principal < kScheduleAmountLimit && f.payment < kScheduleAmountLimit))
    return kFiguresOutsideText;
  basis.payments = static_cast<int>(count);
  if (interest_free) {
    // 1000.00 over 3 payments is 33333.33 cents, rounded up to 333.34; the last payment is then
    // 333.32.
    basis.payment = std::ceil(std::round(f.principal * 100) / basis.payments) / 100;
    basis.differs = num::format_real(basis.payment, 0, 2) != num::format_real(f.payment, 0, 2);
    return nullptr;
  }
  LoanFigures g = f;
  MONTHLY_PAYMENT(g);
  // With the added cent the payment stays above the unrounded one after rounding: 100.004 becomes
  // 100.014, then 100.01.
  double payment = g.payment + 0.01;
  if (!(payment < kScheduleAmountLimit)) return kFiguresOutsideText;
  // Compared as two-decimal text, so a difference that doesn't show in the cents doesn't count.
  basis.differs = num::format_real(payment, 0, 2) != num::format_real(f.payment, 0, 2);
  basis.payment = num::round_to(payment, 2);
  return nullptr;
}

int payment_number(const ScheduleDates& d, int month, int year) {
  // With a first payment in 11/105, the date 2/106 gives 12 - 9 + 1 = 4.
  return 12 * (year - d.first_year) + (month - d.first_month) + 1;
}

bool balloon_date_ok(const ScheduleDates& d) {
  return !d.balloon || payment_number(d, d.balloon_month, d.balloon_year) >= 1;
}

bool closing_month(const std::string& typed, int& closing_month) {
  if (typed.empty()) {
    closing_month = 12;
    return true;
  }
  int start = 0;
  if (!num::read_int(typed, start) || start < 1 || start > 12) return false;
  closing_month = start == 1 ? 12 : start - 1;
  return true;
}

namespace {

using Cents = long long;

// Rounding, not truncation: 0.29 * 100 falls just below 29 in a double.
Cents cents(double dollars) { return std::llround(dollars * 100); }
double dollars(Cents c) { return static_cast<double>(c) / 100; }

}  // namespace

void build_schedule(const LoanFigures& f, const TableBasis& basis, const ScheduleDates& d,
                    const ExtraPayments& extra, SCHEDULE& s) {
  s = SCHEDULE{};
  int last = basis.payments;
  // Without a balloon the number lies one past the term, so it neither shortens the list nor turns
  // off the payoff.
  const int balloon = d.balloon ? payment_number(d, d.balloon_month, d.balloon_year) : last + 1;
  last = std::min({last, balloon, kSchedulePayments});
  s.last = last;
  // The loan's own last payment pays what is left, unless a balloon does.
  const int payoff = balloon <= basis.payments ? 0 : basis.payments;
  const double i = f.rate / 1200;
  const Cents payment = cents(basis.payment), extra_amount = cents(extra.amount);
  // The balance in whole cents: only the interest is worked out in reals,
  // and it is reduced to cents at once.
  Cents before = cents(f.principal);
  Cents principal_to_date = 0, interest_to_date = 0, ytd_principal = 0, ytd_interest = 0;
  int month = d.first_month, year = d.first_year;
  for (int k = 1; k <= last; ++k) {
    ScheduleRow r;
    r.month = month;
    r.year = year;
    Cents paid = payment + (k >= extra.from ? extra_amount : 0);
    // Lumps with the same payment number add up.
    for (const LumpSum& lump : extra.lumps)
      if (lump.payment == k) paid += cents(lump.amount);
    if (month == extra.yearly_month) paid += cents(extra.yearly);
    const Cents interest = cents(num::round_to(dollars(before) * i, 2));
    Cents principal = paid - interest;
    Cents balance = before - principal;
    // With 50.00 owed, 0.25 interest and 100.00 paid, the balance would be -49.75; the row takes
    // 50.00 as principal and the final payment is 50.25. At the payoff number the same step
    // collects a balance still above zero.
    if (balance <= 0 || k == payoff) {
      s.paid_off = true;
      principal = before;
      balance = 0;
      s.final_payment = dollars(principal + interest);
    }
    r.interest = dollars(interest);
    r.principal = dollars(principal);
    // The clamp gives 0 when the final payment is below the table payment. Its bounds need extras
    // that are not negative.
    r.extra = dollars(std::clamp<Cents>(principal + interest - payment, 0, paid - payment));
    r.paid = dollars(principal + interest);
    r.balance = dollars(balance);
    before = balance;
    principal_to_date += principal;
    ytd_principal += principal;
    interest_to_date += interest;
    ytd_interest += interest;
    r.principal_to_date = dollars(principal_to_date);
    r.interest_to_date = dollars(interest_to_date);
    r.remaining = s.paid_off ? 0 : last - k;
    // The last row closes its year even in mid-year, so the totals of a part year are listed too.
    r.year_end = month == d.closing_month || k == last || s.paid_off;
    if (r.year_end) {
      r.ytd_principal = dollars(ytd_principal);
      r.ytd_interest = dollars(ytd_interest);
      ytd_principal = ytd_interest = 0;
    }
    s.rows.push_back(r);
    if (s.paid_off) break;
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
}

void extra_savings(const SCHEDULE& without, const SCHEDULE& with, int& months, double& interest) {
  months = static_cast<int>(without.rows.size()) - static_cast<int>(with.rows.size());
  double before = without.rows.empty() ? 0 : without.rows.back().interest_to_date;
  double after = with.rows.empty() ? 0 : with.rows.back().interest_to_date;
  interest = num::round_to(before - after, 2);
}

std::string month_text(int month) { return (month < 10 ? " " : "") + std::to_string(month); }

std::string year_text(int year) {
  std::string t = std::to_string(year);
  return year > 99 ? t.substr(1) : t;
}

std::string amount_text(double amount) { return num::format_real(amount, 10, 2); }

}  // namespace loans
