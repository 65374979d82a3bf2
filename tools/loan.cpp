// keystead-loan: the loan screen's calculations from the command line. The
// figures are checked, solved, scheduled and compared by the loan screens' own
// code (src/loans), and worded in their sentences, so the command and the
// screens cannot disagree.
//
//   keystead-loan solve    FIGURES                 the missing figure, in the screen's sentence
//   keystead-loan schedule FIGURES [DATES] [--extra AMOUNT [--extra-from MM/YY]]
//                          [--format text|csv]     the amortization schedule
//   keystead-loan compare  FIGURES [--format text|csv]   the comparison grid
//
// FIGURES are three of --principal, --years, --rate and --payment (all four
// for schedule and compare). DATES are the amortization table's answers:
// --first MM/YY, --fiscal MONTH, --balloon MM/YY. --help, --version and a
// wrong command line are handled as in every tool (command_line.h).
//
// Exit status: 0 done; 1 refused, with the loan screen's words on standard
// error; 2 the command line is wrong.
#include <cctype>
#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/date_entry.h"
#include "base/numbers.h"
#include "command_line.h"
#include "loans/amortization_report.h"
#include "loans/comparison.h"
#include "loans/loan_calculation.h"
#include "loans/loan_solver.h"
#include "loans/schedule.h"
#include "storage/csv.h"

