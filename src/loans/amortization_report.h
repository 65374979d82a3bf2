// The printed amortization report: a title page with the loan figures, then
// listing pages of payment rows with year-to-date blocks, three fiscal years
// to a page, and the closing balloon or final payment line. The report
// formats and prints; what it asks of the user (the printer check, the
// message when a report missed the printer) the screen that prints it hands
// in. The amortization table walks the rows with its listing beside the
// report (walk_rows) and the lines go to the printer; keystead-loan prints a
// whole schedule the same way and collects the lines.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loans/loan_figures.h"
#include "loans/schedule.h"
#include "platform/backend.h"

namespace loans {

// Where the report goes, and the paper settings it is printed with.
struct ReportDestination {
  // Null: the printer, where the printer check waits before the title page
  // and, when pages pause, after every form feed but the last. Otherwise the
  // lines are collected here, without line ends, and nothing waits.
  std::vector<std::string>* lines = nullptr;
  bool plain_paper = false;  // plain paper: a title and the company name; else letterhead
  std::string company;
  bool pause_pages = false;
  // Set when a termination signal ended a printer check: the report is
  // printed on without pauses, and the program ends once it is finished.
  std::optional<platform::ProgramEnd> ending;
  // For the printer, from the screen that prints: the printer check, which
  // waits until the printer has paper, and the message line, which tells of a
  // report that did not reach the printer. Either may be empty.
  std::function<void()> check_printer;
  std::function<void(std::string_view)> message;
};

// The report texts asked for before printing; empty ones are left out.
struct ReportTexts {
  std::string customer, agent, notes;
};

// The two heading lines of a listing page.
void PRINT_COLUMN_HEADER(ReportDestination& r);
// The title page for the figures (their payment is the table payment) and its
// form feed, and the empty first line of the next page.
void print_title_page(ReportDestination& r, const ReportTexts& texts, const LoanFigures& f);
// The heading of the first listing page.
void print_first_page(ReportDestination& r);
void print_row(ReportDestination& r, const ScheduleRow& row);
// The year-to-date block of a year-end row, and a new page after the third
// year of a page when at least two payments remain. `years_on_page` runs from
// 1 and is kept by the caller.
void print_year_end(ReportDestination& r, const ScheduleRow& row, int& years_on_page);
void print_balloon(ReportDestination& r, double balance);
void print_final_payment(ReportDestination& r, double final_payment);
// The last form feed; a print job ends. When the print command failed or
// could not start, the message line says that the report is in PRINTER.TXT
// (unless the program is ending: nothing may wait then).
void print_end(ReportDestination& r);

// Where a walk through a schedule's rows stands: the next row to list, and
// the fiscal years on the report's page so far (from 1).
struct RowWalk {
  std::size_t next = 0;
  int years_on_page = 1;
};
// What a walk shows beside the report: show() before a row is printed,
// go_on() after it; the walk ends where go_on() returns false. `number`
// counts the rows listed, this one included.
struct RowView {
  virtual ~RowView() = default;
  virtual void show(const ScheduleRow& row, std::size_t number);
  virtual bool go_on(const ScheduleRow& row, std::size_t number);
};
// The one walk through a schedule's rows, from walk.next on: each row is
// shown, then printed with its year-to-date block and page break (when `r`
// is given), and walk.next moves past it before the view is asked to go on.
void walk_rows(const SCHEDULE& s, ReportDestination* r, RowWalk& walk, RowView& view);

// The rest of a schedule's report from row `from` on (`years_on_page` as the
// caller kept it): the rows and year-to-date blocks, the balloon line (when
// `balloon`) or the final payment line, the `closing` lines and the last form
// feed.
void print_rest(ReportDestination& r, const SCHEDULE& s, std::size_t from, int years_on_page,
                bool balloon, const std::vector<std::string>& closing);

// The whole report of a finished schedule, step by step as the table prints
// it while it lists every row: the title page, the listing pages, the balloon
// line (when `balloon`) or the final payment line, then the `closing` lines
// and the last form feed.
void print_report(ReportDestination& r, const ReportTexts& texts, const LoanFigures& f,
                  const SCHEDULE& s, bool balloon, const std::vector<std::string>& closing);

}  // namespace loans
