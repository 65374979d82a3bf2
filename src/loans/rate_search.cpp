// The convergent rate search (see rate_search.h).
#include "loans/rate_search.h"

#include <cmath>
#include <functional>

namespace loans {
namespace {

// The monthly rate in [0, 1] at which the decreasing `worth` equals `amount`.
bool search(const std::function<double(double)>& worth, double amount, double& monthly) {
  if (!(worth(0) >= amount)) return false;
  double lo = 0, hi = 0.01;
  while (worth(hi) > amount) {
    lo = hi;
    hi *= 2;
    if (hi > 1) return false;
  }
  // Halving a bracket of at most 1 a hundred times leaves it far below the
  // last bit of a double; stop as soon as it cannot shrink.
  for (int k = 0; k < 200 && hi - lo > 1e-15; ++k) {
    double mid = (lo + hi) / 2;
    if (mid <= lo || mid >= hi) break;
    (worth(mid) > amount ? lo : hi) = mid;
  }
  monthly = (lo + hi) / 2;
  return true;
}

}  // namespace

bool rate_for_payments(const std::vector<double>& payments, double amount, double& rate) {
  auto worth = [&payments](double i) {
    double sum = 0, discount = 1;
    for (double p : payments) {
      discount /= 1 + i;
      sum += p * discount;
    }
    return sum;
  };
  double monthly = 0;
  if (payments.empty() || !search(worth, amount, monthly)) return false;
  rate = monthly * 1200;
  return true;
}

bool exact_rate(const LoanFigures& f, double& rate) {
  const double n = f.term * 12;
  auto worth = [&f, n](double i) {
    // 1 - (1 + i)^-n without the cancellation of a tiny i.
    return i == 0 ? f.payment * n : -f.payment * std::expm1(-n * std::log1p(i)) / i;
  };
  double monthly = 0;
  if (!(n > 0) || !search(worth, f.principal, monthly)) return false;
  rate = monthly * 1200;
  return true;
}

double amount_financed(double principal, double points, double fees) {
  return principal - principal * points / 100 - fees;
}

}  // namespace loans