namespace {

const cli::Tool TOOL = {
    "keystead-loan",
    "usage: keystead-loan solve    FIGURES\n"
    "       keystead-loan schedule FIGURES [--first MM/YY] [--fiscal MONTH] [--balloon MM/YY]\n"
    "                              [--extra AMOUNT [--extra-from MM/YY]] [--format text|csv]\n"
    "       keystead-loan compare  FIGURES [--format text|csv]\n",
    "Works out loans as the loan screen of keystead does, with the same rounding,\n"
    "sentences and refusals.\n"
    "\n"
    "  solve      the missing one of three figures, in the screen's sentence\n"
    "  schedule   the amortization table: the printed report's lines (text) or\n"
    "             one row per payment and per fiscal year end (csv)\n"
    "  compare    the mortgage comparison grid: principals across, rates down\n"
    "\n"
    "FIGURES (three of them; schedule and compare also take all four):\n"
    "  --principal P     the amount borrowed, in dollars\n"
    "  --years T         the term in years (at most 45)\n"
    "  --rate R          the yearly interest rate in percent (at most 25)\n"
    "  --payment M       the monthly payment, in dollars\n"
    "\n"
    "  --first MM/YY     the first payment (otherwise the dates count the loan's\n"
    "                    own months and years, 1/1 to 12/1, then 1/2 ...)\n"
    "  --fiscal MONTH    the month a fiscal year starts (otherwise January)\n"
    "  --balloon MM/YY   a balloon payment due with that month's payment\n"
    "  --extra AMOUNT    an extra principal payment with every monthly payment\n"
    "  --extra-from MM/YY  the first payment that carries it (needs --first)\n"
    "  --format FORMAT   text (the default) or csv\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Exit status: 0 done; 1 the figures were refused (the reason on standard\n"
    "error, in the loan screen's words); 2 the command line is wrong.\n"};

enum Option : int {
  OPT_PRINCIPAL = 256,
  OPT_YEARS,
  OPT_RATE,
  OPT_PAYMENT,
  OPT_FIRST,
  OPT_FISCAL,
  OPT_BALLOON,
  OPT_EXTRA,
  OPT_EXTRA_FROM,
  OPT_FORMAT,
  OPT_TOTALS
};

struct Args {
  std::string command;
  // The typed figures in the order the loan screen asks for them; `given`
  // tells which options were there at all.
  std::string typed[4];
  bool given[4] = {};
  std::optional<std::string> first, balloon, extra, extra_from;
  std::string fiscal;           // empty: a calendar year
  std::string format = "text";  // text, csv or json
  bool totals_csv = false;      // schedule: the fiscal years' totals in place of the rows
};

// The figures in the screen's order of asking.
constexpr loans::LoanFigure ASKED[4] = {loans::LoanFigure::PRINCIPAL, loans::LoanFigure::TERM,
                                        loans::LoanFigure::RATE, loans::LoanFigure::PAYMENT};

const std::vector<option> OPTIONS = {{"principal", required_argument, nullptr, OPT_PRINCIPAL},
                                     {"years", required_argument, nullptr, OPT_YEARS},
                                     {"rate", required_argument, nullptr, OPT_RATE},
                                     {"payment", required_argument, nullptr, OPT_PAYMENT},
                                     {"first", required_argument, nullptr, OPT_FIRST},
                                     {"fiscal", required_argument, nullptr, OPT_FISCAL},
                                     {"balloon", required_argument, nullptr, OPT_BALLOON},
                                     {"extra", required_argument, nullptr, OPT_EXTRA},
                                     {"extra-from", required_argument, nullptr, OPT_EXTRA_FROM},
                                     {"format", required_argument, nullptr, OPT_FORMAT},
                                     {"totals", required_argument, nullptr, OPT_TOTALS}};

std::string option_name(int code) {
  for (const option& o : OPTIONS)
    if (o.val == code) return std::string("--") + o.name;
  return "";
}

// The command line into `a`. False when the tool is done already: --help,
// --version, or a wrong command line (reported), with the exit status.
bool parse_args(int argc, char** argv, Args& a, int& status) {
  cli::Parsed p = cli::parse(argc, argv, OPTIONS);
  if (cli::settled(TOOL, p, status)) return false;
  auto wrong = [&](const std::string& what) {
    status = cli::usage_error(TOOL, what);
    return false;
  };
  if (p.operands.empty()) return wrong("no command given (solve, schedule or compare)");
  a.command = p.operands.front();
  if (a.command != "solve" && a.command != "schedule" && a.command != "compare")
    return wrong("unknown command '" + a.command + "'");
  if (p.operands.size() > 1) return wrong("too many arguments: '" + p.operands[1] + "'");
  for (const auto& [code, value] : p.options) {
    if (code >= OPT_PRINCIPAL && code <= OPT_PAYMENT) {
      a.typed[code - OPT_PRINCIPAL] = value;
      a.given[code - OPT_PRINCIPAL] = true;
      continue;
    }
    const bool schedule_only = code != OPT_FORMAT;
    if (schedule_only && a.command != "schedule")
      return wrong("the option '" + option_name(code) + "' belongs to schedule");
    switch (code) {
      case OPT_FIRST:
        a.first = value;
        break;
      case OPT_FISCAL:
        a.fiscal = value;
        break;
      case OPT_BALLOON:
        a.balloon = value;
        break;
      case OPT_EXTRA:
        a.extra = value;
        break;
      case OPT_EXTRA_FROM:
        a.extra_from = value;
        break;
      case OPT_FORMAT:
        if (value != "text" && value != "csv" && (value != "json" || a.command != "solve"))
          return wrong("unknown format '" + value + "' (text or csv" +
                       (a.command == "solve" ? ", json" : "") + ")");
        a.format = value;
        break;
      case OPT_TOTALS:
        if (value != "csv") return wrong("unknown totals format '" + value + "' (csv)");
        a.totals_csv = true;
        break;
    }
  }
  if (a.totals_csv && a.format != "text")
    return wrong("the option '--totals' gives the totals in place of the rows, without --format");
  if (a.extra_from && !a.extra) return wrong("the option '--extra-from' needs --extra");
  if (a.extra_from && !a.first) return wrong("the option '--extra-from' needs --first");
  return true;
}

void write_csv_row(const std::vector<std::string>& fields) { std::cout << csv::format_row(fields); }

// A refusal: the loan screen's words (without the blank some of them end
// with) on standard error, status 1.
int refuse(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::cerr << TOOL.name << ": " << text << "\n";
  return cli::EXIT_PROBLEMS;
}

// Two decimals, no blanks.
std::string plain_amount(double v) {
  std::string s = num::format_real(v, 0, 2);
  base::REMOVE_BLANKS(s);
  return s;
}

// Where the loan screen would read a figure other than as it is written (what
// it refuses outright, such as a letter or a leading 0, it refuses here too): a
// comma that cannot separate thousands (one not followed by exactly three
// digits, or after the decimal point; "2,5" would be 25), or nothing that
// reads as a number ("$", ",", "1.2.3", 400 digits), which the screen takes
// as a 0. The refusal naming the option and its value, or empty.
std::string misread(const std::string& option, const std::string& typed) {
  std::string text = typed;
  base::REMOVE_BLANKS(text);
  bool point = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '.') point = true;
    if (text[k] != ',') continue;
    std::size_t digits = 0;
    while (k + 1 + digits < text.size() &&
           std::isdigit(static_cast<unsigned char>(text[k + 1 + digits])))
      ++digits;
    const bool after_digit = k > 0 && std::isdigit(static_cast<unsigned char>(text[k - 1]));
    if (point || digits != 3 || !after_digit)
      return option + " '" + typed + "' is not a number: a comma there cannot separate thousands";
  }
  bool ok;
  std::string cleaned;
  loans::CLEAN_NUMBER(text, ok, cleaned);
  double v = 0;
  if (ok &&
      (cleaned.find_first_of("0123456789") == std::string::npos || !num::read_real(cleaned, v)))
    return option + " '" + typed + "' is not a number";
  return "";
}

