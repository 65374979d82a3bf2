// The printed amortization report: a title page with the loan figures, then
// listing pages of payment rows with year-to-date blocks, three fiscal years
// to a page, and the closing balloon or final payment line. The amortization
// table calls each step at its moment; every line goes to the printer.
#pragma once

#include <string>

namespace loans {

// The two heading lines of a listing page.
void PRINT_COLUMN_HEADER();
// Printer check, the title page and its form feed, the pause for paper when
// pages pause, and the empty first line of the next page.
void PRINT_TITLE_PAGE(const std::string& customer, const std::string& agent,
                      const std::string& notes, double P, double T, double R, double payment);
// The heading of the first listing page.
void PRINT_FIRST_PAGE();
// One payment row; the month text is two characters, the year text two digits.
void PRINT_ROW(const std::string& month, const std::string& year, double principal_part,
               double interest_part, double balance, double principal_to_date,
               double interest_to_date);
// The year-to-date block, and a new page after the third year of a page when at
// least two payments remain. `years_on_page` runs from 1 and is kept by the
// caller.
void PRINT_YEAR_END(double ytd_interest, double ytd_principal, int& years_on_page,
                    int payments_remaining);
void PRINT_BALLOON(const std::string& balance_text);
void PRINT_FINAL_PAYMENT(const std::string& final_text);
// The last form feed; the print job ends. When the print command failed or
// could not start, the message line says that the report is in PRINTER.TXT.
void PRINT_END();

}  // namespace loans
