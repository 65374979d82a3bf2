// The loan entry screen: three of the four loan figures typed on rows 3 to 6,
// the fourth solved and shown in their place, then the mini-menu that leads
// to the amortization table and the comparison table. Also the entry check
// for typed amounts.
//
// Figures keep their values for as long as the screen runs (across repeated
// passes) and start at 0 each time it opens. An entry that passes the check
// but holds no number ("$", "1.2.3") counts as entered and keeps the figure's
// value. A term or rate that is entered but comes out as zero (a lone ".", or
// a no-number entry while the figure is 0) is refused like any other bad
// entry, because every formula that uses it would divide by zero. Entries
// beyond the range of the program's reals (1.7e38) are refused too, and a
// solved figure outside that range is reported and the entry starts over.
#include "loans/loan_entry.h"

#include <cmath>

#include "base/configuration.h"
#include "base/console.h"
#include "base/numbers.h"
#include "loans/amortization.h"
#include "loans/comparison.h"
#include "loans/loan_solver.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/timing.h"

namespace loans {
namespace {

// The largest magnitude of the reals the figures were designed for.
constexpr double REAL_RANGE = 1.7e38;

constexpr const char* INVALID = "The entry is invalid, try again";
constexpr const char* INCORRECT = "The entry is incorrect, try again";

void use_result_color() {
  if (base::COLOR_SCREEN)
    screen::text_color(14);
  else
    screen::low_video();
}

// The 45-year notice: row 24 for five seconds, without the message beep.
void term_limit_notice() {
  if (base::COLOR_SCREEN)
    screen::text_color(12);
  else
    screen::low_video();
  screen::goto_xy(1, 24);
  screen::clr_eol();
  screen::write("Term must not exceed 45 years");
  timing::DELAY(5000);
  screen::goto_xy(1, 24);
  screen::clr_eol();
  screen::text_color(15);
}

// Asks for one figure on its row until an entry is accepted. `entered` tells
// whether the accepted entry was non-empty. Returns false on the Esc marker.
bool ask_figure(LoanFigure which, int row, const char* prompt, const char* refusal, double& value,
                bool& entered) {
  for (;;) {
    screen::goto_xy(3, row);
    screen::clr_eol();
    screen::write(prompt);
    std::string typed;
    base::READ_STRING(typed);
    base::REMOVE_BLANKS(typed);
    if (typed == "\x1b") return false;
    bool ok;
    std::string cleaned;
    CLEAN_NUMBER(typed, ok, cleaned);
    if (!ok) {
      base::MESSAGE_LINE(refusal);
      continue;
    }
    double v = value;
    num::read_real(cleaned, v);  // no number: the figure keeps its value
    if (v > REAL_RANGE) {
      base::MESSAGE_LINE(refusal);
      continue;
    }
    if (which == LoanFigure::TERM && v > 45) {
      term_limit_notice();
      continue;
    }
    if (which == LoanFigure::RATE && v > 25) {
      base::MESSAGE_LINE("Rate must not exceed 25%, try again.");
      continue;
    }
    bool divisor = which == LoanFigure::TERM || which == LoanFigure::RATE;
    if (divisor && !typed.empty() && v == 0) {
      base::MESSAGE_LINE(refusal);
      continue;
    }
    value = v;
    entered = !typed.empty();
    return true;
  }
}

struct Figures {
  double P = 0, R = 0, T = 0, M = 0;
};

// One pass of entry. Returns false when the user leaves the screen; sets
// `restart` when the pass must begin again, otherwise `missing` is the figure
// to solve.
bool entry_pass(Figures& f, bool& restart, LoanFigure& missing) {
  restart = false;
  missing = LoanFigure::NONE;
  int count = 0;
  bool entered = false;
  if (!ask_figure(LoanFigure::PRINCIPAL, 3, "Enter the PRINCIPAL AMOUNT (or return) ", INVALID, f.P,
                  entered))
    return false;
  count += entered;
  if (f.P == 0) missing = LoanFigure::PRINCIPAL;
  restart = true;
  if (!ask_figure(LoanFigure::TERM, 4, "Enter the TERM IN YEARS(or return) ", INCORRECT, f.T,
                  entered))
    return true;
  count += entered;
  if (f.T == 0) missing = LoanFigure::TERM;
  if (!ask_figure(LoanFigure::RATE, 5, "Enter the INTEREST RATE(or return) ", INCORRECT, f.R,
                  entered))
    return true;
  count += entered;
  if (f.R == 0) missing = LoanFigure::RATE;
  if (count == 3) {
    missing = LoanFigure::PAYMENT;
  } else {
    if (!ask_figure(LoanFigure::PAYMENT, 6, "Enter the MONTHLY PAYMENT(or return) ", INCORRECT, f.M,
                    entered))
      return true;
    count += entered;
    if (count != 3) {
      base::MESSAGE_LINE("You must enter three of the four categories, try again.");
      return true;
    }
  }
  restart = missing == LoanFigure::NONE;
  return true;
}

// Solves the missing figure and shows its sentence. Returns false (after
// telling the user) when the figures are outside what can be computed.
bool solve(Figures& f, LoanFigure missing) {
  double* result = nullptr;
  int row = 0;
  OUT_OF_RANGE = false;
  switch (missing) {
    case LoanFigure::PAYMENT:
      MONTHLY_PAYMENT(f.P, f.R, f.T, f.M);
      if (!OUT_OF_RANGE) f.M = num::round_to(f.M, 2) + 0.01;
      result = &f.M;
      row = 6;
      break;
    case LoanFigure::RATE:
      SOLVE_RATE(f.P, f.R, f.T, f.M);
      result = &f.R;
      row = 5;
      break;
    case LoanFigure::TERM:
      SOLVE_TERM(f.P, f.R, f.T, f.M);
      result = &f.T;
      row = 4;
      break;
    case LoanFigure::PRINCIPAL:
      SOLVE_PRINCIPAL(f.P, f.R, f.T, f.M);
      result = &f.P;
      row = 3;
      break;
    case LoanFigure::NONE:
      return false;
  }
  if (OUT_OF_RANGE || !(std::fabs(*result) <= REAL_RANGE)) {
    *result = 0;
    base::MESSAGE_LINE("Sorry, but the figures are outside the calculation range of the program");
    return false;
  }
  SHOW_RESULT(3, row, *result, missing);
  return true;
}

// The mini-menu. Returns true for R (another pass), false for Q.
bool mini_menu(const Figures& f) {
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
    int choice = base::UPCASE(base::read_answer_key());
    if (choice == 'A' || choice == 'M') {
      screen::clr_scr();
      screen::window(1, 1, 80, 25);
      if (choice == 'A')
        AMORTIZE(f.P, f.R, f.T, f.M);
      else
        COMPARE_TABLE(f.P, f.R, f.T, f.M);
      continue;
    }
    screen::window(1, 1, 80, 25);
    if (choice == 'R') return true;
    if (choice == 'Q') return false;
    base::MESSAGE_LINE(INCORRECT);
  }
}

}  // namespace

