// keystead-loan against the loan screens themselves: the same figures through
// the headless screens and through the command give the same sentences,
// refusals and schedule rows; the text schedule is the printed report line for
// line; the CSV is what a spreadsheet reads; extra payments are checked against
// whole-cent arithmetic done here; and the command line keeps the tools'
// conventions.
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "base/csv.h"
#include "loans/loan_fixture.h"
#include "support/decimal_comma.h"
#include "support/json_flat.h"

namespace {

using loantest::LoanTest;

// One run of the command: its exit status, or -1 when it did not exit by itself, and all it wrote
// on each stream.
struct Output {
  int status;
  std::string out, err;
};

// A screen row without the blanks around it.
std::string trimmed(std::string s) {
  // The end is cut first. For a row of blanks find_last_not_of gives npos, npos + 1 wraps to 0,
  // and the whole string goes; the second erase then works on an empty string and does nothing.
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

// Splits at any run of blanks, so the width of the screen's columns plays no part in a comparison.
std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

// Joins the two sides that are compared: the inherited fixture types on the headless loan screens,
// and command() runs the built program. type_figures() and figure_options() turn one set of four
// figures into keystrokes and into options, so a case states its figures once.
class LoanCommand : public LoanTest {
 protected:
  // Runs the built command in the working folder, with nothing on its input.
  Output command(const std::string& args) {
    // Input comes from /dev/null, so a command that tried to read would get an end of file instead
    // of holding up the test run.
    std::string cmd = std::string(KEYSTEAD_BINARY_DIR) + "/keystead-loan " + args +
                      " </dev/null >out.txt 2>err.txt";
    int st = std::system(cmd.c_str());
    // A braced list is evaluated from left to right, and the command has already finished, so both
    // files are complete when they are read. The next call overwrites them.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_file("out.txt"), read_file("err.txt")};
  }

  // The command's CSV rows, read back by the program's own CSV reader.
  std::vector<std::vector<std::string>> csv_rows(const std::string& args,
                                                 const std::string& format = " --format csv") {
    // The default format asks for the schedule's rows; callers pass " --totals csv" for the totals
    // instead. Row 0 of the result is the header. The checks are EXPECTs because an ASSERT can
    // stand only in a function that returns void.
    Output o = command(args + format);
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<csv::Row> rows;
    std::string error;
    EXPECT_TRUE(csv::parse(o.out, rows, error)) << error;
    std::vector<std::vector<std::string>> fields;
    for (auto& r : rows) fields.push_back(r.fields);
    return fields;
  }

  // Types the four figures on the loan screen (nullptr: left empty, and the
  // payment not typed when the screen does not ask for it).
  void type_figures(const char* const typed[4]) {
    // The first three figures are always typed, an empty line standing for the missing one. The
    // screen asks for the payment only when fewer than three of them were given, so the count
    // below decides whether a fourth line is typed. A line too many would be taken as the answer
    // to the next question.
    for (int k = 0; k < 3; ++k) line(typed[k] ? typed[k] : "");
    int given = 0;
    for (int k = 0; k < 3; ++k) given += typed[k] && *typed[k];
    if (given < 3) line(typed[3] ? typed[3] : "");
  }
  // The same figures as options.
  static std::string figure_options(const char* const typed[4]) {
    // The single quotes keep the shell from expanding a figure such as $125,000. A null figure
    // gives no option at all, which is how the command learns what to solve for.
    const char* names[4] = {"--principal", "--years", "--rate", "--payment"};
    std::string args;
    for (int k = 0; k < 4; ++k)
      if (typed[k]) args += std::string(" ") + names[k] + " '" + typed[k] + "'";
    return args;
  }

  // What row 24 showed during any pause: the message line and the term notice.
  std::vector<std::string> row24_texts() const {
    std::vector<std::string> out;
    // Blank rows are dropped, and so is a text equal to the one kept just before it, as one
    // message can stand through several pauses. A text that comes back after a different one is
    // kept again.
    for (const auto& p : pauses)
      if (!p.row24.empty() && (out.empty() || out.back() != p.row24)) out.push_back(p.row24);
    return out;
  }
};

// --- solve ------------------------------------------------------------------

TEST_F(LoanCommand, SolveGivesTheScreensSentencesAndRefusals) {
  struct Case {
    const char* typed[4];  // principal, term, rate, payment
    int result_row;        // where the screen shows the sentence (0: none)
    const char* sentence;  // the one both give
    const char* message;   // shown on row 24 and written on standard error, or null
  };
  // The figures probe the edges. A payment of 877.58 solves back to a principal of $100000.96
  // because the payment was rounded up to a whole cent. 120 payments of 800 return only 96000 of
  // 100000, so no rate above zero fits. At 10 percent the first month's interest on 100000 is
  // 833.33 and a third of a cent, so a payment of 833.33 never reduces the loan.
  const Case cases[] = {
      {{"100000", "30", "10", nullptr}, 6, "Your monthly payment will be $ 877.58", nullptr},
      {{"$125,000", "30", "10", nullptr}, 6, "Your monthly payment will be $ 1096.97", nullptr},
      {{"100000", "30", nullptr, "877.58"},
       5,
       "The interest rate is about 10.00 percent.",
       nullptr},
      {{"100000", "30", nullptr, "1000"}, 5, "The interest rate is about 11.60 percent.", nullptr},
      {{"100000", "30", nullptr, "667.50"}, 5, "The interest rate is about 7.00 percent.", nullptr},
      {{nullptr, "30", "10", "877.58"}, 3, "The principal amount is $100000.96", nullptr},
      {{"100000", nullptr, "10", "877.58"},
       4,
       "Your mortgage will be paid in 30.00 years.",
       nullptr},
      {{"100000", "10", nullptr, "800"},
       5,
       "The interest rate is about 0.00 percent.",
       "MONTHLY PAYMENT TOO LOW; The lender would have to pay the borrower."},
      {{"100000", "30", nullptr, "5000"},
       5,
       "The interest rate is about 0.00 percent.",
       "Sorry, but the rate is outside the calculation range of the program"},
      {{"100000", nullptr, "10", "833.33"},
       4,
       "Your mortgage will be paid in 1.00 years.",
       "Term to large to compute  --set to 1 year for error"},
      {{"0", "30", "10", nullptr}, 0, nullptr, "The entry is invalid, try again"},
      {{"100000", "030", "10", nullptr}, 0, nullptr, "The entry is incorrect, try again"},
      {{"100000", "50", "10", nullptr}, 0, nullptr, "Term must not exceed 45 years"},
      {{"100000", "30", "26", nullptr}, 0, nullptr, "Rate must not exceed 25%, try again."},
      {{"100000", nullptr, nullptr, "877.58"},
       0,
       nullptr,
       "You must enter three of the four categories, try again."},
      {{"100000", "30", ".00000000000000001", nullptr},
       0,
       nullptr,
       "Sorry, but the figures are outside the calculation range of the program"},
  };
  for (const Case& c : cases) {
    std::string args = figure_options(c.typed);
    SCOPED_TRACE(args);
    // The screen and the recorded pauses outlive a case; without clearing them a message from the
    // case before would be taken for this one's.
    screen::reset();
    pauses.clear();
    // The keystrokes are queued first, and open_loan_screen() then works through them. It must
    // stop because they ran out, which leaves the result on the screen to be read.
    type_figures(c.typed);
    ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
    Output o = command("solve" + args);
    if (c.sentence) {
      // The screen shows its sentence in the row of the figure solved: 3 principal, 4 term, 5
      // rate, 6 payment.
      EXPECT_EQ(trimmed(row(c.result_row)), c.sentence) << "the screen";
    }
    // A refusal writes nothing on standard output, not even the screen's
    // stand-in figure.
    if (c.sentence && !c.message)
      EXPECT_EQ(o.out.substr(0, o.out.find('\n') + 1), std::string(c.sentence) + "\n")
          << "the command";
    else
      EXPECT_EQ(o.out, "") << "the command";
    if (c.message) {
      std::vector<std::string> shown = row24_texts();
      ASSERT_FALSE(shown.empty());
      // The refusal has to be the first text shown; later pauses may add others.
      EXPECT_EQ(shown.front(), c.message) << "the screen";
      EXPECT_EQ(o.err, "keystead-loan: " + std::string(c.message) + "\n") << "the command";
      EXPECT_EQ(o.status, 1);
    } else {
      EXPECT_TRUE(row24_texts().empty());
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.status, 0);
    }
  }
}

// --- schedule against the amortization screen -----------------------------

class ScheduleVersusScreen : public LoanCommand {
 protected:
  // The screen's date column for the CSV's date (YYYY-MM, or the loan's own
  // year and month without a first payment date).
  static std::string screen_date(const std::string& csv_date, bool dated) {
    // With a first date the screen shows two digits of the year: 1987-01 becomes 1/87, and 2016-12
    // gives 116 % 100, so 12/16. A year below 10 gets its zero back, so 2005 is 05. Without a
    // first date the loan's own year stays whole, and 3-11, month 11 of year 3, becomes 11/3.
    std::size_t dash = csv_date.find('-');
    int year = std::stoi(csv_date.substr(0, dash)), month = std::stoi(csv_date.substr(dash + 1));
    std::string y = std::to_string(dated ? (year - 1900) % 100 : year);
    if (dated && y.size() < 2) y.insert(0, "0");
    return std::to_string(month) + "/" + y;
  }
  // A listing screen of the amortization table for the typed figures: the
  // pause after fiscal year `year` (from 0), or the closing lines. Each listed
  // row's figures and the year-to-date line's two amounts.
  struct Screen {
    // Each row is kept as its words, ready to set beside the CSV fields; ytd holds the interest
    // and then the principal, or nothing when row 24 is not the year-to-date line.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ytd;
  };
  // Plays the whole dialogue from the start for every page, since a page can be read only while
  // the screen waits on it. An empty first date or fiscal month is typed as an empty line, and a
  // null balloon answers the balloon question with N.
  Screen listing_screen(const std::vector<const char*>& typed, const char* first,
                        const char* balloon, const char* fiscal, int year) {
    screen::reset();
    for (const char* t : typed) line(t);
    key('A');
    key('N');  // not printed
    if (balloon) {
      key('Y');
      line(balloon);
    } else {
      key('N');
    }
    line(first);
    line(fiscal);
    // One blank passes the pause after each earlier year. For year 0 none is typed and the script
    // ends at the first page; for year 2 two pages go by and the third is left on the screen.
    keys(std::string(year, ' '));
    EXPECT_EQ(open_loan_screen(), harness::kScriptEnded);
    Screen s;
    // The table has twelve rows, 11 to 22, one for each month of a year. A shorter first or last
    // fiscal year ends at the first empty row.
    for (int y = 11; y <= 22 && !row(y).empty(); ++y) s.rows.push_back(words(row(y)));
    auto w = words(row(24));  // YTD interest paid= $ X   YTD principal paid= $ Y
    // The line splits into ten words, with the amounts fifth and tenth. Any other text in row 24
    // leaves ytd empty, and the comparison with the command's totals then fails.
    if (w.size() == 10) s.ytd = {w[4], w[9]};
    return s;
  }
};

// Every row and year end of the 30-year loan, screen by screen, then the
// final payment; a fiscal year from July; a balloon due 12/91; the first
// years of a loan whose rate the search found.
TEST_F(ScheduleVersusScreen, SameRowsYearEndsAndClosing) {
  // The same loan is written twice, as typed lines and as options, and the two must be kept alike:
  // a change to one without the other compares two different loans.
  struct Case {
    const char* what;
    std::vector<const char*> typed;  // on the loan screen
    std::string options;             // the same for the command
    const char* first;
    const char* balloon;
    const char* fiscal;
    int screens;          // listing screens compared
    const char* closing;  // the command's last CSV row, after the last screen; or null
  };
  const std::string standard = "--principal 100000 --years 30 --rate 10";
  // The number of screens follows from the dates. A fiscal year from July splits 360 payments from
  // 1/87 into 6, then 29 years of 12, then 6, which makes 31 screens. A balloon due 12/91 ends the
  // loan after 60 payments, or 5 screens.
  const Case cases[] = {
      {"30 years from 1/87",
       {"100000", "30", "10"},
       standard + " --first 1/87",
       "1/87",
       nullptr,
       "",
       30,
       "Final payment,858.12"},
      {"fiscal year from July",
       {"100000", "30", "10"},
       standard + " --first 1/87 --fiscal 7",
       "1/87",
       nullptr,
       "7",
       31,
       "Final payment,858.12"},
      {"balloon due 12/91",
       {"100000", "30", "10"},
       standard + " --first 1/87 --balloon 12/91",
       "1/87",
       "12/91",
       "",
       5,
       "Balloon payment,96573.63"},
      {"a solved rate of 11.6, no first date",
       {"100000", "30", "", "1000"},
       "--principal 100000 --years 30 --payment 1000",
       "",
       nullptr,
       "",
       3,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two runs give the two halves of the comparison: the rows, for the lines of each page, and
    // the totals, for the year-to-date line under them.
    auto csv = csv_rows("schedule " + c.options);
    auto totals = csv_rows("schedule " + c.options, " --totals csv");
    ASSERT_GE(csv.size(), 2u);
    ASSERT_GE(totals.size(), 2u);
    // This index runs on from screen to screen, so a payment missing or repeated at a year end
    // shifts every later row and shows up as a mismatch.
    std::size_t at = 1;  // the next CSV row after the header
    for (int year = 0; year < c.screens; ++year) {
      SCOPED_TRACE(year);
      Screen s = listing_screen(c.typed, c.first, c.balloon, c.fiscal, year);
      ASSERT_FALSE(s.rows.empty());
      for (const auto& r : s.rows) {
        ASSERT_LT(at, csv.size());
        ASSERT_EQ(r.size(), 6u);
        const auto& got = csv[at];
        EXPECT_EQ(got[0], std::to_string(at));
        EXPECT_EQ(r[0], screen_date(got[1], c.first[0] != '\0'));
        // The orders differ. The screen gives principal, interest and balance after the date; the
        // CSV has the amount paid in field 2, interest in 3, principal in 4, any extra in 5 and
        // the balance in 6.
        EXPECT_EQ((std::vector<std::string>{r[1], r[2], r[3]}),
                  (std::vector<std::string>{got[4], got[3], got[6]}))
            << "principal, interest, balance";
        ++at;
      }
      ASSERT_LT(static_cast<std::size_t>(year) + 1, totals.size());
      // Row 0 of the totals is the header, so the fiscal year counted from 0 stands one row
      // further down.
      const auto& t = totals[year + 1];
      EXPECT_EQ(s.ytd, (std::vector<std::string>{t[3], t[4]})) << "interest, principal";
    }
    if (c.closing) {
      EXPECT_EQ(at, csv.size()) << "one row per payment, and nothing else";
      // The totals hold a header, one row for each fiscal year and the Total row, hence two more
      // than there are screens.
      ASSERT_EQ(static_cast<std::size_t>(c.screens) + 2, totals.size());
      const auto& last = totals.back();
      EXPECT_EQ(last[0], "Total");
      // Field 7 of the Total row is the final payment and field 8 the balloon. An empty field 7
      // means the loan ended with a balloon.
      std::string closing =
          last[7].empty() ? "Balloon payment," + last[8] : "Final payment," + last[7];
      EXPECT_EQ(closing, c.closing);
    }
  }
}

// --- extra payments ----------------------------------------------------------

using Cents = long long;

// For amounts of zero or more: 5 cents gives 0.05 and 87758 gives 877.58. Division and remainder
// are both on whole cents, so nothing is rounded.
std::string cents_text(Cents c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", c / 100, c % 100);
  return buf;
}

// A schedule in whole cents: interest is the balance times num/den, rounded
// half up; the payment that would leave less than nothing pays the rest.
struct CentsSchedule {
  // The number of the last payment made, the interest paid up to then, and what the last payment
  // came to; final_payment stays 0 when the balance never runs out within the term.
  int payments = 0;
  Cents interest = 0, final_payment = 0;
};
// Works out a loan apart from the program, in whole numbers throughout, so that the command's
// figures are checked against a second calculation. The extra is added from payment number `from`
// on; an extra of 0 gives the loan as it would run without one.
CentsSchedule cents_schedule(Cents principal, Cents payment, Cents num, Cents den, int n,
                             Cents extra, int from) {
  CentsSchedule s;
  Cents balance = principal;
  for (int k = 1; k <= n; ++k) {
    // Doubling both sides and adding den before dividing rounds half a cent up without fractions.
    // For 100000.00 at 1/120 this is (2 x 10000000 + 120) / 240 = 83333, or 833.33.
    Cents interest = (2 * balance * num + den) / (2 * den);
    Cents paid = payment + (k >= from ? extra : 0);
    s.interest += interest;
    s.payments = k;
    // A full payment here would take more than is owed, so the last one is cut to the balance and
    // its interest. That interest has already been added to the sum above.
    if (balance - paid + interest < 0) {
      s.final_payment = balance + interest;
      break;
    }
    balance = balance - paid + interest;
  }
  return s;
}

// Each loan is run twice in cents_schedule(), with and without the extra. The differences in
// payments and in interest are the savings that the command must report, in its CSV totals and in
// the sentence closing its text schedule.
TEST_F(LoanCommand, ExtraPaymentsSaveWhatWholeCentsSay) {
  struct Case {
    Cents principal;
    const char* rate;
    // A twelfth of the yearly rate as an exact fraction: 10 percent is 1/120, 7.5 is 1/160, 6 is
    // 1/200 and 9 is 3/400. It must agree with the rate given as text above it.
    Cents num, den;  // the monthly rate as a fraction
    int years;
    Cents extra;
    const char* first;
    const char* from;  // the first payment with the extra, or null
    // The number of the payment that falls in the month of `from`: with a first payment in 1/88,
    // 6/90 is 29 months later and so payment 30.
    int from_number;
  };
  const Case cases[] = {
      {10000000, "10", 1, 120, 30, 10000, "1/87", nullptr, 1},
      {8000000, "7.5", 1, 160, 25, 5000, "1/88", "6/90", 30},
      {25000000, "6", 1, 200, 15, 100000, "10/99", nullptr, 1},
      {4500000, "9", 3, 400, 10, 2550, "1/05", "3/05", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // The table payment: the level payment plus a cent, to the cent.
    long double i = static_cast<long double>(c.num) / c.den;
    long double level = c.principal / 100.0L * i / (1 - std::pow(1 + i, -12.0L * c.years));
    // For 100000 over 30 years at 10 percent the level payment is 877.5716; a cent more makes
    // 877.5816, which rounds to 877.58. The payment must come out to the cent, because an error in
    // it would repeat in every month of both schedules.
    Cents payment = std::llround((level + 0.01L) * 100);
    CentsSchedule without = cents_schedule(c.principal, payment, c.num, c.den, 12 * c.years, 0, 1);
    CentsSchedule with =
        cents_schedule(c.principal, payment, c.num, c.den, 12 * c.years, c.extra, c.from_number);
    // The loan must really become shorter, or the savings compared below would prove nothing.
    ASSERT_GT(without.payments - with.payments, 0);

    // The principal is passed in whole dollars, so a case whose principal has odd cents would lose
    // them here; the extra keeps its cents through cents_text().
    std::string args = "schedule --principal " + std::to_string(c.principal / 100) + " --rate " +
                       c.rate + " --years " + std::to_string(c.years) + " --first " + c.first +
                       " --extra " + cents_text(c.extra) +
                       (c.from ? std::string(" --extra-from ") + c.from : "");
    auto csv = csv_rows(args);
    ASSERT_GE(csv.size(), 4u);
    EXPECT_EQ(csv.size() - 1, static_cast<std::size_t>(with.payments));
    // The last row's amount paid is the reduced final payment, not the usual one.
    EXPECT_EQ(csv.back()[2], cents_text(with.final_payment));
    // In the closing row, field 7 is the final payment, field 11 the number of payments saved and
    // field 12 the interest saved.
    const auto closing = csv_rows(args, " --totals csv").back();
    ASSERT_EQ(closing.size(), 13u);
    EXPECT_EQ(closing[7], cents_text(with.final_payment));
    EXPECT_EQ(closing[11], std::to_string(without.payments - with.payments));
    EXPECT_EQ(closing[12], cents_text(without.interest - with.interest));

    Output text = command(args);
    // The sentence has to be the last thing before the closing form feed, so that it prints on the
    // report's last page.
    EXPECT_NE(text.out.find("\nThe extra payments save " +
                            std::to_string(without.payments - with.payments) + " months and $ " +
                            cents_text(without.interest - with.interest) + " of interest.\n\f\n"),
              std::string::npos)
        << text.out.substr(text.out.size() - 200);
  }
}

// --format text is the printed report, line for line: what the table prints
// on letterhead with continuous feed and no report texts.
TEST_F(LoanCommand, TextScheduleIsThePrintedReport) {
  struct Case {
    const char* options;
    const char* balloon;
    const char* first;
    const char* fiscal;
    const char* totals;  // what follows the report, or null
  };
  // The total can be checked by hand: 359 payments of 877.58 are 315051.22, and the final 858.12
  // makes 315909.34. Less the 100000 borrowed, that leaves 215909.34 of interest.
  const Case cases[] = {
      {"--first 1/87", nullptr, "1/87", "",
       "\nTotal of payments $ 315909.34, of which interest $ 215909.34.\n"
       "360 payments, the last in 12/2016.\n\f\n"},
      {"--first=7/99 --fiscal=7 --balloon=12/05", "12/05", "7/99", "7", nullptr},
      {"--fiscal 4", nullptr, "", "4",
       "\nTotal of payments $ 315909.34, of which interest $ 215909.34.\n"
       "360 payments, the last in the loan's month 12/30.\n\f\n"},
  };
  // These two switches are global to the program's code and have to be set before the screen
  // prints: they choose letterhead and continuous feed, the layout that the command's text
  // follows.
  base::PLAIN_PAPER = false;
  base::PAUSE_PAGES = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    screen::reset();
    // The printer's output gathers from run to run; left in place, the last case's report would
    // stand in front of this one.
    printed.clear();
    line("100000");
    line("30");
    line("10");
    key('A');
    key('Y');
    line("");
    line("");
    line("");
    if (c.balloon) {
      key('Y');
      line(c.balloon);
    } else {
      key('N');
    }
    line(c.first);
    line(c.fiscal);
    enter();                                               // the printer check
    ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);  // waiting to return
    EXPECT_EQ(row(23), "Press any key to return to the mini-menu");
    Output o =
        command(std::string("schedule --principal 100000 --years 30 --rate 10 ") + c.options);
    EXPECT_EQ(o.status, 0) << o.err;
    ASSERT_GT(printed.size(), 1000u);
    // The report, then the totals before its last form feed.
    ASSERT_TRUE(printed.ends_with("\n\f\n"));
    // Cuts the last form feed and its line end, two characters, but keeps the line end before
    // them. The command puts its totals at exactly this point, between the report's last line and
    // the form feed.
    const std::string report = printed.substr(0, printed.size() - 2);
    EXPECT_EQ(o.out.substr(0, report.size()), report);
    // The smaller of the two lengths keeps substr within the string when the command wrote less
    // than the report, so that the test fails on its checks and not on an exception.
    std::string closing = o.out.substr(std::min(report.size(), o.out.size()));
    EXPECT_TRUE(closing.starts_with("\nTotal of payments $ ")) << closing;
    EXPECT_TRUE(closing.ends_with(".\n\f\n")) << closing;
    if (c.totals) {
      EXPECT_EQ(closing, c.totals);
    }
  }
}

// --- CSV and the command line ------------------------------------------------

// What a spreadsheet needs: a header row, rows of one length ended by CR LF,
// nothing quoted that needs no quotes, no blanks around a field.
TEST_F(LoanCommand, CsvThatASpreadsheetReads) {
  // Ordinary rows, rows with an extra payment and the comparison grid, because each has to keep
  // its rows to one length.
  for (const char* args : {"schedule --principal 100000 --years 30 --rate 10 --first 1/87",
                           "schedule --principal 100000 --years 30 --rate 10 --extra 100",
                           "compare --principal 100000 --years 30 --rate 10"}) {
    SCOPED_TRACE(args);
    Output o = command(std::string(args) + " --format=csv");
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_FALSE(o.out.empty());
    // None of these figures holds a comma, a quote or a line end, so not a single quote may
    // appear.
    EXPECT_EQ(o.out.find('"'), std::string::npos);
    std::size_t lines = 0;
    for (std::size_t at = 0; at < o.out.size();) {
      std::size_t end = o.out.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << "every row ends with CR LF";
      std::string row = o.out.substr(at, end - at);
      // The row was cut at CR LF, so a line feed found inside it would be one without its carriage
      // return.
      EXPECT_EQ(row.find('\n'), std::string::npos);
      EXPECT_EQ(row.find(" ,"), std::string::npos) << row;
      EXPECT_EQ(row.find(", "), std::string::npos) << row;
      EXPECT_TRUE(row.empty() || (row.front() != ' ' && row.back() != ' ')) << row;
      at = end + 2;
      ++lines;
    }
    // Read again, now with the option written as --format csv rather than --format=csv. The parser
    // must find as many rows as there were line ends.
    auto rows = csv_rows(args);
    ASSERT_EQ(rows.size(), lines);
    for (const auto& r : rows) EXPECT_EQ(r.size(), rows[0].size());
  }
  auto grid = csv_rows("compare --principal 100000 --years 30 --rate 10");
  // A header and twelve rates, with six principals across. The principals run from 92 to 112
  // percent of the loan in steps of 4, so the figure asked about, 877.58 at 10.0, is in row 5 and
  // column 3; the other two checks take opposite corners of the grid.
  ASSERT_EQ(grid.size(), 13u);
  EXPECT_EQ(grid[0], (std::vector<std::string>{"Rate", "92000", "96000", "100000", "104000",
                                               "108000", "112000"}));
  EXPECT_EQ(grid[5][0] + " " + grid[5][3], "10.0 877.58");
  EXPECT_EQ(grid[1][1], "675.07");
  EXPECT_EQ(grid[12][6], "1282.87");
}

// The comparison grid as text is the screen's rows 9 to 23.
TEST_F(LoanCommand, CompareTextIsTheScreensGrid) {
  line("100000");
  line("30");
  line("10");
  key('M');
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  std::string want;
  // The fifteen rows are joined just as they stand, column spacing included, so the command must
  // keep the screen's layout and not only its figures.
  for (int y = 9; y <= 23; ++y) want += row(y) + "\n";
  Output o = command("compare --principal 100000 --years 30 --rate 10");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, want);
}

