// The amortization table through the real screens: the schedule against exact
// decimal arithmetic, the listing screens one fiscal year at a time, the
// balloon box, the final payment line, the continue question and every
// refusal.
#include "loans/amortization.h"

#include <sstream>

#include "amort_model.h"
#include "base/numbers.h"
#include "loan_fixture.h"
#include "loans/loan_calculation.h"

namespace {

using loantest::Cents;
using loantest::LoanTest;
using loantest::money;
using loantest::Row;

constexpr const char* kHeadinG9 =
    "Payment     Principal    Interest     Balance    Principal    Interest";
constexpr const char* kHeadinG10 =
    "date        paid         paid         remaining   to date      to date";
constexpr const char* kPush = "Please push any key to continue";
constexpr const char* kBack = "Press any key to return to the mini-menu";
constexpr const char* kContinue = "Do you want to continue (Y/N) ";

// 100000 at 10 % over 30 years, paid 877.58 a month: interest is 1/120 of the
// balance each month.
loantest::Model standard_loan(int first_month, int first_year, int last = 360) {
  return loantest::exact_schedule(10000000, 87758, 1, 120, 360, first_month, first_year, last);
}

std::string ytd_line(const std::vector<Row>& rows, std::size_t from, std::size_t to) {
  Cents i = 0, p = 0;
  for (std::size_t k = from; k < to; ++k) i += rows[k].interest, p += rows[k].principal;
  return "YTD interest paid= $" + money(i) + "   YTD principal paid= $" + money(p);
}

class Amortization : public LoanTest {
 protected:
  // The loan screen with 100000, 30 and 10 typed, then A at the mini-menu.
  void standard_figures() {
    line("100000");
    line("30");
    line("10");
    key('A');
  }
  // Not printed, no balloon, the first payment date and the fiscal start.
  void answers(const char* first, const char* fiscal = "") {
    keys("NN");
    line(first);
    line(fiscal);
  }
  // The loan screen as the table finds it, with its headings.
  harness::Expected table_screen() {
    harness::Expected e = with_bars();
    e.put(3, 3, "Enter the PRINCIPAL AMOUNT (or return) 100000")
        .put(3, 4, "Enter the TERM IN YEARS(or return) 30")
        .put(3, 5, "Enter the INTEREST RATE(or return) 10")
        .put(3, 6, "Your monthly payment will be $ 877.58")
        .put(1, 9, kHeadinG9)
        .put(1, 10, kHeadinG10);
    return e;
  }
  static void stop_notice(harness::Expected& e) {
    e.put(65, 3, "Press any").put(65, 4, "key to").put(65, 5, "stop display");
  }
  static void listing(harness::Expected& e, const std::vector<Row>& rows, std::size_t from,
                      std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
      e.put(1, 11 + static_cast<int>(k - from), loantest::screen_row(rows[k]));
  }
};

TEST_F(Amortization, FirstListingScreenCalendarYear) {
  standard_figures();
  answers("1/87");
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);  // the pause after 12/87
  auto m = standard_loan(1, 87);
  EXPECT_EQ(loantest::screen_row(m.rows[0]),
            " 1/87           44.25       833.33      99955.75       44.25       833.33");
  harness::Expected e = table_screen();
  listing(e, m.rows, 0, 12);
  e.put(1, 24, ytd_line(m.rows, 0, 12)).put(1, 25, kPush);
  expect_screen(e);
  EXPECT_EQ(attr(1, 9), 14) << "headings in yellow";
  EXPECT_EQ(attr(1, 11), 15) << "rows in white";
}

