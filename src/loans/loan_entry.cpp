// The loan entry screen: three of the four loan figures typed on rows 3 to 6,
// the fourth solved and shown in their place, then the mini-menu that leads
// to the amortization table and the comparison table. The checks, the
// solving and the sentences are the loan calculation's (loan_calculation.h);
// this file asks, shows and counts.
//
// Figures keep their values for as long as the screen runs (across repeated
// passes) and start at 0 each time it opens. A solved figure outside the
// range of the reals is reported and the entry starts over.
#include "loans/loan_entry.h"

#include <string_view>

#include "base/configuration.h"
#include "loans/amortization.h"
#include "loans/comparison.h"
#include "loans/loan_solver.h"
#include "loans/solver_screen.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/timing.h"
#include "ui/console.h"
#include "ui/drawing.h"

namespace loans {
namespace {

void use_result_color() { base::color_or_low_video(14); }

// The 45-year notice: row 24 for five seconds, without the message beep.
void term_limit_notice() {
  base::color_or_low_video(12);
  screen::goto_xy(1, 24);
  screen::clr_eol();
  screen::write(kTermLimitText);
  timing::delay(5000);
  screen::goto_xy(1, 24);
  screen::clr_eol();
  screen::text_color(15);
}

// Asks for one figure on its row until an entry is accepted. `entered` tells
// whether the accepted entry was non-empty. Returns false on the Esc marker.
bool ask_figure(LoanFigure which, int row, const char* prompt, double& value, bool& entered) {
  for (;;) {
    screen::goto_xy(3, row);
    screen::clr_eol();
    screen::write(prompt);
    std::string typed;
    base::READ_STRING(typed);
    base::REMOVE_BLANKS(typed);
    if (typed == "\x1b") return false;
    const char* refusal = check_figure(which, typed, value, entered);
    if (!refusal) return true;
    if (std::string_view(refusal) == kTermLimitText)
      term_limit_notice();
    else
      base::MESSAGE_LINE(refusal);
  }
}

// One pass of entry. Returns false when the user leaves the screen; sets
// `restart` when the pass must begin again, otherwise `missing` is the figure
// to solve.
bool entry_pass(LoanFigures& f, bool& restart, LoanFigure& missing) {
  restart = false;
  missing = LoanFigure::kNone;
  int count = 0;
  bool entered = false;
  if (!ask_figure(LoanFigure::kPrincipal, 3, "Enter the PRINCIPAL AMOUNT (or return) ", f.principal,
                  entered))
    return false;
  count += entered;
  if (f.principal == 0) missing = LoanFigure::kPrincipal;
  restart = true;
  if (!ask_figure(LoanFigure::kTerm, 4, "Enter the TERM IN YEARS(or return) ", f.term, entered))
    return true;
  count += entered;
  if (f.term == 0) missing = LoanFigure::kTerm;
  if (!ask_figure(LoanFigure::kRate, 5, "Enter the INTEREST RATE(or return) ", f.rate, entered))
    return true;
  count += entered;
  if (f.rate == 0) missing = LoanFigure::kRate;
  if (count == 3) {
    missing = LoanFigure::kPayment;
  } else {
    if (!ask_figure(LoanFigure::kPayment, 6, "Enter the MONTHLY PAYMENT(or return) ", f.payment,
                    entered))
      return true;
    count += entered;
    if (count != 3) {
      base::MESSAGE_LINE(kThreeFiguresText);
      return true;
    }
  }
  restart = missing == LoanFigure::kNone;
  return true;
}

// Solves the missing figure and shows its sentence. Returns false (after
// telling the user) when the figures are outside what can be computed. The
// rate is searched for on the screen, with its patience line and Esc.
bool solve(LoanFigures& f, LoanFigure missing) {
  if (missing == LoanFigure::kRate) {
    SOLVE_RATE(f);
  } else {
    const char* notice = nullptr;
    bool solved = solve_missing(f, missing, notice);
    if (notice) base::MESSAGE_LINE(notice);
    if (!solved) return false;
  }
  static constexpr int kResultRow[] = {0, 6, 5, 4, 3};  // by LoanFigure
  SHOW_RESULT(3, kResultRow[static_cast<int>(missing)], figure(f, missing), missing);
  return true;
}

// The mini-menu. Returns true for R (another pass), false for Q.
bool mini_menu(const LoanFigures& f) {
  for (;;) {
    screen::window(1, 11, 80, 23);
    screen::clr_scr();
    screen::goto_xy(4, 4);
    screen::write("Please choose one of the following:");
    screen::goto_xy(6, 6);
    screen::write("For the amortization table-         Type A");
    screen::goto_xy(6, 7);
    screen::write("For a mortgage comparison table-    Type M");
    screen::goto_xy(6, 8);
    screen::write("To repeat the above calculations-   Type R");
    screen::goto_xy(6, 9);
    screen::write("To return to the main menu-         Type Q");
    screen::goto_xy(4, 12);
    screen::write("Enter your selection- ");
    keyboard::flush();
    int choice = base::upcase(base::read_answer_key());
    if (choice == 'A' || choice == 'M') {
      screen::clr_scr();
      screen::window(1, 1, 80, 25);
      if (choice == 'A')
        AMORTIZE(f);
      else
        COMPARE_TABLE(f);
      continue;
    }
    screen::window(1, 1, 80, 25);
    if (choice == 'R') return true;
    if (choice == 'Q') return false;
    base::MESSAGE_LINE(kEntryIncorrectText);
  }
}

}  // namespace

void SHOW_RESULT(int x, int y, double value, LoanFigure which) {
  std::string sentence = result_sentence(value, which);
  if (sentence.empty()) return;
  use_result_color();
  screen::goto_xy(x, y);
  screen::clr_eol();
  screen::write(sentence);
  screen::text_color(15);
}

void LOAN_ENTRY() {
  LoanFigures f;
  for (;;) {
    bool restart;
    LoanFigure missing;
    if (!entry_pass(f, restart, missing)) return;
    if (restart) continue;
    if (!solve(f, missing)) continue;
    if (!mini_menu(f)) return;
  }
}

}  // namespace loans