// The figures checked as the loan screen checks each entry, and refused where
// the screen would misread them. Returns 0 with `entered` telling which were
// given, or the status of a refusal.
int read_figures(const Args& a, loans::LOAN_FIGURES& f, bool entered[4], int& count) {
  count = 0;
  for (int k = 0; k < 4; ++k) {
    entered[k] = false;
    if (!a.given[k]) continue;
    const std::string option = option_name(OPT_PRINCIPAL + k);
    if (std::string wrong = misread(option, a.typed[k]); !wrong.empty()) return refuse(wrong);
    const char* refusal =
        loans::CHECK_FIGURE(ASKED[k], a.typed[k], FIGURE(f, ASKED[k]), entered[k]);
    if (refusal) return refuse(refusal);
    count += entered[k];
  }
  return 0;
}

// Three figures given: the fourth solved as the loan screen solves it. With
// `all_four`, four given figures are taken as they are. Returns 0, or the
// status of a refusal; `solved` is the figure worked out (NONE for four).
int complete_figures(const Args& a, bool all_four, loans::LOAN_FIGURES& f,
                     loans::LoanFigure& solved) {
  bool entered[4];
  int count = 0;
  solved = loans::LoanFigure::NONE;
  if (int st = read_figures(a, f, entered, count)) return st;
  if (all_four && count == 4) return 0;
  if (count != 3) return refuse(loans::THREE_FIGURES_TEXT);
  for (int k = 0; k < 4; ++k)
    if (!entered[k]) solved = ASKED[k];
  const char* notice = nullptr;
  bool ok = loans::SOLVE_MISSING(f, solved, notice);
  if (!ok) return refuse(notice);
  // The solver could not find the figure: the screen shows a stand-in (a
  // rate of 0, a term of 1 year), which is no answer to give a script.
  if (notice) return refuse(notice);
  return 0;
}

// A figure as a script reads it: the shortest text that reads back as the
// same number, without an exponent.
std::string plain_number(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : "0";
}

// The figure a solve worked out as the screen's sentence gives it; the
// given ones as they were read.
std::string solve_figure(const loans::LOAN_FIGURES& f, loans::LoanFigure which,
                         loans::LoanFigure solved) {
  loans::LOAN_FIGURES g = f;
  double v = FIGURE(g, which);
  return which == solved ? plain_number(num::round_to(v, 2)) : plain_number(v);
}

