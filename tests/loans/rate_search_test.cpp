// The convergent rate search: annual percentage rates of loans with points,
// fees and a balloon, each worked out by hand to 0.001 percentage points
// (the rate at which the payments' present value is the amount financed),
// and the exact rate of a level payment.
#include "loans/rate_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The payments' present value at a yearly rate in percent.
double worth(const std::vector<double>& payments, double rate) {
  double sum = 0, discount = 1;
  for (double p : payments) sum += p * (discount /= 1 + rate / 1200);
  return sum;
}

std::vector<double> payments(int level_count, double level, std::vector<double> last) {
  std::vector<double> v(level_count, level);
  v.insert(v.end(), last.begin(), last.end());
  return v;
}

TEST(RateSearch, AnnualPercentageRatesWorkedByHand) {
  // 100 000 at 10 % over 30 years: 359 payments of 877.58 and a last one of
  // 858.12, as the schedule has them; with a balloon due with the 60th
  // payment, 59 payments and the 60th with the balloon of 96 573.63.
  const std::vector<double> thirty_years = payments(359, 877.58, {858.12});
  const std::vector<double> balloon = payments(59, 877.58, {877.58 + 96573.63});
  struct Case {
    const char* what;
    const std::vector<double>& flow;
    double points, fees;
    double apr;
  };
  const Case cases[] = {
      {"no points, no fees: the note rate", thirty_years, 0, 0, 10.000},
      {"2 points: 98 000 financed", thirty_years, 2, 0, 10.242},
      {"1 500 in fees", thirty_years, 0, 1500, 10.180},
      {"1 point and 500 in fees", thirty_years, 1, 500, 10.180},
      {"a balloon, no points", balloon, 0, 0, 10.000},
      {"a balloon, 1 point and 500 in fees", balloon, 1, 500, 10.391},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double financed = loans::amount_financed(100000, c.points, c.fees);
    EXPECT_DOUBLE_EQ(financed, 100000 - 1000 * c.points - c.fees);
    double apr = 0;
    ASSERT_TRUE(loans::rate_for_payments(c.flow, financed, apr));
    EXPECT_NEAR(apr, c.apr, 0.0005);
    // The amount financed lies between the payments' worth a thousandth of a
    // point on either side.
    EXPECT_GT(worth(c.flow, apr - 0.001), financed);
    EXPECT_LT(worth(c.flow, apr + 0.001), financed);
  }
}

TEST(RateSearch, ExactRateAndWhereThereIsNone) {
  double rate = 0;
  // As a spreadsheet's RATE gives it: 100 000 over 30 years at 1 100 a month.
  ASSERT_TRUE(loans::exact_rate({100000, 0, 30, 1100}, rate));
  EXPECT_NEAR(rate, 12.921, 0.0005);
  ASSERT_TRUE(loans::exact_rate({100000, 0, 30, 877.57}, rate));
  EXPECT_NEAR(rate, 10.000, 0.0005);
  ASSERT_TRUE(loans::exact_rate({12000, 0, 5, 200}, rate));
  EXPECT_NEAR(rate, 0, 1e-6) << "payments that only repay the principal: no interest";
  // Payments worth less than the principal even without interest have no
  // rate a loan could carry.
  EXPECT_FALSE(loans::exact_rate({100000, 0, 10, 800}, rate));
  EXPECT_FALSE(loans::rate_for_payments(std::vector<double>(12, 10), 1000, rate));
  EXPECT_FALSE(loans::rate_for_payments({}, 1000, rate));
  EXPECT_FALSE(loans::exact_rate({100000, 0, 30, 1e9}, rate)) << "beyond 1200 % a year";
}

}  // namespace
