// The printed amortization report (see amortization_report.h). The printer
// counts no lines: pages follow the fiscal years, and each page ends with a
// line that holds the form-feed character.
#include "loans/amortization_report.h"

#include "base/configuration.h"
#include "base/console.h"
#include "base/numbers.h"
#include "platform/printer.h"

namespace loans {
namespace {

constexpr char FORM_FEED = 12;

std::string amount(double v) { return num::format_real(v, 10, 2); }

void empty_lines(int count) {
  for (int k = 0; k < count; ++k) printer::writeln("");
}

void form_feed_line() { printer::writeln(std::string(1, FORM_FEED)); }

}  // namespace

void PRINT_COLUMN_HEADER() {
  printer::writeln(std::string("Payment     Principal     Interest       Balance") +
                   "      Principal      Interest");
  printer::writeln(std::string("date        paid            paid         remaining") +
                   "     to date       to date");
}

void PRINT_TITLE_PAGE(const std::string& customer, const std::string& agent,
                      const std::string& notes, double P, double T, double R, double payment) {
  base::PRINTER_CHECK();
  empty_lines(10);
  if (base::PLAIN_PAPER) {
    printer::writeln("                    Amortization Table.");
    printer::writeln("                        Prepared by ");
    printer::writeln("            " + base::COMPANY_NAME);
  } else {
    empty_lines(1);
  }
  empty_lines(1);
  if (!customer.empty())
    printer::writeln("                   Prepared especially for: " + customer);
  empty_lines(1);
  if (!agent.empty()) printer::writeln("                                   Agent: " + agent);
  empty_lines(1);
  printer::writeln("   " + notes);
  empty_lines(12);
  printer::writeln("            Principal amount-- $ " + amount(P));
  printer::writeln("            Mortgage term-- " + num::format_real(T, 4, 1) + " years");
  printer::writeln("            Interest rate-- " + num::format_real(R, 3, 1) + " percent");
  printer::writeln("            Monthly payments-- $ " + amount(payment));
  empty_lines(1);
  form_feed_line();
  if (base::PAUSE_PAGES) base::PRINTER_CHECK();
  empty_lines(1);
}

void PRINT_FIRST_PAGE() {
  empty_lines(12);
  PRINT_COLUMN_HEADER();
}

void PRINT_ROW(const std::string& month, const std::string& year, double principal_part,
               double interest_part, double balance, double principal_to_date,
               double interest_to_date) {
  printer::writeln(month + "/" + year + "       " + amount(principal_part) + "    " +
                   amount(interest_part) + "     " + amount(balance) + "  " +
                   amount(principal_to_date) + "   " + amount(interest_to_date));
}

void PRINT_YEAR_END(double ytd_interest, double ytd_principal, int& years_on_page,
                    int payments_remaining) {
  empty_lines(1);
  printer::writeln("YTD interest paid= $" + amount(ytd_interest) + "   YTD Principal paid= $" +
                   amount(ytd_principal));
  empty_lines(1);
  ++years_on_page;
  if (years_on_page >= 4 && payments_remaining >= 2) {
    printer::writeln("     " + std::string(1, FORM_FEED));
    if (base::PAUSE_PAGES) base::PRINTER_CHECK();
    empty_lines(10);
    PRINT_COLUMN_HEADER();
    empty_lines(1);
    years_on_page = 1;
  }
}

void PRINT_BALLOON(const std::string& balance_text) {
  empty_lines(1);
  printer::writeln("Balloon payment due.  Amount- $ " + balance_text);
}

void PRINT_FINAL_PAYMENT(const std::string& final_text) {
  empty_lines(1);
  printer::writeln("Final payment is- $" + final_text);
}

void PRINT_END() {
  form_feed_line();
  // A report that did not reach the printer is never lost without a word.
  switch (printer::end_job()) {
    case printer::Outcome::Printed:
      break;
    case printer::Outcome::FellBack:
      base::MESSAGE_LINE(printer::FELL_BACK_MESSAGE);
      break;
    case printer::Outcome::Lost:
      base::MESSAGE_LINE(printer::LOST_MESSAGE);
      break;
  }
}

}  // namespace loans