const char* figure_word(loans::LoanFigure which) {
  switch (which) {
    case loans::LoanFigure::PRINCIPAL:
      return "principal";
    case loans::LoanFigure::TERM:
      return "years";
    case loans::LoanFigure::RATE:
      return "rate";
    default:
      return "payment";
  }
}

int run_solve(const Args& a) {
  loans::LOAN_FIGURES f;
  loans::LoanFigure solved;
  if (int st = complete_figures(a, false, f, solved)) return st;
  if (a.format == "text") {
    std::cout << loans::RESULT_SENTENCE(FIGURE(f, solved), solved) << "\n";
    return cli::EXIT_DONE;
  }
  constexpr loans::LoanFigure ORDER[4] = {loans::LoanFigure::PRINCIPAL, loans::LoanFigure::TERM,
                                          loans::LoanFigure::RATE, loans::LoanFigure::PAYMENT};
  if (a.format == "csv") {
    std::vector<std::string> names, values;
    for (loans::LoanFigure w : ORDER) {
      names.push_back(figure_word(w));
      values.push_back(solve_figure(f, w, solved));
    }
    names.push_back("solved");
    values.push_back(figure_word(solved));
    write_csv_row(names);
    write_csv_row(values);
  } else {
    std::cout << "{";
    for (loans::LoanFigure w : ORDER)
      std::cout << "\"" << figure_word(w) << "\": " << solve_figure(f, w, solved) << ", ";
    std::cout << "\"solved\": \"" << figure_word(solved) << "\"}\n";
  }
  return cli::EXIT_DONE;
}

// A date option: MM/YY by the loan screens' date rule, or with the year's
// four digits (MM/YYYY, or YYYY-MM as the CSV writes it). Years are counted
// from 1900, as the screens count them.
bool read_date(const std::string& text, int& month, int& year) {
  int day;
  if (base::PARSE_DATE(text, month, day, year)) return true;
  const std::size_t slash = text.find('/'), dash = text.find('-');
  std::string m, y;
  if (slash != std::string::npos && slash == text.rfind('/')) {
    m = text.substr(0, slash);
    y = text.substr(slash + 1);
  } else if (dash == 4 && slash == std::string::npos) {
    y = text.substr(0, 4);
    m = text.substr(5);
  } else {
    return false;
  }
  long mm = 0, yyyy = 0;
  if (y.size() != 4 || m.empty() || m.size() > 2 || !cli::whole_number(m, 1, 12, mm) ||
      !cli::whole_number(y, 1900, 2899, yyyy))
    return false;
  month = static_cast<int>(mm);
  year = static_cast<int>(yyyy) - 1900;
  return true;
}

// The amortization screen's answers from the options, refused as the screen
// refuses them. Returns 0 or the status of a refusal.
int read_dates(const Args& a, loans::SCHEDULE_DATES& d, loans::EXTRA_PAYMENTS& extra) {
  if (a.balloon) {
    if (!read_date(*a.balloon, d.balloon_month, d.balloon_year)) return refuse(base::DATE_MESSAGE);
    d.balloon = true;
  }
  if (a.first && !read_date(*a.first, d.first_month, d.first_year))
    return refuse(base::DATE_MESSAGE);
  if (d.balloon && !a.first) return refuse(loans::BALLOON_NEEDS_DATE_TEXT);
  if (!loans::BALLOON_DATE_OK(d)) return refuse(loans::BALLOON_BEFORE_FIRST_TEXT);
  if (!loans::CLOSING_MONTH(a.fiscal, d.closing_month)) return refuse(loans::FISCAL_MONTH_TEXT);
  if (a.extra) {
    if (std::string wrong = misread("--extra", *a.extra); !wrong.empty()) return refuse(wrong);
    bool ok;
    std::string cleaned;
    loans::CLEAN_NUMBER(*a.extra, ok, cleaned);
    if (!ok || !num::read_real(cleaned, extra.amount) || !(extra.amount <= loans::REAL_RANGE))
      return refuse("the extra payment '" + *a.extra + "' is not an amount");
  }
  if (a.extra_from) {
    int month, year;
    if (!read_date(*a.extra_from, month, year)) return refuse(base::DATE_MESSAGE);
    extra.from = loans::PAYMENT_NUMBER(d, month, year);
    if (extra.from < 1) return refuse("the extra payments cannot start before the first payment");
  }
  return 0;
}

