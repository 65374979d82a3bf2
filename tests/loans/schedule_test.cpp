// The schedule model on its own: the table's basis, every row against exact
// decimal arithmetic, the fiscal year ends and the extra payments.
#include "loans/schedule.h"

#include "amort_model.h"
#include "base/numbers.h"
#include "loan_fixture.h"

namespace {

using loantest::money;

loantest::Model standard_loan(int first_month, int first_year, int last = 360) {
  return loantest::exact_schedule(10000000, 87758, 1, 120, 360, first_month, first_year, last);
}

TEST(Schedule, MatchesExactDecimalArithmetic) {
  loans::TableBasis basis;
  ASSERT_EQ(loans::plan_table({100000, 10, 30, 877.58}, basis), nullptr);
  EXPECT_EQ(basis.payment, 877.58);
  EXPECT_EQ(basis.payments, 360);
  EXPECT_FALSE(basis.differs);
  loans::SCHEDULE s;
  loans::build_schedule({100000, 10, 30, 877.58}, basis, {}, {}, s);
  loantest::Model m = standard_loan(1, 1);
  ASSERT_EQ(s.rows.size(), 360u);
  int ties = 0;
  for (int k = 1; k <= 360; ++k) {
    // Interest is held as the exact cents read back; balances keep binary
    // fractions but stay on the exact cent.
    const auto& got = s.rows[k - 1];
    const auto& want = m.rows[k - 1];
    ASSERT_EQ(got.interest, static_cast<double>(want.interest) / 100) << "payment " << k;
    ASSERT_EQ(num::format_real(got.balance, 10, 2), money(want.balance)) << "payment " << k;
    ASSERT_EQ(num::format_real(got.principal_to_date, 10, 2), money(want.principal_to_date)) << k;
    ASSERT_EQ(num::format_real(got.interest_to_date, 10, 2), money(want.interest_to_date)) << k;
    ASSERT_EQ(got.year_end, k % 12 == 0) << "payment " << k;
    if (m.balance[k - 1] % 120 == 60) ++ties;
  }
  EXPECT_GE(ties, 2) << "the schedule meets exact half-cent ties (802.945, 571.635)";
  EXPECT_TRUE(s.paid_off);
  EXPECT_EQ(num::format_real(s.final_payment, 10, 2), money(m.final_payment));
  EXPECT_LT(m.final_payment, 87758);
}

// Extra principal from the 13th payment: each row's principal carries it, the
// loan is paid off early by a last row that pays what is left, closes its
// fiscal year and leaves nothing to list after it.
TEST(Schedule, ExtraPaymentsPayTheLoanOffEarly) {
  loans::LoanFigures f{100000, 10, 30, 877.58};
  loans::TableBasis basis;
  ASSERT_EQ(loans::plan_table(f, basis), nullptr);
  loans::ScheduleDates dates;
  dates.first_month = 1;
  dates.first_year = 87;
  loans::SCHEDULE with;
  loans::ExtraPayments extra;
  extra.amount = 200;
  extra.from = 13;
  loans::build_schedule(f, basis, dates, extra, with);
  EXPECT_EQ(with.last, 360);
  ASSERT_LT(with.rows.size(), 300u);
  EXPECT_EQ(num::format_real(with.rows[11].principal, 0, 2), "48.48") << "no extra before the 13th";
  EXPECT_EQ(num::format_real(with.rows[12].principal, 0, 2), "248.88") << "48.88 and the extra";
  const auto& last = with.rows.back();
  const auto& before = with.rows[with.rows.size() - 2];
  EXPECT_TRUE(with.paid_off);
  EXPECT_EQ(num::format_real(last.principal, 0, 2), num::format_real(before.balance, 0, 2));
  EXPECT_EQ(last.balance, 0);
  EXPECT_EQ(num::format_real(with.final_payment, 0, 2),
            num::format_real(last.principal + last.interest, 0, 2));
  EXPECT_LT(with.final_payment, 877.58 + 200);
  EXPECT_TRUE(last.year_end);
  EXPECT_EQ(last.remaining, 0) << "no page break after the row that pays off";
  EXPECT_EQ(before.remaining, 360 - static_cast<int>(with.rows.size()) + 1);
  EXPECT_EQ(num::format_real(last.principal_to_date, 0, 2), "100000.00");

  loans::SCHEDULE without;
  loans::build_schedule(f, basis, dates, {}, without);
  int months = 0;
  double interest = 0;
  loans::extra_savings(without, with, months, interest);
  EXPECT_EQ(months, 360 - static_cast<int>(with.rows.size()));
  EXPECT_EQ(num::format_real(interest, 0, 2),
            num::format_real(without.rows.back().interest_to_date - last.interest_to_date, 0, 2));
}

}  // namespace
