// The amortization table (see amortization.h): the questions, and the schedule
// model (schedule.h) rendered one fiscal year per screen and, on request, on
// the printer (amortization_report.h).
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
#include "base/numbers.h"
#include "loans/amortization_report.h"
#include "loans/schedule.h"
#include "platform/backend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/timing.h"
#include "ui/console.h"
#include "ui/date_entry.h"
#include "ui/drawing.h"

namespace loans {
namespace {

void calculating_notice() {
  screen::goto_xy(1, 22);
  base::color_or_low_video(10 + screen::kBlink);
  screen::write("***");
  if (base::COLOR_SCREEN) screen::text_color(10);
  screen::write(" Calculating");
  if (base::COLOR_SCREEN) screen::text_color(10 + screen::kBlink);
  screen::write(" ***");
  screen::text_color(15);
}

// Writes a question at column 1 of row 22 after clearing the row.
void ask(const char* question) {
  base::clear_row(22);
  screen::write(question);
}

char yes_no(const char* question) {
  ask(question);
  int x = screen::where_x(), y = screen::where_y();
  int answer = base::read_answer_key();
  base::CHECK_YES_NO(answer, x, y);
  base::clear_row(22);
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
  ReportTexts texts;
  ScheduleDates dates;
};

// Questions 2 and 3: the balloon and the first payment date, asked together
// again when the balloon would fall before the first payment.
void ask_dates(ScheduleDates& d) {
  for (;;) {
    d.balloon = yes_no("Will there be a balloon payment? (Y/N) ") == 'Y';
    if (d.balloon) {
      ask("Enter balloon payment due date (MM/YY) ");
      int x = screen::where_x(), y = screen::where_y();
      std::string text;
      base::LINE_INPUT(text);
      int day;
      base::CHECK_DATE(x, y, text, d.balloon_month, day, d.balloon_year);
      base::clear_row(22);
    }
    for (;;) {
      ask("Enter month and year of first payment (MM/YY) ");
      int x = screen::where_x(), y = screen::where_y();
      std::string text;
      base::LINE_INPUT(text);
      if (!text.empty()) {
        int day;
        base::CHECK_DATE(x, y, text, d.first_month, day, d.first_year);
        break;
      }
      if (!d.balloon) {
        d.first_month = 1;
        d.first_year = 1;
        break;
      }
      base::clear_row(22);
      screen::write(kBalloonNeedsDateText);
      timing::delay(5000);
    }
    base::clear_row(22);
    if (balloon_date_ok(d)) return;
    base::MESSAGE_LINE(kBalloonBeforeFirstText);
  }
}

void ask_questions(Options& o) {
  screen::text_color(15);
  base::clear_row(22);
  o.print = yes_no("Do you want the amortization table printed? (Y/N) ") == 'Y';
  if (o.print) {
    o.texts.customer = line_answer("Enter customer`s name for report (or return)-- ");
    o.texts.agent = line_answer("Enter the agents name for the report- ");
    o.texts.notes = line_answer("Enter any notes for the report (or return)-- ");
    base::clear_row(22);
    base::clear_row(23);
  }
  ask_dates(o.dates);
  for (;;) {
    std::string text = line_answer("Enter fiscal start month (or return for calender year) ");
    base::clear_row(22);
    if (closing_month(text, o.dates.closing_month)) return;
    base::MESSAGE_LINE(kFiscalMonthText);
  }
}

// The "Table based on" note on the bar of row 8, when the table's payment is
// not the one the loan screen showed.
void table_note(const LoanFigures& f, const TableBasis& basis) {
  std::string shown = num::format_real(basis.payment, 0, 2);
  base::REMOVE_BLANKS(shown);
  screen::goto_xy(8, 8);
  screen::text_color(0);
  screen::text_background(7);
  screen::write("  Table based on- Rate=" + num::format_real(f.rate, 4, 2) + "%  Payment= $" +
                shown + "  Term= " + std::to_string(basis.payments) + " months");
  screen::text_color(15);
  screen::text_background(0);
}

// The year-end line on row 24, and the pause before the next year when the
// listing is only on the screen and goes on.
void year_end(const Options& o, const ScheduleRow& row, bool more) {
  if (!o.print) base::STOP_NOTICE(false, false);
  screen::window(1, 1, 80, 25);
  screen::goto_xy(1, 24);
  screen::write("YTD interest paid= $" + amount_text(row.ytd_interest) +
                "   YTD principal paid= $" + amount_text(row.ytd_principal));
  if (!o.print && more) {
    screen::goto_xy(1, 25);
    screen::write("Please push any key to continue");
    // The whole key: an extended key's scan code left waiting would bring up
    // the continue question.
    int key;
    bool extended;
    base::READ_KEY(key, extended);
    base::clear_row(24);
    base::clear_row(25);
  }
}

// A key pressed during the listing brings up the continue question. Returns
// false when the answer is N.
bool keep_listing() {
  base::read_answer_key();  // the whole key: a scan code would answer the question
  int x = screen::where_x(), y = screen::where_y();
  screen::window(1, 1, 80, 25);
  screen::goto_xy(1, 23);
  screen::write("Do you want to continue (Y/N) ");
  int answer = base::read_answer_key();
  base::CHECK_YES_NO(answer, 31, 23);
  base::clear_row(23);
  if (answer == 'N') return false;
  screen::window(1, 11, 80, 23);
  screen::goto_xy(x, y);
  return true;
}

// The listing on the screen, one fiscal year at a time, beside the report.
class Listing final : public RowView {
 public:
  Listing(const Options& o, const SCHEDULE& s, const ReportDestination& report)
      : o_(o), s_(s), report_(report) {}