void CLEAN_NUMBER(std::string typed, bool& ok, std::string& cleaned) {
  cleaned.clear();
  base::REMOVE_BLANKS(typed);
  if (!typed.empty() && typed[0] == '0') {
    ok = false;
    return;
  }
  if (typed.empty()) typed.push_back('0');
  ok = true;
  for (char c : typed) {
    bool digit = c >= '0' && c <= '9';
    if (!digit && c != '.' && c != ',' && c != '$') {
      ok = false;
      return;
    }
  }
  for (char c : typed)
    if ((c >= '0' && c <= '9') || c == '.') cleaned.push_back(c);
}

void SHOW_RESULT(int x, int y, double value, LoanFigure which) {
  std::string text = num::format_real(value, 0, 2);
  base::REMOVE_BLANKS(text);
  std::string sentence;
  switch (which) {
    case LoanFigure::PAYMENT:
      sentence = "Your monthly payment will be $ " + text;
      break;
    case LoanFigure::RATE:
      sentence = "The interest rate is about " + text + " percent.";
      break;
    case LoanFigure::TERM:
      sentence = "Your mortgage will be paid in " + text + " years.";
      break;
    case LoanFigure::PRINCIPAL:
      sentence = "The principal amount is $" + text;
      break;
    case LoanFigure::NONE:
      return;
  }
  use_result_color();
  screen::goto_xy(x, y);
  screen::clr_eol();
  screen::write(sentence);
  screen::text_color(15);
}

void LOAN_ENTRY() {
  Figures f;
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
