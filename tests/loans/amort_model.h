// An independent model of a repayment schedule in whole cents, for checking
// the schedule and the amortization table: interest is the balance times the
// monthly rate, rounded half up to the cent with integer arithmetic, so exact
// half-cent ties (802.945) are met as decimal arithmetic meets them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace loantest {

using Cents = long long;

// A listed row, as the table shows it.
struct Row {
  int month, year;  // the date column's counters
  Cents principal, interest, balance, principal_to_date, interest_to_date;
};

struct Model {
  std::vector<Cents> interest{0}, balance;  // by payment number, [0] unused / principal
  std::vector<Row> rows;
  Cents final_payment = -1;  // -1: the balance never fell below zero
};

// Rate as the fraction num/den of a month (10 % a year: 1/120).
inline Model exact_schedule(Cents principal, Cents payment, Cents num, Cents den, int n,
                            int first_month, int first_year, int last) {
  Model m;
  m.balance.push_back(principal);
  for (int k = 1; k <= n; ++k) {
    Cents b = m.balance[k - 1];
    Cents interest = (2 * b * num + den) / (2 * den);  // b >= 0 while it matters
    m.interest.push_back(interest);
    m.balance.push_back(b - payment + interest);
  }
  Cents ptd = 0, itd = 0;
  int month = first_month, year = first_year;
  for (int k = 1; k <= last; ++k) {
    Row r{month, year, payment - m.interest[k], m.interest[k], m.balance[k], 0, 0};
    bool done = r.balance < 0;
    if (done) {
      r.principal = m.balance[k - 1];
      r.balance = 0;
      m.final_payment = r.principal + r.interest;
    }
    ptd += r.principal;
    itd += r.interest;
    r.principal_to_date = ptd;
    r.interest_to_date = itd;
    m.rows.push_back(r);
    if (done) break;
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  return m;
}

// Two decimals, right-aligned in width 10.
inline std::string money(Cents c) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", c < 0 ? "-" : "", (c < 0 ? -c : c) / 100,
                (c < 0 ? -c : c) % 100);
  std::string s = buf;
  if (s.size() < 10) s.insert(0, 10 - s.size(), ' ');
  return s;
}

inline std::string month_text(int m) { return (m < 10 ? " " : "") + std::to_string(m); }
inline std::string year_text(int y) {
  std::string t = std::to_string(y);
  return y > 99 ? t.substr(1) : t;
}

// The row as the screen lists it.
inline std::string screen_row(const Row& r) {
  return month_text(r.month) + "/" + year_text(r.year) + "      " + money(r.principal) + "   " +
         money(r.interest) + "    " + money(r.balance) + "  " + money(r.principal_to_date) + "   " +
         money(r.interest_to_date);
}

}  // namespace loantest
