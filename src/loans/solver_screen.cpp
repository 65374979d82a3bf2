// The loan screen's rate and term solving (see solver_screen.h).
#include "loans/solver_screen.h"

#include "base/numbers.h"
#include "loans/loan_solver.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/console.h"
#include "ui/drawing.h"

namespace loans {

void SOLVE_TERM(LoanFigures& f) {
  if (!find_term(f)) base::MESSAGE_LINE(kTermTooLargeText);
}

void SOLVE_RATE(LoanFigures& f) {
  f.rate = 0;
  screen::goto_xy(1, 23);
  screen::write("Please be patient, this calculation may take one minute. (Esc key to cancel)");
  RateSearch s;
  if (!start_rate_search(f, s)) {
    base::MESSAGE_LINE(kPaymentTooLowText);
    return;
  }
  // The progress value shows on the 50th step and then every 49 steps.
  int c = 0;
  while (rate_search_goes_on(s)) {
    rate_search_step(f, s);
    c = c + 1;
    if (c >= 50) {
      base::clear_row(24);
      screen::write(num::format_real(s.rate, 3, 1));
      c = 1;
    }
    if (keyboard::key_pressed()) {
      // Esc stops the search, and so does an extended key, which begins with Esc.
      int k = base::read_answer_key();
      if (k == keyboard::kEsc) {
        keyboard::flush();
        f.rate = 0;
        base::clear_row(24);
        return;
      }
    }
  }
  RateOutcome outcome = finish_rate_search(s, f);
  base::clear_row(23);
  base::clear_row(24);
  if (outcome == RateOutcome::kOutsideRange) base::MESSAGE_LINE(kRateOutsideText);
}

}  // namespace loans