// The status tells two kinds of failure apart: 2 when the command line itself is wrong, as with an
// unknown option or one that belongs to another command, and 1 when the line is understood but its
// figures are refused.
TEST_F(LoanCommand, CommandLine) {
  enum Stream { kOut, kErr };
  struct Case {
    std::string args;
    int status;
    Stream stream;     // where the text is written; the other stream stays empty
    const char* text;  // part of what is written
  };
  // It starts with a blank so that it can follow other options directly.
  const std::string loan = " --principal 100000 --years 30 --rate 10";
  // Some figures can be followed by hand. Without interest 10000 over 36 payments is 277.78, and
  // 35 of those make 9722.30, which leaves 277.70 for the last. A payment of 833.34 at 10 percent
  // exceeds the first month's interest by less than a cent, so the table would run past 1200
  // payments. With a lump of 5000 payment 3 is 5877.58, of which 832.59 is interest and 5044.99
  // principal.
  const Case cases[] = {
      {"--help", 0, kOut, "usage: keystead-loan solve    FIGURES [LOAN] [--exact]"},
      {"schedule --help", 0, kOut, "Exit status: 0 done; 1 the figures were refused"},
      {"--version", 0, kOut, "keystead-loan " KEYSTEAD_VERSION "\n"},
      {"", 2, kErr, "keystead-loan: no command given (solve, schedule or compare)\n"},
      {"amortize", 2, kErr, "keystead-loan: unknown command 'amortize'\n"},
      {"solve --principal", 2, kErr, "the option '--principal' needs a value"},
      {"solve --term 30", 2, kErr,
       "keystead-loan: unknown option '--term'\nTry 'keystead-loan --help'"},
      {"solve extra", 2, kErr, "too many arguments: 'extra'"},
      {"compare --first 1/87", 2, kErr, "the option '--first' belongs to solve and schedule"},
      {"compare --extra 100", 2, kErr, "the option '--extra' belongs to solve and schedule"},
      {"schedule --exact", 2, kErr, "the option '--exact' belongs to solve\n"},
      {"solve --exact --rate 5", 2, kErr, "the option '--exact' solves the rate: leave out --rate"},
      {"compare --totals csv", 2, kErr, "the option '--totals' belongs to schedule\n"},
      {"schedule --lump 100@1/90" + loan, 2, kErr, "the option '--lump' needs --first"},
      {"solve --totals csv", 2, kErr, "the option '--totals' belongs to schedule"},
      {"schedule --totals csv --format csv", 2, kErr, "the totals in place of the rows"},
      {"schedule --totals text", 2, kErr, "unknown totals format 'text' (csv)"},
      {"schedule --format pdf", 2, kErr, "unknown format 'pdf' (text, csv or json)"},
      {"schedule --extra-from 1/90 --first 1/87", 2, kErr,
       "the option '--extra-from' needs --extra"},
      {"schedule --extra 100 --extra-from 1/90", 2, kErr,
       "the option '--extra-from' needs --first"},
      {"solve --principal=100000 --years=30 --rate=10", 0, kOut,
       "Your monthly payment will be $ 877.58\n"},
      {"solve -- --principal", 2, kErr, "too many arguments: '--principal'"},
      // Refusals: the screen's words, status 1.
      {"schedule --principal 100000 --years 30 --payment 5000", 1, kErr,
       "Sorry, but the rate is outside the calculation range of the program\n"},
      {"schedule --principal 100000 --years 30 --payment 1 --rate .005", 1, kErr,
       "Sorry,but you can`t produce and Amoritzation table with a zero for any number\n"},
      {"compare --principal .05 --years 30 --rate 10", 1, kErr,
       "Sorry,you can`t produce a table with a zero for any number entered\n"},
      {"schedule --principal 100000 --rate 10 --payment 833.34", 1, kErr,
       "Sorry,but the amortization table can`t hold more than 1200 payments\n"},
      {"schedule --first 13/87" + loan, 1, kErr,
       "The date format is incorrect or out of range, try again\n"},
      {"schedule --balloon 12/91" + loan, 1, kErr,
       "keystead-loan: Since there is a balloon payment, you must enter the date\n"},
      {"schedule --balloon 12/86 --first 1/87" + loan, 1, kErr,
       "The balloon payment can`t be due before the first payment, try again\n"},
      {"schedule --fiscal 13" + loan, 1, kErr, "The month entered is incorrect, try again\n"},
      {"schedule --extra 1e3" + loan, 1, kErr, "the extra payment '1e3' is not an amount\n"},
      // What the screen would read as something else, or as a 0, is refused
      // with the option named.
      {"solve --principal 100000 --years 30 --rate 2,5", 1, kErr,
       "keystead-loan: --rate '2,5' is not a number: a comma there cannot separate thousands\n"},
      {"solve --principal 1,000.5,0 --years 30 --rate 5", 1, kErr,
       "--principal '1,000.5,0' is not a number: a comma there cannot separate"},
      {"solve --principal 12,50 --years 30 --rate 5", 1, kErr, "--principal '12,50' is not a"},
      {"solve --principal ,500 --years 30 --rate 5", 1, kErr, "--principal ',500' is not a"},
      {"solve --principal , --years 30 --rate 5", 1, kErr, "--principal ',' is not a number"},
      {"solve --principal 100.000.00 --years 30 --rate 5", 1, kErr,
       "keystead-loan: --principal '100.000.00' is not a number\n"},
      {"solve --principal 100000 --years 1.2.3 --rate 5", 1, kErr,
       "--years '1.2.3' is not a number\n"},
      {"solve --principal 100000 --years 30 --payment '$'", 1, kErr,
       "--payment '$' is not a number\n"},
      {"solve --principal 100000 --years 30 --rate .", 1, kErr, "--rate '.' is not a number\n"},
      {"solve --principal 1" + std::string(399, '0') + " --years 30 --rate 5", 1, kErr,
       "is not a number\n"},
      {"schedule --extra 1,5" + loan, 1, kErr, "--extra '1,5' is not a number: a comma"},
      {"solve --principal '$1,250,000.00' --years 30 --rate 10", 0, kOut,
       "Your monthly payment will be $ 10969.65\n"},
      // Figures for scripts, and four-digit years.
      {"solve --principal 100000 --years 30 --rate 10 --format csv", 0, kOut,
       "principal,years,rate,payment,solved,total_of_payments,total_interest,payments,payoff\r\n"
       "100000,30,10,877.58,payment,315909.34,215909.34,360,\r\n"},
      {"solve --principal 100000 --years 30 --payment 1000 --format json", 0, kOut,
       "{\"principal\": 100000, \"years\": 30, \"rate\": 11.6, \"payment\": 1000, "
       "\"solved\": \"rate\", "},
      {"schedule --first 12/1999 --balloon 2000-02 --format csv" + loan, 0, kOut,
       "\r\n3,2000-02,877.58,"},
      {"schedule --first 1/87 --extra 10 --extra-from 02/1987 --format csv" + loan, 0, kOut,
       "\r\n2,1987-02,887.58,832.96,54.62,10.00,99901.13,1987\r\n"},
      {"schedule --first 12/2099 --format csv" + loan, 0, kOut, "\r\n2,2100-01,"},
      {"schedule --first 13/1999" + loan, 1, kErr, "The date format is incorrect"},
      // Loans without interest: the principal divided over the payments.
      {"solve --principal 12000 --years 5 --rate 0", 0, kOut,
       "Your monthly payment will be $ 200.00\nTotal of payments $ 12000.00, of which interest "
       "$ 0.00.\n60 payments, the last in the loan's month 12/5.\n"},
      {"solve --principal 10000 --years 3 --rate 0.0", 0, kOut,
       "Your monthly payment will be $ 277.78\n"},
      {"solve --principal 12000 --rate 0 --payment 250", 0, kOut,
       "Your mortgage will be paid in 4.00 years.\n"},
      {"solve --years 5 --rate .0 --payment 200", 0, kOut, "The principal amount is $12000.00\n"},
      {"schedule --principal 10000 --years 3 --rate 0 --format csv", 0, kOut,
       "\r\n35,3-11,277.78,0.00,277.78,0.00,277.70,3\r\n36,3-12,277.70,0.00,277.70,0.00,0.00,3"
       "\r\n"},
      // The annual percentage rate beside the note rate, and the exact rate.
      {"solve --points 2" + loan, 0, kOut,
       "\nAnnual percentage rate 10.242 % (note rate 10.000 %).\n"},
      {"schedule --fees '$1,500' --totals csv" + loan, 0, kOut, ",10.18,,\r\n"},
      {"solve --principal 100000 --years 30 --payment 1100 --exact", 0, kOut,
       "The interest rate is 12.921 percent.\n"},
      {"solve --principal 100000 --years 10 --payment 800 --exact", 1, kErr,
       "MONTHLY PAYMENT TOO LOW; The lender would have to pay the borrower.\n"},
      {"solve --points 2,5" + loan, 1, kErr, "--points '2,5' is not a number: a comma"},
      {"solve --fees 100000" + loan, 1, kErr, "the points and fees leave nothing financed\n"},
      {"solve --principal 100000 --years 1 --payment 20000 --exact", 1, kErr,
       "Sorry, but the rate is outside the calculation range of the program\n"},
      {"schedule --extra 1" + std::string(16, '0') + loan, 1, kErr,
       "0000000000000000' is not an amount\n"},
      // Lump sums and a yearly extra payment.
      {"schedule --first 1/87 --lump 5000@3/1987 --format csv" + loan, 0, kOut,
       "\r\n3,1987-03,5877.58,832.59,5044.99,5000.00,94866.14,1987\r\n"},
      {"schedule --first 1/87 --lump 100" + loan, 1, kErr, "--lump '100' is not AMOUNT@MM/YYYY\n"},
      {"schedule --first 1/87 --lump 100@12/86" + loan, 1, kErr,
       "the lump sum of 100@12/86 falls before the first payment\n"},
      {"schedule --first 1/87 --lump x@1/88" + loan, 1, kErr, "--lump 'x' is not an amount\n"},
      {"schedule --yearly 100@13" + loan, 1, kErr,
       "--yearly '100@13' is not AMOUNT@MONTH (a month from 1 to 12)\n"},
      {"schedule --yearly 100@2 --yearly 50@3" + loan, 2, kErr,
       "the option '--yearly' is given twice\n"},
      {"schedule --first 1/1899" + loan, 1, kErr, "The date format is incorrect"},
      {"schedule --extra 10 --first 1/87 --extra-from 12/86" + loan, 1, kErr,
       "the extra payments cannot start before the first payment\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Output o = command(c.args);
    EXPECT_EQ(o.status, c.status);
    // The other stream must stay empty: help and results put nothing on standard error, and a
    // refusal puts nothing on standard output that a script could take for a figure.
    const std::string& said = c.stream == kOut ? o.out : o.err;
    const std::string& quiet = c.stream == kOut ? o.err : o.out;
    EXPECT_NE(said.find(c.text), std::string::npos) << said;
    EXPECT_EQ(quiet, "");
  }
}

}  // namespace

