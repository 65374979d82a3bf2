// The amortization table (see amortization.h).
//
// Choices made where the figures leave the table nothing sound to do:
// - more payments than the schedule holds (a solved term beyond 100 years) is
//   refused with a message before anything is computed;
// - a balloon due before the first payment is refused, and the balloon question
//   is asked again;
// - a balloon due after the last payment lists the schedule to its end.
#include "loans/amortization.h"

#include <cmath>
#include <string>

#include "base/configuration.h"
#include "base/console.h"
#include "base/date_entry.h"
#include "base/numbers.h"
#include "loans/amortization_report.h"
#include "loans/loan_solver.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/timing.h"

namespace loans {
namespace {

std::string amount(double v) { return num::format_real(v, 10, 2); }

void clear_row(int y) {
  screen::goto_xy(1, y);
  screen::clr_eol();
}

void highlight() {
  if (base::COLOR_SCREEN)
    screen::text_color(14);
  else
    screen::low_video();
}

// Number of payments: the whole months of T, one more when the rest exceeds
// 0.01 of a month. Returns false when they would not fit the schedule.
bool payment_count(double T, int& n) {
  double months = T * 12;
  double whole = std::floor(months);
  double count = whole + ((months - whole) > 0.01 ? 1 : 0);
  if (!(count <= SCHEDULE_PAYMENTS)) return false;
  n = static_cast<int>(count);
  return true;
}

void calculating_notice() {
  screen::goto_xy(1, 22);
  if (base::COLOR_SCREEN)
    screen::text_color(10 + screen::BLINK);
  else
    screen::low_video();
  screen::write("***");
  if (base::COLOR_SCREEN) screen::text_color(10);
  screen::write(" Calculating");
  if (base::COLOR_SCREEN) screen::text_color(10 + screen::BLINK);
  screen::write(" ***");
  screen::text_color(15);
}

// Writes a question at column 1 of row 22 after clearing the row.
void ask(const char* question) {
  clear_row(22);
  screen::write(question);
}

char yes_no(const char* question) {
  ask(question);
  int x = screen::where_x(), y = screen::where_y();
  int answer = base::read_answer_key();
  base::CHECK_YES_NO(answer, x, y);
  clear_row(22);
  return static_cast<char>(answer);
}

std::string line_answer(const char* question) {
  ask(question);
  std::string text;
  base::LINE_INPUT(text);
  return text;
}

struct Options {
  bool print = false;
  std::string customer, agent, notes;
  bool balloon = false;
  int balloon_month = 0, balloon_year = 0;
  int first_month = 1, first_year = 1;
  int closing_month = 12;
};

// Questions 2 and 3: the balloon and the first payment date, asked together
// again when the balloon would fall before the first payment.
void ask_dates(Options& o) {
  for (;;) {
    o.balloon = yes_no("Will there be a balloon payment? (Y/N) ") == 'Y';
    if (o.balloon) {
      ask("Enter balloon payment due date (MM/YY) ");
      int x = screen::where_x(), y = screen::where_y();
      std::string text;
      base::LINE_INPUT(text);
      int day;
      base::CHECK_DATE(x, y, text, o.balloon_month, day, o.balloon_year);
      clear_row(22);
    }
    for (;;) {
      ask("Enter month and year of first payment (MM/YY) ");
      int x = screen::where_x(), y = screen::where_y();
      std::string text;
      base::LINE_INPUT(text);
      if (!text.empty()) {
        int day;
        base::CHECK_DATE(x, y, text, o.first_month, day, o.first_year);
        break;
      }
      if (!o.balloon) {
        o.first_month = 1;
        o.first_year = 1;
        break;
      }
      clear_row(22);
      screen::write("Since there is a balloon payment, you must enter the date ");
      timing::DELAY(5000);
    }
    clear_row(22);
    if (!o.balloon) return;
    int last = 12 * (o.balloon_year - o.first_year) + (o.balloon_month - o.first_month) + 1;
    if (last >= 1) return;
    base::MESSAGE_LINE("The balloon payment can`t be due before the first payment, try again");
  }
}

void ask_questions(Options& o) {
  screen::text_color(15);
  clear_row(22);
  o.print = yes_no("Do you want the amortization table printed? (Y/N) ") == 'Y';
  if (o.print) {
    o.customer = line_answer("Enter customer`s name for report (or return)-- ");
    o.agent = line_answer("Enter the agents name for the report- ");
    o.notes = line_answer("Enter any notes for the report (or return)-- ");
    clear_row(22);
    clear_row(23);
  }
  ask_dates(o);
  for (;;) {
    std::string text = line_answer("Enter fiscal start month (or return for calender year) ");
    clear_row(22);
    if (text.empty()) {
      o.closing_month = 12;
      return;
    }
    int start = 0;
    if (num::read_int(text, start) && start >= 1 && start <= 12) {
      o.closing_month = start == 1 ? 12 : start - 1;
      return;
    }
    base::MESSAGE_LINE("The month entered is incorrect, try again");
  }
}

std::string month_text(int month) { return (month < 10 ? " " : "") + std::to_string(month); }

std::string year_text(int year) {
  std::string t = std::to_string(year);
  return year > 99 ? t.substr(1) : t;
}

}  // namespace

void BUILD_SCHEDULE(double P, double R, double payment, int n, Schedule& s) {
  double i = R / 1200;
  s = Schedule{};
  s.balance[0] = P;
  if (n > SCHEDULE_PAYMENTS) n = SCHEDULE_PAYMENTS;
  for (int k = 1; k <= n; ++k) {
    s.interest[k] = num::round_to(s.balance[k - 1] * i, 2);
    s.balance[k] = s.balance[k - 1] - payment + s.interest[k];
  }
}

void AMORTIZE(double P, double R, double T, double M) {
  if (P < 0.01 || R < 0.01 || T < 0.01 || M < 0.01) {
    base::MESSAGE_LINE(
        "Sorry,but you can`t produce and Amoritzation table with a zero for any number");
    return;
  }
  int n = 0;
  if (!payment_count(T, n)) {
    base::MESSAGE_LINE("Sorry,but the amortization table can`t hold more than 1200 payments");
    return;
  }
  calculating_notice();

  // The table payment, recomputed from P, R and T.
  double payment = 0;
  MONTHLY_PAYMENT(P, R, T, payment);
  payment += 0.01;
  if (num::format_real(payment, 0, 2) != num::format_real(M, 0, 2)) {
    std::string shown = num::format_real(payment, 0, 2);
    base::REMOVE_BLANKS(shown);
    screen::goto_xy(8, 8);
    screen::text_color(0);
    screen::text_background(7);
    screen::write("  Table based on- Rate=" + num::format_real(R, 4, 2) + "%  Payment= $" + shown +
                  "  Term= " + std::to_string(n) + " months");
    screen::text_color(15);
    screen::text_background(0);
  }
  payment = num::round_to(payment, 2);

  static Schedule s;  // 19 KB: kept off the stack
  BUILD_SCHEDULE(P, R, payment, n, s);

  Options o;
  ask_questions(o);
  if (o.print) PRINT_TITLE_PAGE(o.customer, o.agent, o.notes, P, T, R, payment);

  highlight();
  screen::goto_xy(1, 9);
  screen::write(std::string("Payment     Principal    Interest     Balance") +
                "    Principal    Interest");
  screen::goto_xy(1, 10);
  screen::write(std::string("date        paid         paid         remaining") +
                "   to date      to date");
  screen::text_color(15);
  if (o.print) PRINT_FIRST_PAGE();
  base::STOP_NOTICE(o.print, true);
  screen::clr_scr();

  // The listing.
  double principal_to_date = 0, interest_to_date = 0, ytd_principal = 0, ytd_interest = 0;
  int years_on_page = 1;
  int k = 1;
  int month = o.first_month, year = o.first_year;
  int last = n;
  if (o.balloon) {
    last = 12 * (o.balloon_year - o.first_year) + (o.balloon_month - o.first_month) + 1;
    if (last > n) last = n;
  }
  bool done = false;
  std::string final_text;
  std::string balance_text = amount(P);  // the balance before any listed payment
  while (k <= last && !done) {
    double principal_part = payment - s.interest[k];
    double interest_part = s.interest[k];
    double balance = s.balance[k];
    if (balance < 0) {
      done = true;
      principal_part = principal_part + balance;
      balance = 0;
      principal_part = num::round_to(principal_part, 2);
      interest_part = num::round_to(interest_part, 2);
      final_text = amount(principal_part + interest_part);
    }
    k = k + 1;
    principal_to_date += principal_part;
    ytd_principal += principal_part;
    interest_to_date += interest_part;
    ytd_interest += interest_part;
    balance_text = amount(balance);
    std::string mt = month_text(month), yt = year_text(year);
    screen::writeln(mt + "/" + yt + "      " + amount(principal_part) + "   " +
                    amount(interest_part) + "    " + balance_text + "  " +
                    amount(principal_to_date) + "   " + amount(interest_to_date));
    if (o.print)
      PRINT_ROW(mt, yt, principal_part, interest_part, balance, principal_to_date,
                interest_to_date);

    if (month == o.closing_month || k > last || done) {
      if (!o.print) base::STOP_NOTICE(false, false);
      screen::window(1, 1, 80, 25);
      screen::goto_xy(1, 24);
      screen::write("YTD interest paid= $" + amount(ytd_interest) + "   YTD principal paid= $" +
                    amount(ytd_principal));
      if (!o.print && k <= last) {
        screen::goto_xy(1, 25);
        screen::write("Please push any key to continue");
        // The whole key: an extended key's scan code left waiting would
        // bring up the continue question below.
        int key;
        bool extended;
        base::READ_KEY(key, extended);
        clear_row(24);
        clear_row(25);
      }
      if (o.print)
        PRINT_YEAR_END(ytd_interest, ytd_principal, years_on_page, done ? 0 : last - k + 1);
      ytd_principal = ytd_interest = 0;
      base::STOP_NOTICE(o.print, true);
      screen::goto_xy(1, 1);
      if (k <= last) screen::clr_scr();
    }

    if (++month > 12) {
      month = 1;
      ++year;
    }

    if (keyboard::key_pressed()) {
      base::read_answer_key();  // the whole key: a scan code would answer the question
      int x = screen::where_x(), y = screen::where_y();
      screen::window(1, 1, 80, 25);
      screen::goto_xy(1, 23);
      screen::write("Do you want to continue (Y/N) ");
      int answer = base::read_answer_key();
      base::CHECK_YES_NO(answer, 31, 23);
      clear_row(23);
      if (answer == 'N') break;
      screen::window(1, 11, 80, 23);
      screen::goto_xy(x, y);
    }
  }

  // Closing.
  base::STOP_NOTICE(o.print, false);
  screen::window(1, 1, 80, 25);
  if (o.balloon) {
    highlight();
    screen::goto_xy(65, 3);
    screen::write("Balloon");
    screen::goto_xy(65, 4);
    screen::write("Payment Due");
    screen::goto_xy(65, 5);
    screen::write("$ " + balance_text);
    screen::text_color(15);
    if (o.print) PRINT_BALLOON(balance_text);
  } else if (!final_text.empty()) {
    clear_row(25);
    highlight();
    screen::write("Final payment is-  $" + final_text);
    screen::text_color(15);
    if (o.print) PRINT_FINAL_PAYMENT(final_text);
  }
  if (o.print) PRINT_END();
  clear_row(23);
  screen::write("Press any key to return to the mini-menu");
  base::read_answer_key();
  for (int row = 9; row <= 25; ++row) clear_row(row);
  screen::window(1, 1, 80, 25);
  base::WIPE_BARS();
}

}  // namespace loans
