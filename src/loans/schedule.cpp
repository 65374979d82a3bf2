// The repayment schedule (see schedule.h).
#include "loans/schedule.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "loans/loan_calculation.h"
#include "loans/loan_solver.h"

namespace loans {

const char* PLAN_TABLE(const LOAN_FIGURES& f, TABLE_BASIS& basis, bool zero_rate) {
  const bool interest_free = zero_rate && f.RATE == 0;
  if (f.PRINCIPAL < 0.01 || (f.RATE < 0.01 && !interest_free) || f.TERM < 0.01 || f.PAYMENT < 0.01)
    return TABLE_MINIMUM_TEXT;
  double months = f.TERM * 12;
  double whole = std::floor(months);
  double count = whole + ((months - whole) > 0.01 ? 1 : 0);
  if (!(count <= SCHEDULE_PAYMENTS)) return TABLE_LIMIT_TEXT;
  if (!(f.PRINCIPAL < SCHEDULE_AMOUNT_LIMIT && f.PAYMENT < SCHEDULE_AMOUNT_LIMIT))
    return FIGURES_OUTSIDE_TEXT;
  basis.payments = static_cast<int>(count);
  if (interest_free) {
    basis.payment = std::ceil(std::round(f.PRINCIPAL * 100) / basis.payments) / 100;
    basis.differs = num::format_real(basis.payment, 0, 2) != num::format_real(f.PAYMENT, 0, 2);
    return nullptr;
  }
  LOAN_FIGURES g = f;
  MONTHLY_PAYMENT(g);
  double payment = g.PAYMENT + 0.01;
  if (!(payment < SCHEDULE_AMOUNT_LIMIT)) return FIGURES_OUTSIDE_TEXT;
  basis.differs = num::format_real(payment, 0, 2) != num::format_real(f.PAYMENT, 0, 2);
  basis.payment = num::round_to(payment, 2);
  return nullptr;
}

int PAYMENT_NUMBER(const SCHEDULE_DATES& d, int month, int year) {
  return 12 * (year - d.first_year) + (month - d.first_month) + 1;
}

bool BALLOON_DATE_OK(const SCHEDULE_DATES& d) {
  return !d.balloon || PAYMENT_NUMBER(d, d.balloon_month, d.balloon_year) >= 1;
}

bool CLOSING_MONTH(const std::string& typed, int& closing_month) {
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

Cents cents(double dollars) { return std::llround(dollars * 100); }
double dollars(Cents c) { return static_cast<double>(c) / 100; }

}  // namespace

void BUILD_SCHEDULE(const LOAN_FIGURES& f, const TABLE_BASIS& basis, const SCHEDULE_DATES& d,
                    const EXTRA_PAYMENTS& extra, SCHEDULE& s) {
  s = SCHEDULE{};
  int last = basis.payments;
  const int balloon = d.balloon ? PAYMENT_NUMBER(d, d.balloon_month, d.balloon_year) : last + 1;
  last = std::min({last, balloon, SCHEDULE_PAYMENTS});
  s.last = last;
  // The loan's own last payment pays what is left, unless a balloon does.
  const int payoff = balloon <= basis.payments ? 0 : basis.payments;
  const double i = f.RATE / 1200;
  const Cents payment = cents(basis.payment), extra_amount = cents(extra.amount);
  // The balance in whole cents: only the interest is worked out in reals,
  // and it is reduced to cents at once.
  Cents before = cents(f.PRINCIPAL);
  Cents principal_to_date = 0, interest_to_date = 0, ytd_principal = 0, ytd_interest = 0;
  int month = d.first_month, year = d.first_year;
  for (int k = 1; k <= last; ++k) {
    SCHEDULE_ROW r;
    r.month = month;
    r.year = year;
    Cents paid = payment + (k >= extra.from ? extra_amount : 0);
    for (const LUMP_SUM& lump : extra.lumps)
      if (lump.payment == k) paid += cents(lump.amount);
    if (month == extra.yearly_month) paid += cents(extra.yearly);
    const Cents interest = cents(num::round_to(dollars(before) * i, 2));
    Cents principal = paid - interest;
    Cents balance = before - principal;
    if (balance <= 0 || k == payoff) {
      s.paid_off = true;
      principal = before;
      balance = 0;
      s.final_payment = dollars(principal + interest);
    }
    r.interest = dollars(interest);
    r.principal = dollars(principal);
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

void EXTRA_SAVINGS(const SCHEDULE& without, const SCHEDULE& with, int& months, double& interest) {
  months = static_cast<int>(without.rows.size()) - static_cast<int>(with.rows.size());
  double before = without.rows.empty() ? 0 : without.rows.back().interest_to_date;
  double after = with.rows.empty() ? 0 : with.rows.back().interest_to_date;
  interest = num::round_to(before - after, 2);
}

std::string MONTH_TEXT(int month) { return (month < 10 ? " " : "") + std::to_string(month); }

std::string YEAR_TEXT(int year) {
  std::string t = std::to_string(year);
  return year > 99 ? t.substr(1) : t;
}

std::string amount_text(double amount) { return num::format_real(amount, 10, 2); }

}  // namespace loans