// A key pressed while 1/88 is listed brings up the continue question. The key
// is read whole: an extended one does not leave its scan code to answer the
// question ("You must enter a Y or N here" with its beep).
TEST_F(Amortization, ScreenAfterAYearEnd) {
  auto m = standard_loan(1, 87);
  for (const std::vector<int>& pressed : {std::vector<int>{'x'}, {27, keyboard::kDown}}) {
    SCOPED_TRACE(pressed.size());
    screen::reset();
    kb.tones.clear();
    standard_figures();
    answers("1/87");
    key(' ');  // past the pause after 12/87
    kb.add({pressed, harness::HeadlessBackend::Mode::kDuring, 1});
    ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);  // at the continue question
    harness::Expected e = table_screen();
    stop_notice(e);
    listing(e, m.rows, 12, 13);
    e.put(1, 23, kContinue);
    expect_screen(e);
    EXPECT_TRUE(kb.tones.empty());
  }
}

// The pause takes a whole key: an extended one (PgDn, Down, F1) goes on to the
// next year like any other, without leaving its scan code behind to bring up
// the continue question.
TEST_F(Amortization, AnExtendedKeyAtThePauseGoesOnToTheNextYear) {
  auto m = standard_loan(1, 87);
  for (int scan : {keyboard::kPgdn, keyboard::kDown, keyboard::kF1}) {
    SCOPED_TRACE(scan);
    screen::reset();
    standard_figures();
    answers("1/87");
    ext(scan);                                             // past the pause after 12/87
    ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);  // the pause after 12/88
    harness::Expected e = table_screen();
    listing(e, m.rows, 12, 24);
    e.put(1, 24, ytd_line(m.rows, 12, 24)).put(1, 25, kPush);
    expect_screen(e);
  }
}

TEST_F(Amortization, FiscalYearStartingInJuly) {
  standard_figures();
  answers("1/87", "7");
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  auto m = standard_loan(1, 87);
  harness::Expected e = table_screen();
  listing(e, m.rows, 0, 6);  // the year closes with 6/87
  e.put(1, 24, ytd_line(m.rows, 0, 6)).put(1, 25, kPush);
  expect_screen(e);

  // The next fiscal year runs 7/87 to 6/88.
  screen::reset();
  standard_figures();
  answers("1/87", "7");
  key(' ');
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(row(11), loantest::screen_row(m.rows[6]));
  EXPECT_EQ(row(22), loantest::screen_row(m.rows[17]));
  EXPECT_EQ(row(24), ytd_line(m.rows, 6, 18));
}

// December as the fiscal start month closes each year with November.
TEST_F(Amortization, FiscalYearStartingInDecember) {
  standard_figures();
  answers("1/87", "12");
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  auto m = standard_loan(1, 87);
  EXPECT_TRUE(messages().empty());
  harness::Expected e = table_screen();
  listing(e, m.rows, 0, 11);  // the year closes with 11/87
  e.put(1, 24, ytd_line(m.rows, 0, 11)).put(1, 25, kPush);
  expect_screen(e);
}

TEST_F(Amortization, WithoutADateTheColumnCountsLoanYears) {
  standard_figures();
  answers("");
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  auto m = standard_loan(1, 1);
  EXPECT_EQ(loantest::screen_row(m.rows[0]).substr(0, 5), " 1/1 ");
  harness::Expected e = table_screen();
  listing(e, m.rows, 0, 12);  // 1/1 ... 12/1
  e.put(1, 24, ytd_line(m.rows, 0, 12)).put(1, 25, kPush);
  expect_screen(e);

  screen::reset();
  standard_figures();
  answers("");
  key(' ');
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(row(11).substr(0, 5), " 1/2 ");
  EXPECT_EQ(row(11), loantest::screen_row(m.rows[12]));
}

TEST_F(Amortization, BalloonDueDecember1991) {
  standard_figures();
  keys("NY");
  line("12/91");
  line("1/87");
  line("");
  keys("    ");                                          // the pauses after 1987 to 1990
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);  // waiting to return
  auto m = standard_loan(1, 87, 60);
  ASSERT_EQ(m.rows.size(), 60u);
  harness::Expected e = table_screen();
  listing(e, m.rows, 48, 60);
  e.put(65, 3, "Balloon").put(65, 4, "Payment Due").put(65, 5, "$ " + money(m.rows[59].balance));
  e.put(1, 23, kBack).put(1, 24, ytd_line(m.rows, 48, 60));
  expect_screen(e);
  EXPECT_EQ(attr(65, 3), 14);
}

