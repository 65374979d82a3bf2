// The loan solver (see loan_solver.h).
#include "loans/loan_solver.h"

#include <cmath>

namespace loans {

void MONTHLY_PAYMENT(double& P, double& R, double& T, double& M) {
  double i = R / 1200;
  double n = T * 12;
  double g = std::exp(n * std::log(1 + i));
  double t = 1 / g;
  t = 1 - t;
  M = (P * i) / t;
}

}  // namespace loans
