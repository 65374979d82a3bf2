// keystead-loan: the loan screen's calculations from the command line, and
// what a broker asks beyond them. The figures are checked, solved, scheduled
// and compared by the loan screens' own code (src/loans), and worded in their
// sentences, so the command and the screens cannot disagree.
//
//   keystead-loan solve    FIGURES [LOAN] [--exact]      the missing figure and the totals
//   keystead-loan schedule FIGURES [LOAN] [--totals csv] the amortization schedule
//   keystead-loan compare  FIGURES                       the comparison grid
//
// FIGURES are three of --principal, --years, --rate and --payment (all four
// for schedule and compare). LOAN is the amortization table's answers
// (--first, --fiscal, --balloon), the extra payments (--extra, --extra-from,
// --lump, --yearly) and the charges of the APR (--points, --fees). Every
// command writes --format text, csv or json. --help, --version and a wrong
// command line are handled as in every tool (command_line.h).
//
// Beyond the screen: a rate of 0 is a loan without interest, which the
// screen refuses; --exact solves the rate by the convergent search of
// rate_search.h instead of the screen's steps.
//
// Exit status: 0 done; 1 refused, with the loan screen's words (or the
// option and its value) on standard error and nothing on standard output;
// 2 the command line is wrong or the output could not be written.
#include <cctype>
#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/csv.h"
#include "base/numbers.h"
#include "base/strings.h"
#include "command_line.h"
#include "loans/amortization_report.h"
#include "loans/comparison.h"
#include "loans/loan_calculation.h"
#include "loans/loan_solver.h"
#include "loans/rate_search.h"
#include "loans/schedule.h"
#include "ui/date_entry.h"

