// The printed amortization report (see amortization_report.h). The printer
// counts no lines: pages follow the fiscal years, and each page ends with a
// line that holds the form-feed character.
#include "loans/amortization_report.h"

#include "base/numbers.h"
#include "platform/printer.h"

namespace loans {
namespace {

// Turns a loan schedule into report lines, all of which pass through put, so the same code fills a
// caller's vector or feeds the printer. A full report runs in a fixed order: title page, first
// heading, rows with their year blocks, closing lines, last form feed. The row position and the
// count of years on the page live in a RowWalk, so one caller can stop partway and print_rest can
// finish from there. The destination record is the shared state: once its ending field is set,
// later printer checks and the closing message are skipped.
constexpr char kFormFeed = 12;

void put(ReportDestination& r, const std::string& line) {
  if (r.lines)
    r.lines->push_back(line);
  else
    printer::writeln(line);
}

void empty_lines(ReportDestination& r, int count) {
  for (int k = 0; k < count; ++k) put(r, "");
}

// The printer check, where the printer waits for paper. A termination signal
// while it waits does not cut the report: the pauses are over, and the report
// goes on to its end before the program ends (r.ending).
void check_printer(ReportDestination& r) {
  // Testing r.ending here means that a report already ended by a signal cannot start another wait,
  // whichever page asks for it.
  if (r.lines || r.ending || !r.check_printer) return;
  try {
    r.check_printer();
  } catch (const platform::ProgramEnd& e) {
    // Only a signalled end is held back in r.ending; any other program end is thrown on and
    // abandons the report at this point.
    if (!e.signalled) throw;
    r.ending = e;
    r.pause_pages = false;
  }
}

void form_feed_line(ReportDestination& r) { put(r, std::string(1, kFormFeed)); }

}  // namespace

void PRINT_COLUMN_HEADER(ReportDestination& r) {
  put(r, std::string("Payment     Principal     Interest       Balance") +
             "      Principal      Interest");
  put(r, std::string("date        paid            paid         remaining") +
             "     to date       to date");
}

void print_title_page(ReportDestination& r, const ReportTexts& texts, const LoanFigures& f) {
  check_printer(r);
  empty_lines(r, 10);
  if (r.plain_paper) {
    put(r, "                    Amortization Table.");
    put(r, "                        Prepared by ");
    put(r, "            " + r.company);
  } else {
    empty_lines(r, 1);
  }
  empty_lines(r, 1);
  // The empty lines around the customer and agent are written either way, so leaving one of them
  // out shortens the page by just that line.
  if (!texts.customer.empty())
    put(r, "                   Prepared especially for: " + texts.customer);
  empty_lines(r, 1);
  if (!texts.agent.empty()) put(r, "                                   Agent: " + texts.agent);
  empty_lines(r, 1);
  put(r, "   " + texts.notes);
  empty_lines(r, 12);
  put(r, "            Principal amount-- $ " + amount_text(f.principal));
  put(r, "            Mortgage term-- " + num::format_real(f.term, 4, 1) + " years");
  put(r, "            Interest rate-- " + num::format_real(f.rate, 3, 1) + " percent");
  put(r, "            Monthly payments-- $ " + amount_text(f.payment));
  empty_lines(r, 1);
  form_feed_line(r);
  // The wait comes after the form feed, so it falls between two pages. Unlike the check that opens
  // the title page, it depends on pause_pages.
  if (r.pause_pages) check_printer(r);
  empty_lines(r, 1);
}

void print_first_page(ReportDestination& r) {
  empty_lines(r, 12);
  PRINT_COLUMN_HEADER(r);
}

void print_row(ReportDestination& r, const ScheduleRow& row) {
  put(r, month_text(row.month) + "/" + year_text(row.year) + "       " +
             amount_text(row.principal) + "    " + amount_text(row.interest) + "     " +
             amount_text(row.balance) + "  " + amount_text(row.principal_to_date) + "   " +
             amount_text(row.interest_to_date));
}

void print_year_end(ReportDestination& r, const ScheduleRow& row, int& years_on_page) {
  empty_lines(r, 1);
  put(r, "YTD interest paid= $" + amount_text(row.ytd_interest) + "   YTD Principal paid= $" +
             amount_text(row.ytd_principal));
  empty_lines(r, 1);
  ++years_on_page;
  // The year just finished is already counted: from a start of 1, three year ends give 2, 3 and 4,
  // so the third one turns the page and sets the count back to 1. With fewer than two payments
  // remaining the page is not turned, and a single last payment stays below this block.
  if (years_on_page >= 4 && row.remaining >= 2) {
    put(r, "     " + std::string(1, kFormFeed));
    if (r.pause_pages) check_printer(r);
    empty_lines(r, 10);
    PRINT_COLUMN_HEADER(r);
    empty_lines(r, 1);
    years_on_page = 1;
  }
}

void print_balloon(ReportDestination& r, double balance) {
  empty_lines(r, 1);
  put(r, "Balloon payment due.  Amount- $ " + amount_text(balance));
}

void print_final_payment(ReportDestination& r, double final_payment) {
  empty_lines(r, 1);
  put(r, "Final payment is- $" + amount_text(final_payment));
}

void print_end(ReportDestination& r) {
  form_feed_line(r);
  if (r.lines) return;
  // The job is ended even when the program is ending; only the message about its outcome is then
  // left out.
  const printer::Outcome outcome = printer::end_job();
  if (r.ending || !r.message) return;
  // A report that did not reach the printer is never lost without a word.
  switch (outcome) {
    case printer::Outcome::kPrinted:
      break;
    case printer::Outcome::kFellBack:
      r.message(printer::kFellBackMessage);
      break;
    case printer::Outcome::kLost:
      r.message(printer::kLostMessage);
      break;
  }
}

void RowView::show(const ScheduleRow&, std::size_t) {}
bool RowView::go_on(const ScheduleRow&, std::size_t) { return true; }

void walk_rows(const SCHEDULE& s, ReportDestination* r, RowWalk& walk, RowView& view) {
  while (walk.next < s.rows.size()) {
    const ScheduleRow& row = s.rows[walk.next];
    const std::size_t number = walk.next + 1;
    view.show(row, number);
    if (r) {
      print_row(*r, row);
      if (row.year_end) print_year_end(*r, row, walk.years_on_page);
    }
    // Moving on before the view is asked means that, when go_on stops the walk, walk.next already
    // names the first unprinted row, and print_rest can start there without repeating or skipping
    // one.
    walk.next = number;
    if (!view.go_on(row, number)) return;
  }
}

void print_rest(ReportDestination& r, const SCHEDULE& s, std::size_t from, int years_on_page,
                bool balloon, const std::vector<std::string>& closing) {
  RowWalk walk{from, years_on_page};
  RowView nothing_beside;
  walk_rows(s, &r, walk, nothing_beside);
  // A balloon report without rows gets neither line, because the balloon amount is the balance of
  // the last row.
  if (balloon && !s.rows.empty())
    print_balloon(r, s.rows.back().balance);
  else if (!balloon && s.paid_off)
    print_final_payment(r, s.final_payment);
  for (const std::string& line : closing) put(r, line);
  print_end(r);
}

void print_report(ReportDestination& r, const ReportTexts& texts, const LoanFigures& f,
                  const SCHEDULE& s, bool balloon, const std::vector<std::string>& closing) {
  print_title_page(r, texts, f);
  print_first_page(r);
  print_rest(r, s, 0, 1, balloon, closing);
}

}  // namespace loans