namespace {

using loantest::LoanTest;

// The money in a CSV field, in cents.
long long cents_of(const std::string& field) {
  // Exactly two digits must follow the point: in 877.58 the point is at 3 and the length is 6.
  std::size_t point = field.find('.');
  EXPECT_EQ(point + 3, field.size()) << field;
  // The two parts are read as whole numbers, so no binary fraction enters the sums. std::stoll
  // reads base ten, so cents such as 08 come out as 8: 877.58 becomes 87758.
  return std::stoll(field.substr(0, point)) * 100 + std::stoll(field.substr(point + 1));
}

// The totals of --totals csv are the sums of the schedule's rows, to the
// cent, whatever extra payments, lump sums, yearly payments or balloon the
// loan has; its fiscal years add up to them too; and solve gives the same.
class LoanTotals : public LoanTest {
 protected:
  // Runs the command and returns its CSV as fields, the header first. The caller gives the whole
  // format option, so one function serves the rows, the totals and solve. A raw status of 0 means
  // that the command exited by itself with status 0.
  std::vector<std::vector<std::string>> rows(const std::string& args, const char* format) {
    std::string cmd = std::string(KEYSTEAD_BINARY_DIR) + "/keystead-loan " + args + " " + format +
                      " </dev/null >out.txt 2>err.txt";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file("err.txt");
    std::vector<csv::Row> parsed;
    std::string error;
    EXPECT_TRUE(csv::parse(read_file("out.txt"), parsed, error)) << error;
    std::vector<std::vector<std::string>> fields;
    for (auto& r : parsed) fields.push_back(r.fields);
    return fields;
  }
};

// Adds up the rows of the schedule and holds the sums against three other accounts of the same
// loan: the Total row, the fiscal years above it and the line that solve gives.
TEST_F(LoanTotals, TotalsAreTheSumsOfTheRows) {
  const std::string loan = "--principal 100000 --years 30 --rate 10 --first 1/2027";
  const struct {
    std::string options;
    // Two of the counts follow from the dates: from 1/2027 to a balloon in 12/2036 there are 120
    // payments, and to one in 2031-06 there are 48 + 6 = 54. A term of .0834 years is just over
    // one month, hence a single payment.
    int payments;  // the count the closing row gives
  } cases[] = {
      {loan, 360},
      {loan + " --extra 100 --extra-from 1/2030", 255},
      {loan + " --lump 10000@6/2031 --lump 2500.50@1/2027", 242},
      {loan + " --yearly 1000@12", 248},
      {loan + " --extra 50 --lump 5000@6/2030 --yearly 1000@12 --fiscal 7", 193},
      {loan + " --balloon 12/2036", 120},
      {loan + " --extra 25 --balloon 2031-06", 54},
      {"--principal 45952 --years .0834 --rate 24", 1},
      // 200 a month and 700 more in every third month: 46 x 200 + 4 x 700.
      {"--principal 12000 --years 5 --rate 0 --yearly 700@3", 46},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    auto schedule = rows("schedule " + c.options, "--format csv");
    auto totals = rows("schedule " + c.options, "--totals csv");
    ASSERT_GE(schedule.size(), 2u);
    // At the least a header, one fiscal year and the Total row.
    ASSERT_GE(totals.size(), 3u);
    long long paid = 0, interest = 0, principal = 0, extra = 0;
    for (std::size_t k = 1; k < schedule.size(); ++k) {
      const auto& r = schedule[k];
      ASSERT_EQ(r.size(), 8u);
      // An extra payment counts as principal, so the amount paid is covered by these two fields,
      // and field 5 must not be added to them again.
      EXPECT_EQ(cents_of(r[2]), cents_of(r[3]) + cents_of(r[4]))
          << "paid is interest and principal";
      paid += cents_of(r[2]);
      interest += cents_of(r[3]);
      principal += cents_of(r[4]);
      extra += cents_of(r[5]);
    }
    const auto& total = totals.back();
    ASSERT_EQ(total[0], "Total");
    // The balloon has a field of its own in the Total row, empty when the loan has none. It is not
    // among the schedule's rows, so it is added to their sums of payments and principal below.
    const long long balloon = total[8].empty() ? 0 : cents_of(total[8]);
    EXPECT_EQ(std::stoi(total[1]), c.payments);
    EXPECT_EQ(static_cast<std::size_t>(c.payments), schedule.size() - 1);
    EXPECT_EQ(cents_of(total[2]), paid + balloon) << "total of payments";
    EXPECT_EQ(cents_of(total[3]), interest) << "total interest";
    EXPECT_EQ(cents_of(total[5]), extra);
    EXPECT_EQ(cents_of(total[4]), principal + balloon) << "the principal, all of it repaid";
    EXPECT_EQ(cents_of(total[6]), 0) << "nothing is left owing";
    long long years_paid = 0;
    int years_payments = 0;
    // Leaves out the header at the front and the Total row at the end, so that only fiscal years
    // are added.
    for (std::size_t k = 1; k + 1 < totals.size(); ++k) {
      years_paid += cents_of(totals[k][2]);
      years_payments += std::stoi(totals[k][1]);
    }
    // The fiscal years leave out the balloon just as the rows do.
    EXPECT_EQ(years_paid + balloon, cents_of(total[2]));
    EXPECT_EQ(years_payments, c.payments);

    auto solve = rows("solve " + c.options, "--format csv");
    ASSERT_EQ(solve.size(), 2u);
    ASSERT_GE(solve[1].size(), 8u);
    // Compared as text, so solve must write its total of payments, its interest and its count
    // exactly as the totals do.
    EXPECT_EQ(solve[1][5], total[2]);
    EXPECT_EQ(solve[1][6], total[3]);
    EXPECT_EQ(solve[1][7], total[1]);
  }
}

}  // namespace