// A balloon due with the first payment lists that one payment.
TEST_F(Amortization, BalloonDueWithTheFirstPayment) {
  standard_figures();
  keys("NY");
  line("1/87");
  line("1/87");
  line("");
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);  // waiting to return
  EXPECT_TRUE(messages().empty());
  auto m = standard_loan(1, 87, 1);
  harness::Expected e = table_screen();
  listing(e, m.rows, 0, 1);
  e.put(65, 3, "Balloon").put(65, 4, "Payment Due").put(65, 5, "$ " + money(m.rows[0].balance));
  e.put(1, 23, kBack).put(1, 24, ytd_line(m.rows, 0, 1));
  expect_screen(e);
}

// The number of payments: the whole months of the term, and one more only when
// the rest is more than 0.01 of a month.
TEST_F(Amortization, ARestOfAtMostAHundredthOfAMonthIsNoPayment) {
  const struct {
    double months;
    const char* term;
  } cases[] = {{360, "Term= 360 months"},
               {360.009, "Term= 360 months"},
               {360.011, "Term= 361 months"},
               {359.5, "Term= 360 months"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.months);
    screen::reset();
    // A payment of 1 differs from the table's, so the note shows the term.
    ASSERT_EQ(run([&] { loans::AMORTIZE({100000, 10, c.months / 12, 1}); }), harness::kScriptEnded);
    EXPECT_NE(row(8).find(c.term), std::string::npos) << row(8);
  }
}

TEST_F(Amortization, FinalPaymentOfAThirtyYearLoan) {
  standard_figures();
  answers("1/87");
  keys(std::string(29, ' '));  // the pauses after the first 29 years
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  auto m = standard_loan(1, 87);
  ASSERT_EQ(m.rows.size(), 360u);
  EXPECT_EQ(m.rows.back().balance, 0);
  harness::Expected e = table_screen();
  listing(e, m.rows, 348, 360);  // 1/16 ... 12/16
  e.put(1, 23, kBack).put(1, 24, ytd_line(m.rows, 348, 360));
  e.put(1, 25, "Final payment is-  $" + money(m.final_payment));
  expect_screen(e);
  EXPECT_EQ(attr(1, 25), 14);
  EXPECT_EQ(row(22).substr(0, 5), "12/16");
}

TEST_F(Amortization, NoAtTheContinueQuestionEndsTheListing) {
  standard_figures();
  answers("1/87");
  during('x', 0);  // pressed while 1/87 is listed
  key('n');
  key(' ');  // back to the mini-menu
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  auto m = standard_loan(1, 87);
  // Back at the mini-menu: rows 9 and 10 cleared, the bars drawn again.
  harness::Expected e = with_bars();
  e.put(3, 3, "Enter the PRINCIPAL AMOUNT (or return) 100000")
      .put(3, 4, "Enter the TERM IN YEARS(or return) 30")
      .put(3, 5, "Enter the INTEREST RATE(or return) 10")
      .put(3, 6, "Your monthly payment will be $ 877.58")
      .put(4, 14, "Please choose one of the following:")
      .put(6, 16, "For the amortization table-         Type A")
      .put(6, 17, "For a mortgage comparison table-    Type M")
      .put(6, 18, "To repeat the above calculations-   Type R")
      .put(6, 19, "To return to the main menu-         Type Q")
      .put(4, 22, "Enter your selection- ");
  expect_screen(e);

  // At the closing lines: one row listed, no final payment line.
  screen::reset();
  standard_figures();
  answers("1/87");
  during('x', 0);
  key('N');
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  harness::Expected c = table_screen();
  listing(c, m.rows, 0, 1);
  c.put(1, 23, kBack);
  expect_screen(c);
}