namespace {

const cli::Tool kTool = {
    "keystead-loan",
    "usage: keystead-loan solve    FIGURES [LOAN] [--exact] [--format text|csv|json]\n"
    "       keystead-loan schedule FIGURES [LOAN] [--format text|csv|json]\n"
    "                              [--totals csv]\n"
    "       keystead-loan compare  FIGURES [--format text|csv|json]\n",
    "Works out loans as the loan screen of keystead does, with the same rounding,\n"
    "sentences and refusals, and adds the totals, the annual percentage rate,\n"
    "lump sums, the exact rate and loans without interest.\n"
    "\n"
    "  solve      the missing one of three figures, in the screen's sentence, then\n"
    "             the total of payments, the interest and the last payment\n"
    "  schedule   the amortization table: the printed report's lines and the\n"
    "             totals (text), or one row per payment (csv, json)\n"
    "  compare    the mortgage comparison grid: principals across, rates down\n"
    "\n"
    "FIGURES (three of them; schedule and compare also take all four):\n"
    "  --principal P          the amount borrowed, in dollars\n"
    "  --years T              the term in years (at most 45)\n"
    "  --rate R               the yearly rate in percent (at most 25); 0 is a loan\n"
    "                         without interest\n"
    "  --payment M            the monthly payment, in dollars\n"
    "\n"
    "LOAN (solve and schedule; dates as MM/YYYY, MM/YY or YYYY-MM):\n"
    "  --first DATE           the first payment (otherwise the dates count the\n"
    "                         loan's own months and years)\n"
    "  --fiscal MONTH         the month a fiscal year starts (otherwise January)\n"
    "  --balloon DATE         a balloon payment due with that month's payment\n"
    "  --extra AMOUNT         extra principal with every monthly payment\n"
    "  --extra-from DATE      the first payment that carries it (needs --first)\n"
    "  --lump AMOUNT@DATE     a one-off extra payment; may be given again\n"
    "  --yearly AMOUNT@MONTH  an extra payment every year in that month (1 to 12)\n"
    "  --points P             points, in percent of the principal  } for the annual\n"
    "  --fees AMOUNT          prepaid finance charges              } percentage rate\n"
    "\n"
    "  --exact                solve: the rate to three decimals (otherwise the\n"
    "                         screen's search in steps of 0.01, to one decimal)\n"
    "  --format FORMAT        text (the default), csv or json\n"
    "  --totals csv           schedule: one row per fiscal year, then the totals,\n"
    "                         in place of the payments\n"
    "  --help                 show this text\n"
    "  --version              show the version\n"
    "\n"
    "Examples:\n"
    "  keystead-loan solve --principal 250,000 --years 30 --rate 6.5\n"
    "  keystead-loan solve --principal 100000 --years 30 --payment 1100 --exact\n"
    "  keystead-loan solve --principal 100000 --years 30 --rate 10 \\\n"
    "      --points 2 --fees 1500\n"
    "  keystead-loan solve --principal 12000 --years 5 --rate 0 --format json\n"
    "  keystead-loan schedule --principal 100000 --years 30 --rate 10 \\\n"
    "      --first 1/2027 --fiscal 7 --balloon 12/2036 --format csv > loan.csv\n"
    "  keystead-loan schedule --principal 250000 --rate 6.5 --payment 1580.16 \\\n"
    "      --first 2027-01 --extra 100 --extra-from 6/2028 --lump 5000@6/2030 \\\n"
    "      --yearly 1000@12 --totals csv\n"
    "  keystead-loan compare --principal 100000 --years 30 --rate 10 --format json\n"
    "\n"
    "Exit status: 0 done; 1 the figures were refused (the reason on standard\n"
    "error, in the loan screen's words or naming the option); 2 the command line\n"
    "is wrong or the output could not be written.\n"};

enum Option : int {
  kOptPrincipal = 256,
  kOptYears,
  kOptRate,
  kOptPayment,
  kOptFirst,
  kOptFiscal,
  kOptBalloon,
  kOptExtra,
  kOptExtraFrom,
  kOptLump,
  kOptYearly,
  kOptPoints,
  kOptFees,
  kOptExact,
  kOptFormat,
  kOptTotals
};

struct Args {
  std::string command;
  // The typed figures in the order the loan screen asks for them; `given`
  // tells which options were there at all.
  std::string typed[4];
  bool given[4] = {};
  std::optional<std::string> first, balloon, extra, extra_from, yearly, points, fees;
  std::vector<std::string> lumps;
  std::string fiscal;  // empty: a calendar year
  bool exact = false;
  std::string format = "text";  // text, csv or json
  bool totals_csv = false;      // schedule: the fiscal years' totals in place of the rows
};

// The figures in the screen's order of asking.
constexpr loans::LoanFigure kAsked[4] = {loans::LoanFigure::kPrincipal, loans::LoanFigure::kTerm,
                                         loans::LoanFigure::kRate, loans::LoanFigure::kPayment};

const std::vector<option> kOptions = {{"principal", required_argument, nullptr, kOptPrincipal},
                                      {"years", required_argument, nullptr, kOptYears},
                                      {"rate", required_argument, nullptr, kOptRate},
                                      {"payment", required_argument, nullptr, kOptPayment},
                                      {"first", required_argument, nullptr, kOptFirst},
                                      {"fiscal", required_argument, nullptr, kOptFiscal},
                                      {"balloon", required_argument, nullptr, kOptBalloon},
                                      {"extra", required_argument, nullptr, kOptExtra},
                                      {"extra-from", required_argument, nullptr, kOptExtraFrom},
                                      {"lump", required_argument, nullptr, kOptLump},
                                      {"yearly", required_argument, nullptr, kOptYearly},
                                      {"points", required_argument, nullptr, kOptPoints},
                                      {"fees", required_argument, nullptr, kOptFees},
                                      {"exact", no_argument, nullptr, kOptExact},
                                      {"format", required_argument, nullptr, kOptFormat},
                                      {"totals", required_argument, nullptr, kOptTotals}};

std::string option_name(int code) {
  for (const option& o : kOptions)
    if (o.val == code) return std::string("--") + o.name;
  return "";
}

// The commands an option belongs to.
const char* belongs_to(int code) {
  switch (code) {
    case kOptFormat:
      return "solve schedule compare";
    case kOptTotals:
      return "schedule";
    case kOptExact:
      return "solve";
    default:
      return "solve schedule";
  }
}

// The command line into `a`. False when the tool is done already: --help,
// --version, or a wrong command line (reported), with the exit status.
bool parse_args(int argc, char** argv, Args& a, int& status) {
  cli::Parsed p = cli::parse(argc, argv, kOptions, {kOptLump});
  if (cli::settled(kTool, p, status)) return false;
  auto wrong = [&](const std::string& what) {
    status = cli::usage_error(kTool, what);
    return false;
  };
  if (p.operands.empty()) return wrong("no command given (solve, schedule or compare)");
  a.command = p.operands.front();
  if (a.command != "solve" && a.command != "schedule" && a.command != "compare")
    return wrong("unknown command '" + a.command + "'");
  if (p.operands.size() > 1) return wrong("too many arguments: '" + p.operands[1] + "'");
  for (const auto& [code, value] : p.options) {
    if (code >= kOptPrincipal && code <= kOptPayment) {
      a.typed[code - kOptPrincipal] = value;
      a.given[code - kOptPrincipal] = true;
      continue;
    }
    const std::string commands = belongs_to(code);
    if (commands.find(a.command) == std::string::npos) {
      std::string said = commands;
      if (std::size_t blank = said.rfind(' '); blank != std::string::npos)
        said.replace(blank, 1, " and ");
      if (std::size_t blank = said.find(' ');
          blank != std::string::npos && blank < said.find(" and "))
        said.replace(blank, 1, ", ");
      return wrong("the option '" + option_name(code) + "' belongs to " + said);
    }
    switch (code) {
      case kOptFirst:
        a.first = value;
        break;
      case kOptFiscal:
        a.fiscal = value;
        break;
      case kOptBalloon:
        a.balloon = value;
        break;
      case kOptExtra:
        a.extra = value;
        break;
      case kOptExtraFrom:
        a.extra_from = value;
        break;
      case kOptLump:
        a.lumps.push_back(value);
        break;
      case kOptYearly:
        a.yearly = value;
        break;
      case kOptPoints:
        a.points = value;
        break;
      case kOptFees:
        a.fees = value;
        break;
      case kOptExact:
        a.exact = true;
        break;
      case kOptFormat:
        if (value != "text" && value != "csv" && value != "json")
          return wrong("unknown format '" + value + "' (text, csv or json)");
        a.format = value;
        break;
      case kOptTotals:
        if (value != "csv") return wrong("unknown totals format '" + value + "' (csv)");
        a.totals_csv = true;
        break;
    }
  }
  if (a.totals_csv && a.format != "text")
    return wrong("the option '--totals' gives the totals in place of the rows, without --format");
  if (a.extra_from && !a.extra) return wrong("the option '--extra-from' needs --extra");
  if (a.extra_from && !a.first) return wrong("the option '--extra-from' needs --first");
  if (!a.lumps.empty() && !a.first) return wrong("the option '--lump' needs --first");
  if (a.exact && a.given[2]) return wrong("the option '--exact' solves the rate: leave out --rate");
  return true;
}

void write_csv_row(const std::vector<std::string>& fields) { std::cout << csv::format_row(fields); }

// A refusal: the loan screen's words (without the blank some of them end
// with) on standard error, status 1.
int refuse(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::cerr << kTool.name << ": " << text << "\n";
  return cli::kExitProblems;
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

// A rate typed as a zero ("0", "0.0", ".00"): a loan without interest.
bool interest_free(std::string typed) {
  base::REMOVE_BLANKS(typed);
  double v = -1;
  return typed.find_first_not_of("0.") == std::string::npos &&
         typed.find_first_of('0') != std::string::npos && num::read_real(typed, v) && v == 0;
}

// The figures checked as the loan screen checks each entry, and refused where
// the screen would misread them. Returns 0 with `entered` telling which were
// given, or the status of a refusal.
int read_figures(const Args& a, loans::LoanFigures& f, bool entered[4], int& count) {
  count = 0;
  for (int k = 0; k < 4; ++k) {
    entered[k] = false;
    if (!a.given[k]) continue;
    const std::string option = option_name(kOptPrincipal + k);
    if (std::string wrong = misread(option, a.typed[k]); !wrong.empty()) return refuse(wrong);
    if (kAsked[k] == loans::LoanFigure::kRate && interest_free(a.typed[k])) {
      f.rate = 0;  // the screen refuses it; here it is a loan without interest
      entered[k] = true;
      ++count;
      continue;
    }
    const char* refusal =
        loans::check_figure(kAsked[k], a.typed[k], figure(f, kAsked[k]), entered[k]);
    if (refusal) return refuse(refusal);
    count += entered[k];
  }
  return 0;
}

// Three figures given: the fourth solved as the loan screen solves it. With
// `all_four`, four given figures are taken as they are. Returns 0, or the
// status of a refusal; `solved` is the figure worked out (NONE for four).
int complete_figures(const Args& a, bool all_four, loans::LoanFigures& f,
                     loans::LoanFigure& solved) {
  bool entered[4];
  int count = 0;
  solved = loans::LoanFigure::kNone;
  if (int st = read_figures(a, f, entered, count)) return st;
  if (all_four && count == 4) return 0;
  if (count != 3) return refuse(loans::kThreeFiguresText);
  for (int k = 0; k < 4; ++k)
    if (!entered[k]) solved = kAsked[k];
  if (f.rate == 0 && solved != loans::LoanFigure::kRate) {
    if (!loans::solve_interest_free(f, solved)) return refuse(loans::kFiguresOutsideText);
    return 0;
  }
  if (a.exact) {
    if (solved != loans::LoanFigure::kRate || !loans::exact_rate(f, f.rate))
      return refuse(loans::kPaymentTooLowText);
    // As far as the screen's search goes, and no further.
    if (f.rate > 50) return refuse(loans::kRateOutsideText);
    f.rate = num::round_to(f.rate, 3);
    return 0;
  }
  const char* notice = nullptr;
  bool ok = loans::solve_missing(f, solved, notice);
  if (!ok) return refuse(notice);
  // The solver could not find the figure: the screen shows a stand-in (a
  // rate of 0, a term of 1 year), which is no answer to give a script.
  if (notice) return refuse(notice);
  return 0;
}

// A figure as a script reads it: the shortest text that reads back as the
// same number, without an exponent.
std::string plain_number(double v) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : "0";
}

const char* figure_word(loans::LoanFigure which) {
  switch (which) {
    case loans::LoanFigure::kPrincipal:
      return "principal";
    case loans::LoanFigure::kTerm:
      return "years";
    case loans::LoanFigure::kRate:
      return "rate";
    default:
      return "payment";
  }
}

// A date option: MM/YY by the loan screens' date rule, or with the year's
// four digits (MM/YYYY, or YYYY-MM as the CSV writes it). Years are counted
// from 1900, as the screens count them.
bool read_date(const std::string& text, int& month, int& year) {
  int day;
  if (base::parse_date(text, month, day, year)) return true;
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

// An amount option (--extra, --lump, --yearly, --fees, --points) read as the
// screen reads an amount. The refusal, or empty.
std::string read_amount(const std::string& option, const std::string& typed, double& v) {
  if (std::string wrong = misread(option, typed); !wrong.empty()) return wrong;
  bool ok;
  std::string cleaned;
  loans::CLEAN_NUMBER(typed, ok, cleaned);
  if (!ok || !num::read_real(cleaned, v) || !(v < loans::kScheduleAmountLimit))
    return option + " '" + typed + "' is not an amount";
  return "";
}

// AMOUNT@WHEN split at its @.
bool split_at(const std::string& value, std::string& amount, std::string& when) {
  std::size_t at = value.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == value.size()) return false;
  amount = value.substr(0, at);
  when = value.substr(at + 1);
  return true;
}

// The schedule's answers from the options, refused as the screen refuses
// them. Returns 0 or the status of a refusal.
int read_dates(const Args& a, loans::ScheduleDates& d, loans::ExtraPayments& extra) {
  if (a.balloon) {
    if (!read_date(*a.balloon, d.balloon_month, d.balloon_year)) return refuse(base::kDateMessage);
    d.balloon = true;
  }
  if (a.first && !read_date(*a.first, d.first_month, d.first_year))
    return refuse(base::kDateMessage);
  if (d.balloon && !a.first) return refuse(loans::kBalloonNeedsDateText);
  if (!loans::balloon_date_ok(d)) return refuse(loans::kBalloonBeforeFirstText);
  if (!loans::closing_month(a.fiscal, d.closing_month)) return refuse(loans::kFiscalMonthText);
  if (a.extra) {
    if (std::string wrong = misread("--extra", *a.extra); !wrong.empty()) return refuse(wrong);
    bool ok;
    std::string cleaned;
    loans::CLEAN_NUMBER(*a.extra, ok, cleaned);
    if (!ok || !num::read_real(cleaned, extra.amount) ||
        !(extra.amount < loans::kScheduleAmountLimit))
      return refuse("the extra payment '" + *a.extra + "' is not an amount");
  }
  if (a.extra_from) {
    int month, year;
    if (!read_date(*a.extra_from, month, year)) return refuse(base::kDateMessage);
    extra.from = loans::payment_number(d, month, year);
    if (extra.from < 1) return refuse("the extra payments cannot start before the first payment");
  }
  for (const std::string& lump : a.lumps) {
    std::string amount, when;
    loans::LumpSum sum;
    int month, year;
    if (!split_at(lump, amount, when)) return refuse("--lump '" + lump + "' is not AMOUNT@MM/YYYY");
    if (std::string wrong = read_amount("--lump", amount, sum.amount); !wrong.empty())
      return refuse(wrong);
    if (!read_date(when, month, year)) return refuse(base::kDateMessage);
    sum.payment = loans::payment_number(d, month, year);
    if (sum.payment < 1)
      return refuse("the lump sum of " + lump + " falls before the first payment");
    extra.lumps.push_back(sum);
  }
  if (a.yearly) {
    std::string amount, when;
    long month = 0;
    if (!split_at(*a.yearly, amount, when) || !cli::whole_number(when, 1, 12, month))
      return refuse("--yearly '" + *a.yearly + "' is not AMOUNT@MONTH (a month from 1 to 12)");
    if (std::string wrong = read_amount("--yearly", amount, extra.yearly); !wrong.empty())
      return refuse(wrong);
    extra.yearly_month = static_cast<int>(month);
  }
  return 0;
}

// The date of a row as a script reads it: YYYY-MM, or the loan's own year
// and month (1-01 is its first month) when no first payment was given.
std::string row_date(const loans::ScheduleRow& row, bool dated) {
  std::string mm = (row.month < 10 ? "0" : "") + std::to_string(row.month);
  return std::to_string(dated ? row.year + 1900 : row.year) + "-" + mm;
}

// The fiscal year a row belongs to, named by the year it closes in.
int fiscal_year(const loans::ScheduleRow& row, const loans::ScheduleDates& d, bool dated) {
  int year = dated ? row.year + 1900 : row.year;
  return row.month > d.closing_month ? year + 1 : year;
}

// A loan worked out whole: its figures, the schedule and what it adds up to.
struct Loan {
  loans::LoanFigures f;
  loans::LoanFigure solved = loans::LoanFigure::kNone;
  bool scheduled = false;  // the figures make a schedule (the totals are known)
  loans::TableBasis basis;
  loans::ScheduleDates dates;
  loans::ExtraPayments extra;
  bool extras = false;  // any extra payment at all
  bool dated = false;   // a first payment date was given
  loans::SCHEDULE s;
  int months_saved = 0;
  double interest_saved = 0;
  // The totals: every payment with the balloon, the interest in them.
  int payments = 0;
  double total_paid = 0, total_interest = 0, balloon = 0;
  bool has_apr = false;
  double apr = 0;
};

// The figures, the schedule and its totals. `need_schedule`: a figure that
// makes no schedule is refused (schedule); otherwise the totals are left out
// (solve). Returns 0 or the status of a refusal.
int work_out(const Args& a, bool all_four, bool need_schedule, Loan& l) {
  if (int st = complete_figures(a, all_four, l.f, l.solved)) return st;
  if (int st = read_dates(a, l.dates, l.extra)) return st;
  l.dated = a.first.has_value();
  l.extras = a.extra || !a.lumps.empty() || a.yearly;
  double points = 0, fees = 0;
  if (a.points)
    if (std::string wrong = read_amount("--points", *a.points, points); !wrong.empty())
      return refuse(wrong);
  if (a.fees)
    if (std::string wrong = read_amount("--fees", *a.fees, fees); !wrong.empty())
      return refuse(wrong);
  if (const char* refusal = loans::plan_table(l.f, l.basis, true)) {
    if (need_schedule || a.points || a.fees) return refuse(refusal);
    return 0;
  }
  l.scheduled = true;
  loans::build_schedule(l.f, l.basis, l.dates, l.extra, l.s);
  if (l.extras) {
    loans::SCHEDULE without;
    loans::build_schedule(l.f, l.basis, l.dates, loans::ExtraPayments{}, without);
    loans::extra_savings(without, l.s, l.months_saved, l.interest_saved);
  }
  // Each payment as it is scheduled, the balloon with the last one.
  std::vector<double> flow;
  for (const loans::ScheduleRow& row : l.s.rows) flow.push_back(row.paid);
  if (l.dates.balloon && !l.s.rows.empty()) {
    l.balloon = l.s.rows.back().balance;
    flow.back() += l.balloon;
  }
  l.payments = static_cast<int>(l.s.rows.size());
  for (const loans::ScheduleRow& row : l.s.rows) l.total_interest += row.interest;
  for (double p : flow) l.total_paid += p;
  l.total_paid = num::round_to(l.total_paid, 2);
  l.total_interest = num::round_to(l.total_interest, 2);
  if (a.points || a.fees) {
    double financed = loans::amount_financed(l.f.principal, points, fees);
    if (!(financed > 0)) return refuse("the points and fees leave nothing financed");
    if (!loans::rate_for_payments(flow, financed, l.apr))
      return refuse("the payments are worth less than the amount financed");
    l.apr = num::round_to(l.apr, 3);
    l.has_apr = true;
  }
  return 0;
}

// The last payment's date: MM/YYYY, or the loan's own month/year.
std::string payoff_text(const Loan& l) {
  const loans::ScheduleRow& last = l.s.rows.back();
  return std::to_string(last.month) + "/" + std::to_string(l.dated ? last.year + 1900 : last.year);
}

// The closing lines of the text forms: the totals, the APR and the savings.
std::vector<std::string> totals_text(const Loan& l) {
  std::vector<std::string> lines;
  if (!l.scheduled || l.s.rows.empty()) return lines;
  lines.push_back("Total of payments $ " + plain_amount(l.total_paid) + ", of which interest $ " +
                  plain_amount(l.total_interest) + ".");
  lines.push_back(std::to_string(l.payments) + (l.payments == 1 ? " payment" : " payments") +
                  (l.dated ? ", the last in " : ", the last in the loan's month ") +
                  payoff_text(l) + ".");
  if (l.has_apr)
    lines.push_back("Annual percentage rate " + num::format_real(l.apr, 0, 3) + " % (note rate " +
                    num::format_real(l.f.rate, 0, 3) + " %).");
  if (l.extras)
    lines.push_back("The extra payments save " + std::to_string(l.months_saved) + " months and $ " +
                    plain_amount(l.interest_saved) + " of interest.");
  return lines;
}

// The JSON members of the totals, after `{` or a comma.
std::string totals_json(const Loan& l) {
  if (!l.scheduled || l.s.rows.empty()) return "";
  std::string j = ", \"total_of_payments\": " + plain_amount(l.total_paid) +
                  ", \"total_interest\": " + plain_amount(l.total_interest) +
                  ", \"payments\": " + std::to_string(l.payments);
  if (l.dated) j += ", \"payoff\": \"" + row_date(l.s.rows.back(), true) + "\"";
  if (!l.dates.balloon && l.s.paid_off)
    j += ", \"final_payment\": " + plain_amount(l.s.final_payment);
  if (l.dates.balloon) j += ", \"balloon_payment\": " + plain_amount(l.balloon);
  if (l.has_apr) j += ", \"apr\": " + plain_number(l.apr);
  if (l.extras)
    j += ", \"months_saved\": " + std::to_string(l.months_saved) +
         ", \"interest_saved\": " + plain_amount(l.interest_saved);
  return j;
}

// The figure a solve worked out, as the screen's sentence gives it (the
// exact rate to three decimals); the given ones as they were read.
std::string solve_figure(const Args& a, const Loan& l, loans::LoanFigure which) {
  loans::LoanFigures g = l.f;
  double v = figure(g, which);
  if (which != l.solved) return plain_number(v);
  return plain_number(num::round_to(v, a.exact ? 3 : 2));
}

int run_solve(const Args& a) {
  Loan l;
  if (int st = work_out(a, false, false, l)) return st;
  if (a.format == "text") {
    if (a.exact)
      std::cout << "The interest rate is " << num::format_real(l.f.rate, 0, 3) << " percent.\n";
    else
      std::cout << loans::result_sentence(figure(l.f, l.solved), l.solved) << "\n";
    for (const std::string& line : totals_text(l)) std::cout << line << "\n";
    return cli::kExitDone;
  }
  constexpr loans::LoanFigure ORDER[4] = {loans::LoanFigure::kPrincipal, loans::LoanFigure::kTerm,
                                          loans::LoanFigure::kRate, loans::LoanFigure::kPayment};
  if (a.format == "csv") {
    std::vector<std::string> names, values;
    for (loans::LoanFigure w : ORDER) {
      names.push_back(figure_word(w));
      values.push_back(solve_figure(a, l, w));
    }
    names.push_back("solved");
    values.push_back(figure_word(l.solved));
    if (l.scheduled && !l.s.rows.empty()) {
      names.insert(names.end(), {"total_of_payments", "total_interest", "payments", "payoff"});
      values.insert(values.end(),
                    {plain_amount(l.total_paid), plain_amount(l.total_interest),
                     std::to_string(l.payments), l.dated ? row_date(l.s.rows.back(), true) : ""});
      if (l.has_apr) {
        names.push_back("apr");
        values.push_back(plain_number(l.apr));
      }
    }
    write_csv_row(names);
    write_csv_row(values);
    return cli::kExitDone;
  }
  std::cout << "{";
  for (loans::LoanFigure w : ORDER)
    std::cout << "\"" << figure_word(w) << "\": " << solve_figure(a, l, w) << ", ";
  std::cout << "\"solved\": \"" << figure_word(l.solved) << "\"" << totals_json(l) << "}\n";
  return cli::kExitDone;
}

// One row per payment and nothing else.
void schedule_csv(const Loan& l) {
  write_csv_row(
      {"Payment", "Date", "Paid", "Interest", "Principal", "Extra", "Balance", "Fiscal year"});
  int k = 0;
  for (const loans::ScheduleRow& row : l.s.rows)
    write_csv_row({std::to_string(++k), row_date(row, l.dated), plain_amount(row.paid),
                   plain_amount(row.interest), plain_amount(row.principal), plain_amount(row.extra),
                   plain_amount(row.balance), std::to_string(fiscal_year(row, l.dates, l.dated))});
}

void schedule_json(const Loan& l) {
  std::cout << "{\"principal\": " << plain_number(l.f.principal)
            << ", \"years\": " << plain_number(l.f.term) << ", \"rate\": " << plain_number(l.f.rate)
            << ", \"payment\": " << plain_amount(l.basis.payment) << totals_json(l)
            << ", \"schedule\": [";
  int k = 0;
  for (const loans::ScheduleRow& row : l.s.rows) {
    ++k;
    std::cout << (k == 1 ? "\n" : ",\n") << "  {\"payment\": " << k << ", \"date\": \""
              << row_date(row, l.dated) << "\", \"paid\": " << plain_amount(row.paid)
              << ", \"interest\": " << plain_amount(row.interest)
              << ", \"principal\": " << plain_amount(row.principal)
              << ", \"extra\": " << plain_amount(row.extra)
              << ", \"balance\": " << plain_amount(row.balance)
              << ", \"fiscal_year\": " << fiscal_year(row, l.dates, l.dated) << "}";
  }
  std::cout << "]}\n";
}

// One row per fiscal year, then the closing row with the totals, the final
// payment or the balloon, and what extra payments save.
void totals_csv(const Loan& l) {
  write_csv_row({"Fiscal year", "Payments", "Paid", "Interest", "Principal", "Extra", "Balance",
                 "Final payment", "Balloon payment", "Payoff", "APR", "Months saved",
                 "Interest saved"});
  int payments = 0;
  double paid = 0, interest = 0, principal = 0, extra_paid = 0, all_principal = 0, all_extra = 0;
  for (const loans::ScheduleRow& row : l.s.rows) {
    ++payments;
    paid += row.paid;
    interest += row.interest;
    principal += row.principal;
    extra_paid += row.extra;
    if (!row.year_end) continue;
    write_csv_row({std::to_string(fiscal_year(row, l.dates, l.dated)), std::to_string(payments),
                   plain_amount(paid), plain_amount(interest), plain_amount(principal),
                   plain_amount(extra_paid), plain_amount(row.balance), "", "", "", "", "", ""});
    all_principal += principal;
    all_extra += extra_paid;
    payments = 0;
    paid = interest = principal = extra_paid = 0;
  }
  const double balance = l.s.rows.empty() ? 0 : l.s.rows.back().balance;
  const bool balloon = l.dates.balloon;
  write_csv_row({"Total", std::to_string(l.payments), plain_amount(l.total_paid),
                 plain_amount(l.total_interest), plain_amount(all_principal + l.balloon),
                 plain_amount(all_extra), plain_amount(balance - l.balloon),
                 !balloon && l.s.paid_off ? plain_amount(l.s.final_payment) : "",
                 balloon ? plain_amount(l.balloon) : "",
                 l.dated && !l.s.rows.empty() ? row_date(l.s.rows.back(), true) : "",
                 l.has_apr ? plain_number(l.apr) : "",
                 l.extras ? std::to_string(l.months_saved) : "",
                 l.extras ? plain_amount(l.interest_saved) : ""});
}

int run_schedule(const Args& a) {
  Loan l;
  if (int st = work_out(a, true, true, l)) return st;
  if (a.format == "csv") {
    schedule_csv(l);
    return cli::kExitDone;
  }
  if (a.format == "json") {
    schedule_json(l);
    return cli::kExitDone;
  }
  if (a.totals_csv) {
    totals_csv(l);
    return cli::kExitDone;
  }
  std::vector<std::string> closing{""};
  for (const std::string& line : totals_text(l)) closing.push_back(line);
  std::vector<std::string> lines;
  loans::ReportDestination report;  // letterhead, nothing waits
  report.lines = &lines;
  loans::LoanFigures table = l.f;
  table.payment = l.basis.payment;
  loans::print_report(report, {}, table, l.s, l.dates.balloon, closing);
  for (const std::string& line : lines) std::cout << line << "\n";
  return cli::kExitDone;
}

// Puts `text` at column x (from 1) of a line, as the screen places it.
void place(std::string& line, int x, const std::string& text) {
  if (line.size() < static_cast<std::size_t>(x - 1)) line.resize(x - 1, ' ');
  line += text;
}

int run_compare(const Args& a) {
  loans::LoanFigures f;
  loans::LoanFigure solved;
  if (int st = complete_figures(a, true, f, solved)) return st;
  loans::COMPARISON grid;
  if (!loans::comparison_grid(f, grid)) return refuse(loans::kComparisonMinimumText);
  if (a.format == "csv") {
    std::vector<std::string> heading{"Rate"};
    for (double p : grid.principals) heading.push_back(num::format_real(p, 0, 0));
    write_csv_row(heading);
    for (int j = 0; j < loans::kComparisonRateRows; ++j) {
      std::vector<std::string> fields{num::format_real(grid.rates[j], 0, 1)};
      for (double m : grid.payments[j]) fields.push_back(plain_amount(m));
      write_csv_row(fields);
    }
    return cli::kExitDone;
  }
  if (a.format == "json") {
    std::cout << "{\"principals\": [";
    for (int c = 0; c < loans::kComparisonColumns; ++c)
      std::cout << (c ? ", " : "") << num::format_real(grid.principals[c], 0, 0);
    std::cout << "], \"rates\": [";
    for (int j = 0; j < loans::kComparisonRateRows; ++j)
      std::cout << (j ? ", " : "") << num::format_real(grid.rates[j], 0, 1);
    std::cout << "], \"payments\": [";
    for (int j = 0; j < loans::kComparisonRateRows; ++j) {
      std::cout << (j ? ",\n  [" : "\n  [");
      for (int c = 0; c < loans::kComparisonColumns; ++c)
        std::cout << (c ? ", " : "") << plain_amount(grid.payments[j][c]);
      std::cout << "]";
    }
    std::cout << "]}\n";
    return cli::kExitDone;
  }
  // The screen's rows 9 to 23, without trailing blanks.
  std::string heading = loans::kComparisonHeading;
  heading.erase(heading.find_last_not_of(' ') + 1);
  std::cout << heading << "\n\n";
  std::string line;
  for (int c = 0; c < loans::kComparisonColumns; ++c)
    place(line, loans::grid_x(c), loans::grid_principal_text(grid.principals[c]));
  std::cout << line << "\n";
  for (int j = 0; j < loans::kComparisonRateRows; ++j) {
    line = loans::grid_rate_text(grid.rates[j]);
    for (int c = 0; c < loans::kComparisonColumns; ++c)
      place(line, loans::grid_x(c), loans::grid_payment_text(grid.payments[j][c]));
    std::cout << line << "\n";
  }
  return cli::kExitDone;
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
  return cli::run_with_checked_output(kTool, [&] { return run(argc, argv); });
}
