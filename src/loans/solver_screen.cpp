// The loan screen's rate and term solving (see solver_screen.h).
#include "loans/solver_screen.h"

#include "base/numbers.h"
#include "loans/loan_solver.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/console.h"
#include "ui/drawing.h"

namespace loans {

void SOLVE_TERM(LOAN_FIGURES& f) {
  if (!FIND_TERM(f)) base::MESSAGE_LINE(TERM_TOO_LARGE_TEXT);
}

void SOLVE_RATE(LOAN_FIGURES& f) {
  f.RATE = 0;
  screen::goto_xy(1, 23);
  screen::write("Please be patient, this calculation may take one minute. (Esc key to cancel)");
  RATE_SEARCH s;
  if (!START_RATE_SEARCH(f, s)) {
    base::MESSAGE_LINE(PAYMENT_TOO_LOW_TEXT);
    return;
  }
  // The progress value shows on the 50th step and then every 49 steps.
  int c = 0;
  while (RATE_SEARCH_GOES_ON(s)) {
    RATE_SEARCH_STEP(f, s);
    c = c + 1;
    if (c >= 50) {
      base::clear_row(24);
      screen::write(num::format_real(s.rate, 3, 1));
      c = 1;
    }
    if (keyboard::key_pressed()) {
      // Esc stops the search, and so does an extended key, which begins with Esc.
      int k = base::read_answer_key();
      if (k == keyboard::ESC) {
        keyboard::flush();
        f.RATE = 0;
        base::clear_row(24);
        return;
      }
    }
  }
  RATE_OUTCOME outcome = FINISH_RATE_SEARCH(s, f);
  base::clear_row(23);
  base::clear_row(24);
  if (outcome == RATE_OUTCOME::OUTSIDE_RANGE) base::MESSAGE_LINE(RATE_OUTSIDE_TEXT);
}

}  // namespace loans