TEST_F(Amortization, TableBasedOnNoteForASolvedRateAndTerm) {
  struct Case {
    std::vector<const char*> figures;
    const char* note;
    const char* first_row_start;  // date, principal part, interest part
  };
  const Case cases[] = {
      {{"100000", "30", "", "1000"},
       "  Table based on- Rate=11.60%  Payment= $997.94  Term= 360 months",
       " 1/87           31.27       966.67"},
      // The solved term 29.998 (shown as 30.00) is 360 payments, and its
      // payment rounds one cent higher than the typed one.
      {{"100000", "", "10", "877.58"},
       "  Table based on- Rate=10.00%  Payment= $877.59  Term= 360 months",
       " 1/87           44.26       833.33"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    screen::reset();
    for (const char* f : c.figures) line(f);
    key('A');
    answers("1/87");
    ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
    EXPECT_EQ(row(8),
              std::string(7, '\xb1') + c.note + std::string(79 - 7 - strlen(c.note), '\xb1'));
    EXPECT_EQ(attr(8, 8), 0x70) << "black on light grey";
    EXPECT_EQ(attr(7, 8) & 0x0f, 9) << "the bar around it";
    EXPECT_EQ(row(11).substr(0, strlen(c.first_row_start)), c.first_row_start);
  }
}

TEST_F(Amortization, NoNoteWhenTheTablePaymentMatches) {
  standard_figures();
  answers("1/87");
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(row(8), std::string(79, '\xb1'));
}

// A balloon due after the loan is paid off lists the schedule to its end, with
// no pause after its last year, and the box shows what is left: nothing.
TEST_F(Amortization, BalloonAfterTheLastPayment) {
  keys("NY");
  line("12/90");
  line("1/87");
  line("");
  ASSERT_EQ(run([] { loans::AMORTIZE({1000, 10, 1, 87.93}); }), harness::kScriptEnded);
  EXPECT_EQ(row(23), kBack);
  EXPECT_EQ(row(22).substr(0, 5), "12/87");
  EXPECT_EQ(row(5).substr(64), "$       0.00");
  EXPECT_EQ(row(25), "") << "no pause, and no final payment line with a balloon";
}

TEST_F(Amortization, FiguresBelowTheMinimumAreRefused) {
  const loans::LoanFigures cases[] = {{0.005, 10, 30, 877.58},
                                      {100000, 0, 30, 877.58},
                                      {100000, 10, 0.005, 877.58},
                                      {100000, 10, 30, 0.009}};
  for (const auto& c : cases) {
    pauses.clear();
    EXPECT_EQ(run([&] { loans::AMORTIZE(c); }), 0);
    EXPECT_EQ(messages(),
              std::vector<std::string>{
                  "Sorry,but you can`t produce and Amoritzation table with a zero for any number"});
  }
  // Amounts beyond what a schedule holds in cents.
  for (const loans::LoanFigures& c :
       {loans::LoanFigures{2e15, 10, 30, 1e13},
        loans::LoanFigures{5e14, 10, 0.01, 1}}) {  // its own payment is 4e15
    pauses.clear();
    EXPECT_EQ(run([&] { loans::AMORTIZE(c); }), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{loans::kFiguresOutsideText});
  }
  // A failed rate search leaves 0, and the mini-menu comes back.
  screen::reset();
  pauses.clear();
  line("100000");
  line("30");
  line("");
  line("5000");
  key('A');
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(messages().back(),
            "Sorry,but you can`t produce and Amoritzation table with a zero for any number");
  EXPECT_EQ(row(22), "   Enter your selection-");
}

TEST_F(Amortization, MoreThanTwelveHundredPaymentsAreRefused) {
  // 833.34 covers the first month's interest by less than a cent: 117 years.
  line("100000");
  line("");
  line("10");
  line("833.34");
  key('A');
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(messages(), std::vector<std::string>{
                            "Sorry,but the amortization table can`t hold more than 1200 payments"});
  EXPECT_EQ(row(22), "   Enter your selection-");

  // 100 years fit exactly.
  screen::reset();
  pauses.clear();
  EXPECT_EQ(run([] { loans::AMORTIZE({100000, 10, 100, 833.34}); }), harness::kScriptEnded);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(row(22), "Do you want the amortization table printed? (Y/N)");
}

TEST_F(Amortization, QuestionRefusals) {
  standard_figures();
  keys("xN");     // not Y or N
  keys("Y");      // a balloon
  line("12/86");  // due before the first payment
  line("1/87");
  keys("Y");    // asked again
  line("bad");  // not a date
  line("12/91");
  line("");  // the date is needed with a balloon
  line("1/87");
  line("13");  // not a month
  line("x");
  line("1");  // January: a calendar year
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "You must enter a Y or N here",
                            "The balloon payment can`t be due before the first payment, try again",
                            "The date format is incorrect or out of range, try again",
                            "The month entered is incorrect, try again",
                            "The month entered is incorrect, try again"}));
  bool notice = false;
  for (const auto& p : pauses)
    if (p.row22 == "Since there is a balloon payment, you must enter the date" && p.ms == 5000)
      notice = true;
  EXPECT_TRUE(notice);
  EXPECT_EQ(row(24), ytd_line(standard_loan(1, 87).rows, 0, 12)) << "calendar year";
}

}  // namespace