namespace {

// --format json: one JSON value, every figure a number, dates as YYYY-MM.
TEST_F(LoanTotals, JsonForSolveScheduleAndCompare) {
  const std::string loan = "--principal 100000 --years 30 --rate 10";
  struct Case {
    std::string args;
    std::map<std::string, std::string> some;  // paths and their values
    // A 0 leaves the count unchecked, as for the schedule, whose size depends on its number of
    // payments. The comparison has 6 principals, 12 rates and 12 x 6 = 72 payments.
    std::size_t members;                      // how many values in all
  };
  // Values are compared as they stand in the output: strings keep their quotes, and figures keep
  // their decimals, as in 1000.00 and 10.0. With a lump of 1000 the second payment is 877.58 +
  // 1000 = 1877.58.
  const Case cases[] = {
      {"solve " + loan + " --points 2 --first 1/2027",
       {{"principal", "100000"},
        {"payment", "877.58"},
        {"solved", "\"payment\""},
        {"total_of_payments", "315909.34"},
        {"payoff", "\"2056-12\""},
        {"final_payment", "858.12"},
        {"apr", "10.242"}},
       11},
      {"solve --principal 100000 --years 30 --payment 1100 --exact",
       {{"rate", "12.921"}, {"solved", "\"rate\""}},
       9},
      {"schedule " + loan + " --first 12/2026 --lump 1000@1/2027",
       {{"schedule[0].date", "\"2026-12\""},
        {"schedule[1].date", "\"2027-01\""},
        {"schedule[1].extra", "1000.00"},
        {"schedule[1].paid", "1877.58"},
        {"schedule[0].fiscal_year", "2026"},
        {"months_saved", "20"}},
       0},
      {"compare " + loan,
       {{"principals[0]", "92000"}, {"rates[4]", "10.0"}, {"payments[4][2]", "877.58"}},
       6 + 12 + 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string cmd = std::string(KEYSTEAD_BINARY_DIR) + "/keystead-loan " + c.args +
                      " --format json </dev/null >out.txt 2>err.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file("err.txt");
    std::map<std::string, std::string> flat;
    std::string error;
    ASSERT_TRUE(harness::JsonFlat().read(read_file("out.txt"), flat, error)) << error;
    for (const auto& [path, value] : c.some) EXPECT_EQ(flat[path], value) << path;
    if (c.members) {
      EXPECT_EQ(flat.size(), c.members);
    }
    for (const auto& [path, value] : flat) {
      // A value that begins with a quote is a string; numbers pass over the checks below. Among
      // strings, only dates and the name of the solved figure are allowed, so an amount put in
      // quotes fails here.
      if (value.front() != '"') continue;
      const bool date = path.ends_with("date") || path == "payoff";
      EXPECT_TRUE(date || path == "solved") << path << " is a string: " << value;
      if (date) {
        // YYYY-MM is seven characters, and the two quotes make nine.
        EXPECT_EQ(value.size(), 9u) << path << ": " << value;
      }
    }
  }
}

}  // namespace

namespace {

// --help and the manual page name every option and show each in an example.
TEST_F(LoanTotals, HelpAndManualShowEveryOptionWithAnExample) {
  // Written without the hyphens, which the help and the manual spell differently. The list is kept
  // by hand: an option added to the command is checked here only once its name is added.
  const char* const options[] = {"principal", "years", "rate",       "payment", "first",  "fiscal",
                                 "balloon",   "extra", "extra-from", "lump",    "yearly", "points",
                                 "fees",      "exact", "format",     "totals"};
  std::string cmd = std::string(KEYSTEAD_BINARY_DIR) + "/keystead-loan --help >out.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string help = read_file("out.txt");
  // Cuts the help in two, so that the listing and the examples are searched apart and an option
  // found in one cannot stand in for the other.
  const std::size_t examples = help.find("\nExamples:\n");
  ASSERT_NE(examples, std::string::npos);
  std::string manual;
  {
    std::ifstream in(std::string(KEYSTEAD_SOURCE_DIR) + "/man/keystead-loan.1");
    // A page that cannot be opened leaves this string empty, and the search for the headings then
    // fails the test.
    manual.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t man_options = manual.find(".SH OPTIONS"),
                    man_examples = manual.find(".SH EXAMPLES");
  ASSERT_NE(man_options, std::string::npos);
  ASSERT_NE(man_examples, std::string::npos);
  for (const std::string o : options) {
    SCOPED_TRACE(o);
    std::string roff = "\\-\\-";  // roff writes each hyphen as \-
    // For extra-from this builds \-\-extra\-from, the spelling used in the manual's source.
    for (char c : o) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    // The line break and two blanks in front find the option at the head of its own entry, and the
    // blank behind it keeps --extra from being found in --extra-from.
    EXPECT_NE(help.substr(0, examples).find("\n  --" + o + " "), std::string::npos) << "listed";
    // The option as a whole word (--extra is not --extra-from) from `from` on.
    auto mentions = [](const std::string& text, const std::string& word, std::size_t from) {
      // Goes on after a match that is only the start of a longer option, because the whole word
      // may still come later in the text.
      for (std::size_t at = text.find(word, from); at != std::string::npos;
           at = text.find(word, at + 1)) {
        // The end of the text counts as a blank, so an option in the very last place is still a
        // whole word.
        char next = at + word.size() < text.size() ? text[at + word.size()] : ' ';
        // The backslash matters for the manual, where the hyphen after \-\-extra in
        // \-\-extra\-from begins with one.
        if (!std::isalnum(static_cast<unsigned char>(next)) && next != '-' && next != '\\')
          return true;
      }
      return false;
    };
    EXPECT_TRUE(mentions(help, "--" + o, examples)) << "in an example";
    // Stops at the examples, so that an option shown only there does not count as listed.
    std::string section = manual.substr(man_options, man_examples - man_options);
    EXPECT_NE(section.find(" " + roff), std::string::npos) << "the manual lists it";
    EXPECT_TRUE(mentions(manual, roff, man_examples)) << "the manual's examples";
  }
}

}  // namespace

namespace {

// keystead-loan under a decimal-comma locale writes what it writes under
// C.UTF-8, and what the loan screen shows (699.22 for 100 000, 30, 7.5).
TEST_F(LoanTotals, DecimalCommaLocaleChangesNoFigure) {
  std::string why;
  // An ASSERT, as the runs below would compare nothing of interest without this locale.
  ASSERT_TRUE(harness::make_decimal_comma_locale(dir, why)) << why;
  const std::string loan = " --principal 100000 --years 30 --rate 7.5 --first 1/2027";
  // The options cover text, CSV and JSON, which all write decimals. The 1.5 points also have to be
  // read under the comma locale.
  for (const std::string& args : {"solve" + loan, "schedule" + loan, "schedule --format csv" + loan,
                                  "solve --points 1.5 --format json" + loan}) {
    SCOPED_TRACE(args);
    std::string outputs[2];
    int k = 0;
    for (const char* locale : {"C.UTF-8", harness::kDecimalCommaLocale}) {
      // LC_ALL outranks the other locale variables, and written in front of the command it holds
      // for that one run only.
      std::string cmd = std::string("LC_ALL=") + locale + " " + KEYSTEAD_BINARY_DIR +
                        "/keystead-loan " + args + " </dev/null >out.txt 2>err.txt";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
      EXPECT_EQ(read_file("err.txt"), "") << locale;
      // The first output is the one under C.UTF-8, the second the one under the decimal comma; the
      // comparison below needs this order.
      outputs[k++] = read_file("out.txt");
    }
    EXPECT_EQ(outputs[1], outputs[0]);
    // Picks out the first of the four, the plain solve, as the other solve starts with --points.
    if (args.starts_with("solve --principal")) {
      EXPECT_TRUE(outputs[0].starts_with("Your monthly payment will be $ 699.22\n")) << outputs[0];
    }
  }
  // The loop holds only EXPECTs, which do not leave the function, so this call is reached even
  // when a comparison has failed.
  harness::leave_decimal_comma_locale();
}

}  // namespace