// The date of a row as a script reads it: YYYY-MM, or the loan's own year
// and month (1-01 is its first month) when no first payment was given.
std::string row_date(const loans::SCHEDULE_ROW& row, bool dated) {
  std::string mm = (row.month < 10 ? "0" : "") + std::to_string(row.month);
  return std::to_string(dated ? row.year + 1900 : row.year) + "-" + mm;
}

// The fiscal year a row belongs to, named by the year it closes in.
int fiscal_year(const loans::SCHEDULE_ROW& row, const loans::SCHEDULE_DATES& d) {
  int year = d.first_year == 1 && d.first_month == 1 ? row.year : row.year + 1900;
  return row.month > d.closing_month ? year + 1 : year;
}

// One row per payment and nothing else.
void schedule_csv(const loans::SCHEDULE& s, const loans::SCHEDULE_DATES& d, bool dated) {
  write_csv_row(
      {"Payment", "Date", "Paid", "Interest", "Principal", "Extra", "Balance", "Fiscal year"});
  int k = 0;
  for (const loans::SCHEDULE_ROW& row : s.rows)
    write_csv_row({std::to_string(++k), row_date(row, dated),
                   plain_amount(row.principal + row.interest), plain_amount(row.interest),
                   plain_amount(row.principal), plain_amount(row.extra), plain_amount(row.balance),
                   std::to_string(fiscal_year(row, d))});
}

// One row per fiscal year, then the closing row with the final payment or
// the balloon and what extra payments save.
void totals_csv(const loans::SCHEDULE& s, const loans::SCHEDULE_DATES& d, bool balloon, bool extra,
                int months_saved, double interest_saved) {
  write_csv_row({"Fiscal year", "Payments", "Paid", "Interest", "Principal", "Extra", "Balance",
                 "Final payment", "Balloon payment", "Months saved", "Interest saved"});
  int payments = 0, all_payments = 0;
  double paid = 0, interest = 0, principal = 0, extra_paid = 0;
  double all_paid = 0, all_interest = 0, all_principal = 0, all_extra = 0;
  for (const loans::SCHEDULE_ROW& row : s.rows) {
    ++payments;
    paid += row.principal + row.interest;
    interest += row.interest;
    principal += row.principal;
    extra_paid += row.extra;
    if (!row.year_end) continue;
    write_csv_row({std::to_string(fiscal_year(row, d)), std::to_string(payments),
                   plain_amount(paid), plain_amount(interest), plain_amount(principal),
                   plain_amount(extra_paid), plain_amount(row.balance), "", "", "", ""});
    all_payments += payments;
    all_paid += paid;
    all_interest += interest;
    all_principal += principal;
    all_extra += extra_paid;
    payments = 0;
    paid = interest = principal = extra_paid = 0;
  }
  const double balance = s.rows.empty() ? 0 : s.rows.back().balance;
  write_csv_row({"Total", std::to_string(all_payments), plain_amount(all_paid),
                 plain_amount(all_interest), plain_amount(all_principal), plain_amount(all_extra),
                 plain_amount(balance), !balloon && s.paid_off ? plain_amount(s.final_payment) : "",
                 balloon ? plain_amount(balance) : "", extra ? std::to_string(months_saved) : "",
                 extra ? plain_amount(interest_saved) : ""});
}