namespace {

// Every schedule pays the loan off, on the screen and in the printed report:
// a count of payments rounded down pays the rest with its last payment, and a
// tiny loan whose balance reaches exactly nothing ends on that row.
TEST_F(LoanTest, EveryScheduleEndsWithTheFinalPayment) {
  struct Case {
    loans::LoanFigures f;
    loans::LoanFigure solved;
    const char* final_payment;
    std::size_t rows;
  };
  const Case cases[] = {
      {{250000, 6.5, 0, 1580.16}, loans::LoanFigure::kTerm, "1580.55", 360},
      {{45952, 24, .0834, 0}, loans::LoanFigure::kPayment, "46871.04", 1},
      {{7.30, 1, 5, 0}, loans::LoanFigure::kPayment, "0.13", 57},
  };
  base::PLAIN_PAPER = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.final_payment);
    loans::LoanFigures f = c.f;
    const char* notice = nullptr;
    ASSERT_TRUE(loans::solve_missing(f, c.solved, notice));
    screen::reset();
    printed.clear();
    keys("Y");
    line("");
    line("");
    line("");
    keys("N");
    line("");
    line("");
    enter();  // the printer check
    ASSERT_EQ(run([&] { loans::AMORTIZE(f); }), harness::kScriptEnded);
    EXPECT_EQ(row(25),
              "Final payment is-  $" + num::format_real(std::stod(c.final_payment), 10, 2));
    EXPECT_NE(
        printed.find("Final payment is- $" + num::format_real(std::stod(c.final_payment), 10, 2)),
        std::string::npos);
    // The report's payment rows: the last leaves nothing owing, none pays nothing.
    std::vector<std::string> rows;
    for (std::size_t at = 0, end; (end = printed.find('\n', at)) != std::string::npos;
         at = end + 1) {
      std::string l = printed.substr(at, end - at);
      if (l.size() > 5 && l[2] == '/') rows.push_back(l);
    }
    ASSERT_EQ(rows.size(), c.rows);
    auto words = [](const std::string& l) {
      std::istringstream in(l);
      std::vector<std::string> w;
      for (std::string x; in >> x;) w.push_back(x);
      return w;
    };
    EXPECT_EQ(words(rows.back())[3], "0.00") << rows.back();
    for (const std::string& r : rows) EXPECT_NE(words(r)[1] + words(r)[2], "0.000.00") << r;
  }
}

}  // namespace
