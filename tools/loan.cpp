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
  OPT_FORMAT
};

struct Args {
  std::string command;
  // The typed figures in the order the loan screen asks for them; `given`
  // tells which options were there at all.
  std::string typed[4];
  bool given[4] = {};
  std::optional<std::string> first, balloon, extra, extra_from;
  std::string fiscal;  // empty: a calendar year
  bool csv = false;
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
                                     {"format", required_argument, nullptr, OPT_FORMAT}};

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
    bool schedule_only = code != OPT_FORMAT;
    if (a.command == "solve" || (schedule_only && a.command != "schedule"))
      return wrong("the option '" + option_name(code) + "' belongs to " +
                   (schedule_only ? "schedule" : "schedule and compare"));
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
        if (value != "text" && value != "csv")
          return wrong("unknown format '" + value + "' (text or csv)");
        a.csv = value == "csv";
        break;
    }
  }
  if (a.extra_from && !a.extra) return wrong("the option '--extra-from' needs --extra");
  if (a.extra_from && !a.first) return wrong("the option '--extra-from' needs --first");
  return true;
}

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

// The figures checked as the loan screen checks each entry. Returns 0 with
// `entered` telling which were given, or the status of a refusal.
int read_figures(const Args& a, loans::LOAN_FIGURES& f, bool entered[4], int& count) {
  count = 0;
  for (int k = 0; k < 4; ++k) {
    entered[k] = false;
    if (!a.given[k]) continue;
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
  if (notice) {
    // The solver could not find the figure: the screen shows its stand-in
    // (a rate of 0, a term of 1 year) in the sentence after the message.
    if (!all_four) std::cout << loans::RESULT_SENTENCE(FIGURE(f, solved), solved) << "\n";
    return refuse(notice);
  }
  return 0;
}

int run_solve(const Args& a) {
  loans::LOAN_FIGURES f;
  loans::LoanFigure solved;
  if (int st = complete_figures(a, false, f, solved)) return st;
  std::cout << loans::RESULT_SENTENCE(FIGURE(f, solved), solved) << "\n";
  return cli::EXIT_DONE;
}

// A date option read by the loan screens' date rule.
bool read_date(const std::string& text, int& month, int& year) {
  int day;
  return base::PARSE_DATE(text, month, day, year);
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

void write_csv_row(const std::vector<std::string>& fields) { std::cout << csv::format_row(fields); }

// One row per payment, one per fiscal year end, then the balloon or the final
// payment and what extra payments save.
void schedule_csv(const loans::SCHEDULE& s, bool balloon, bool extra, int months_saved,
                  double interest_saved) {
  write_csv_row({"Date", "Principal paid", "Interest paid", "Balance", "Principal to date",
                 "Interest to date"});
  for (const loans::SCHEDULE_ROW& row : s.rows) {
    write_csv_row({std::to_string(row.month) + "/" + loans::YEAR_TEXT(row.year),
                   plain_amount(row.principal), plain_amount(row.interest),
                   plain_amount(row.balance), plain_amount(row.principal_to_date),
                   plain_amount(row.interest_to_date)});
    if (row.year_end)
      write_csv_row({"Year to date", plain_amount(row.ytd_principal),
                     plain_amount(row.ytd_interest), "", "", ""});
  }
  if (balloon && !s.rows.empty())
    write_csv_row({"Balloon payment", plain_amount(s.rows.back().balance), "", "", "", ""});
  else if (!balloon && s.paid_off)
    write_csv_row({"Final payment", plain_amount(s.final_payment), "", "", "", ""});
  if (extra) {
    write_csv_row({"Months saved", std::to_string(months_saved), "", "", "", ""});
    write_csv_row({"Interest saved", plain_amount(interest_saved), "", "", "", ""});
  }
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
  if (a.csv) {
    schedule_csv(s, dates.balloon, a.extra.has_value(), months_saved, interest_saved);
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
  if (a.csv) {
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