int run_schedule(const Args& a) {
  loans::LOAN_FIGURES f;
  loans::LoanFigure solved;
  if (int st = complete_figures(a, true, f, solved)) return st;
  loans::TABLE_BASIS basis;
  if (const char* refusal = loans::PLAN_TABLE(f, basis)) return refuse(refusal);
  loans::SCHEDULE_DATES dates;
  loans::EXTRA_PAYMENTS extra;
  if (int st = read_dates(a, dates, extra)) return st;

  loans::SCHEDULE s;
  loans::BUILD_SCHEDULE(f, basis, dates, extra, s);
  int months_saved = 0;
  double interest_saved = 0;
  if (a.extra) {
    loans::SCHEDULE without;
    loans::BUILD_SCHEDULE(f, basis, dates, loans::EXTRA_PAYMENTS{}, without);
    loans::EXTRA_SAVINGS(without, s, months_saved, interest_saved);
  }
  if (a.format == "csv") {
    schedule_csv(s, dates, a.first.has_value());
    return cli::EXIT_DONE;
  }
  if (a.totals_csv) {
    totals_csv(s, dates, dates.balloon, a.extra.has_value(), months_saved, interest_saved);
    return cli::EXIT_DONE;
  }
  std::vector<std::string> closing;
  if (a.extra) {
    closing.push_back("");
    closing.push_back("Extra payments of $ " + plain_amount(extra.amount) + " a month save " +
                      std::to_string(months_saved) + " months and $ " +
                      plain_amount(interest_saved) + " of interest.");
  }
  std::vector<std::string> lines;
  loans::REPORT_DESTINATION report;  // letterhead, nothing waits
  report.lines = &lines;
  loans::LOAN_FIGURES table = f;
  table.PAYMENT = basis.payment;
  loans::PRINT_REPORT(report, {}, table, s, dates.balloon, closing);
  for (const std::string& line : lines) std::cout << line << "\n";
  return cli::EXIT_DONE;
}

// Puts `text` at column x (from 1) of a line, as the screen places it.
void place(std::string& line, int x, const std::string& text) {
  if (line.size() < static_cast<std::size_t>(x - 1)) line.resize(x - 1, ' ');
  line += text;
}

int run_compare(const Args& a) {
  loans::LOAN_FIGURES f;
  loans::LoanFigure solved;
  if (int st = complete_figures(a, true, f, solved)) return st;
  loans::COMPARISON grid;
  if (!loans::COMPARISON_GRID(f, grid)) return refuse(loans::COMPARISON_MINIMUM_TEXT);
  if (a.format == "csv") {
    std::vector<std::string> heading{"Rate"};
    for (double p : grid.principals) heading.push_back(num::format_real(p, 0, 0));
    write_csv_row(heading);
    for (int j = 0; j < loans::COMPARISON_RATE_ROWS; ++j) {
      std::vector<std::string> fields{num::format_real(grid.rates[j], 0, 1)};
      for (double m : grid.payments[j]) fields.push_back(plain_amount(m));
      write_csv_row(fields);
    }
    return cli::EXIT_DONE;
  }
  // The screen's rows 9 to 23, without trailing blanks.
  std::string heading = loans::COMPARISON_HEADING;
  heading.erase(heading.find_last_not_of(' ') + 1);
  std::cout << heading << "\n\n";
  std::string line;
  for (int c = 0; c < loans::COMPARISON_COLUMNS; ++c)
    place(line, loans::GRID_X(c), loans::GRID_PRINCIPAL_TEXT(grid.principals[c]));
  std::cout << line << "\n";
  for (int j = 0; j < loans::COMPARISON_RATE_ROWS; ++j) {
    line = loans::GRID_RATE_TEXT(grid.rates[j]);
    for (int c = 0; c < loans::COMPARISON_COLUMNS; ++c)
      place(line, loans::GRID_X(c), loans::GRID_PAYMENT_TEXT(grid.payments[j][c]));
    std::cout << line << "\n";
  }
  return cli::EXIT_DONE;
}

int run(int argc, char** argv) {
  Args a;
  int status = 0;
  if (!parse_args(argc, argv, a, status)) return status;
  if (a.command == "solve") return run_solve(a);
  if (a.command == "schedule") return run_schedule(a);
  return run_compare(a);
}

}  // namespace

int main(int argc, char** argv) {
  return cli::run_with_checked_output(TOOL, [&] { return run(argc, argv); });
}
