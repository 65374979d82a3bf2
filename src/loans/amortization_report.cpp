// The printed amortization report (see amortization_report.h). The printer
// counts no lines: pages follow the fiscal years, and each page ends with a
// line that holds the form-feed character.
#include "loans/amortization_report.h"

#include "base/numbers.h"
#include "platform/printer.h"

namespace loans {
namespace {

constexpr char FORM_FEED = 12;

void put(REPORT_DESTINATION& r, const std::string& line) {
  if (r.lines)
    r.lines->push_back(line);
  else
    printer::writeln(line);
}

void empty_lines(REPORT_DESTINATION& r, int count) {
  for (int k = 0; k < count; ++k) put(r, "");
}

// The printer check, where the printer waits for paper. A termination signal
// while it waits does not cut the report: the pauses are over, and the report
// goes on to its end before the program ends (r.ending).
void check_printer(REPORT_DESTINATION& r) {
  if (r.lines || r.ending || !r.check_printer) return;
  try {
    r.check_printer();
  } catch (const platform::ProgramEnd& e) {
    if (!e.signalled) throw;
    r.ending = e;
    r.pause_pages = false;
  }
}

void form_feed_line(REPORT_DESTINATION& r) { put(r, std::string(1, FORM_FEED)); }

}  // namespace

void PRINT_COLUMN_HEADER(REPORT_DESTINATION& r) {
  put(r, std::string("Payment     Principal     Interest       Balance") +
             "      Principal      Interest");
  put(r, std::string("date        paid            paid         remaining") +
             "     to date       to date");
}

void PRINT_TITLE_PAGE(REPORT_DESTINATION& r, const REPORT_TEXTS& texts, const LOAN_FIGURES& f) {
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
  if (!texts.customer.empty())
    put(r, "                   Prepared especially for: " + texts.customer);
  empty_lines(r, 1);
  if (!texts.agent.empty()) put(r, "                                   Agent: " + texts.agent);
  empty_lines(r, 1);
  put(r, "   " + texts.notes);
  empty_lines(r, 12);
  put(r, "            Principal amount-- $ " + amount_text(f.PRINCIPAL));
  put(r, "            Mortgage term-- " + num::format_real(f.TERM, 4, 1) + " years");
  put(r, "            Interest rate-- " + num::format_real(f.RATE, 3, 1) + " percent");
  put(r, "            Monthly payments-- $ " + amount_text(f.PAYMENT));
  empty_lines(r, 1);
  form_feed_line(r);
  if (r.pause_pages) check_printer(r);
  empty_lines(r, 1);
}

void PRINT_FIRST_PAGE(REPORT_DESTINATION& r) {
  empty_lines(r, 12);
  PRINT_COLUMN_HEADER(r);
}

void PRINT_ROW(REPORT_DESTINATION& r, const SCHEDULE_ROW& row) {
  put(r, MONTH_TEXT(row.month) + "/" + YEAR_TEXT(row.year) + "       " +
             amount_text(row.principal) + "    " + amount_text(row.interest) + "     " +
             amount_text(row.balance) + "  " + amount_text(row.principal_to_date) + "   " +
             amount_text(row.interest_to_date));
}

void PRINT_YEAR_END(REPORT_DESTINATION& r, const SCHEDULE_ROW& row, int& years_on_page) {
  empty_lines(r, 1);
  put(r, "YTD interest paid= $" + amount_text(row.ytd_interest) + "   YTD Principal paid= $" +
             amount_text(row.ytd_principal));
  empty_lines(r, 1);
  ++years_on_page;
  if (years_on_page >= 4 && row.remaining >= 2) {
    put(r, "     " + std::string(1, FORM_FEED));
    if (r.pause_pages) check_printer(r);
    empty_lines(r, 10);
    PRINT_COLUMN_HEADER(r);
    empty_lines(r, 1);
    years_on_page = 1;
  }
}

void PRINT_BALLOON(REPORT_DESTINATION& r, double balance) {
  empty_lines(r, 1);
  put(r, "Balloon payment due.  Amount- $ " + amount_text(balance));
}

void PRINT_FINAL_PAYMENT(REPORT_DESTINATION& r, double final_payment) {
  empty_lines(r, 1);
  put(r, "Final payment is- $" + amount_text(final_payment));
}

void PRINT_END(REPORT_DESTINATION& r) {
  form_feed_line(r);
  if (r.lines) return;
  const printer::Outcome outcome = printer::end_job();
  if (r.ending || !r.message) return;
  // A report that did not reach the printer is never lost without a word.
  switch (outcome) {
    case printer::Outcome::Printed:
      break;
    case printer::Outcome::FellBack:
      r.message(printer::FELL_BACK_MESSAGE);
      break;
    case printer::Outcome::Lost:
      r.message(printer::LOST_MESSAGE);
      break;
  }
}

void ROW_VIEW::show(const SCHEDULE_ROW&, std::size_t) {}
bool ROW_VIEW::go_on(const SCHEDULE_ROW&, std::size_t) { return true; }

void WALK_ROWS(const SCHEDULE& s, REPORT_DESTINATION* r, ROW_WALK& walk, ROW_VIEW& view) {
  while (walk.next < s.rows.size()) {
    const SCHEDULE_ROW& row = s.rows[walk.next];
    const std::size_t number = walk.next + 1;
    view.show(row, number);
    if (r) {
      PRINT_ROW(*r, row);
      if (row.year_end) PRINT_YEAR_END(*r, row, walk.years_on_page);
    }
    walk.next = number;
    if (!view.go_on(row, number)) return;
  }
}

void PRINT_REST(REPORT_DESTINATION& r, const SCHEDULE& s, std::size_t from, int years_on_page,
                bool balloon, const std::vector<std::string>& closing) {
  ROW_WALK walk{from, years_on_page};
  ROW_VIEW nothing_beside;
  WALK_ROWS(s, &r, walk, nothing_beside);
  if (balloon && !s.rows.empty())
    PRINT_BALLOON(r, s.rows.back().balance);
  else if (!balloon && s.paid_off)
    PRINT_FINAL_PAYMENT(r, s.final_payment);
  for (const std::string& line : closing) put(r, line);
  PRINT_END(r);
}

void PRINT_REPORT(REPORT_DESTINATION& r, const REPORT_TEXTS& texts, const LOAN_FIGURES& f,
                  const SCHEDULE& s, bool balloon, const std::vector<std::string>& closing) {
  PRINT_TITLE_PAGE(r, texts, f);
  PRINT_FIRST_PAGE(r);
  PRINT_REST(r, s, 0, 1, balloon, closing);
}

}  // namespace loans