  void show(const ScheduleRow& row, std::size_t number) override {
    screen::writeln(month_text(row.month) + "/" + year_text(row.year) + "      " +
                    amount_text(row.principal) + "   " + amount_text(row.interest) + "    " +
                    amount_text(row.balance) + "  " + amount_text(row.principal_to_date) + "   " +
                    amount_text(row.interest_to_date));
    if (row.year_end) year_end(o_, row, more(number));
  }

  bool go_on(const ScheduleRow& row, std::size_t number) override {
    if (report_.ending) throw *report_.ending;
    if (row.year_end) {
      base::STOP_NOTICE(o_.print, true);
      screen::goto_xy(1, 1);
      if (more(number)) screen::clr_scr();
    }
    return !keyboard::key_pressed() || keep_listing();
  }

 private:
  // Payments left to list by the listing's limit: the row that pays the loan
  // off early still pauses, and clears, as any year end does.
  bool more(std::size_t number) const { return static_cast<int>(number) < s_.last; }

  const Options& o_;
  const SCHEDULE& s_;
  const ReportDestination& report_;
};

// The printer, with the configuration's paper settings, and the questions
// the report asks through this screen.
ReportDestination printer_report() {
  ReportDestination r;
  r.plain_paper = base::PLAIN_PAPER;
  r.company = base::COMPANY_NAME;
  r.pause_pages = base::PAUSE_PAGES;
  r.check_printer = base::PRINTER_CHECK;
  r.message = [](std::string_view text) { base::MESSAGE_LINE(text); };
  return r;
}

}  // namespace

void AMORTIZE(const LoanFigures& f) {
  TableBasis basis;
  if (const char* refusal = plan_table(f, basis)) {
    base::MESSAGE_LINE(refusal);
    return;
  }
  calculating_notice();
  if (basis.differs) table_note(f, basis);

  Options o;
  ask_questions(o);
  SCHEDULE s;
  build_schedule(f, basis, o.dates, ExtraPayments{}, s);
  ReportDestination report = printer_report();
  // The listing on the screen, and the report beside it. A termination signal
  // (a hang-up, SIGTERM) at any wait while it prints does not cut the report:
  // the rest of it is printed at once, without the screen, the keys or
  // further pauses, and the program ends afterwards.
  bool first_page = false;
  RowWalk walk;
  try {
    if (o.print) {
      LoanFigures table = f;
      table.payment = basis.payment;
      print_title_page(report, o.texts, table);
      if (report.ending) throw *report.ending;
    }

    base::color_or_low_video(14);
    screen::goto_xy(1, 9);
    screen::write(std::string("Payment     Principal    Interest     Balance") +
                  "    Principal    Interest");
    screen::goto_xy(1, 10);
    screen::write(std::string("date        paid         paid         remaining") +
                  "   to date      to date");
    screen::text_color(15);
    if (o.print) print_first_page(report);
    first_page = true;
    base::STOP_NOTICE(o.print, true);
    screen::clr_scr();

    Listing listing(o, s, report);
    walk_rows(s, o.print ? &report : nullptr, walk, listing);
  } catch (const platform::ProgramEnd& e) {
    if (!o.print || !e.signalled) throw;
    report.ending = e;
    report.pause_pages = false;
    if (!first_page) print_first_page(report);
    print_rest(report, s, walk.next, walk.years_on_page, o.dates.balloon, {});
    throw;
  }
  const std::size_t listed = walk.next;

  // Closing.
  base::STOP_NOTICE(o.print, false);
  screen::window(1, 1, 80, 25);
  if (o.dates.balloon) {
    double balance = listed > 0 ? s.rows[listed - 1].balance : f.principal;
    base::color_or_low_video(14);
    screen::goto_xy(65, 3);
    screen::write("Balloon");
    screen::goto_xy(65, 4);
    screen::write("Payment Due");
    screen::goto_xy(65, 5);
    screen::write("$ " + amount_text(balance));
    screen::text_color(15);
    if (o.print) print_balloon(report, balance);
  } else if (s.paid_off && listed == s.rows.size()) {
    base::clear_row(25);
    base::color_or_low_video(14);
    screen::write("Final payment is-  $" + amount_text(s.final_payment));
    screen::text_color(15);
    if (o.print) print_final_payment(report, s.final_payment);
  }
  if (o.print) print_end(report);
  base::clear_row(23);
  screen::write("Press any key to return to the mini-menu");
  base::read_answer_key();
  for (int row = 9; row <= 25; ++row) base::clear_row(row);
  screen::window(1, 1, 80, 25);
  base::WIPE_BARS();
}

}  // namespace loans
