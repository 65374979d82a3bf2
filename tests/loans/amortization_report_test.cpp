// The printed amortization report of a 30-year loan, compared line by line
// with a report built here from the paging rules: plain paper and letterhead,
// report texts empty and filled, pausing and continuous feed, and where the
// printer checks come.
#include "loans/amortization_report.h"

#include <sstream>

#include "amort_model.h"
#include "loan_fixture.h"

namespace {

using loantest::LoanTest;
using loantest::money;

struct Settings {
  bool plain, pause;
  const char* customer;
  const char* agent;
  const char* notes;
};

// The expected report, and the byte offsets at which the printer check waits.
struct Report {
  std::string text;
  std::vector<std::size_t> checks;
  void line(const std::string& s) { text += s + "\n"; }
  void empty(int n) {
    for (int k = 0; k < n; ++k) line("");
  }
  void check() { checks.push_back(text.size()); }
  void header() {
    line("Payment     Principal     Interest       Balance      Principal      Interest");
    line("date        paid            paid         remaining     to date       to date");
  }
};

Report expected_report(const Settings& s, const loantest::Model& m, const std::string& company,
                       bool balloon = false) {
  Report r;
  r.check();
  r.empty(10);
  if (s.plain) {
    r.line("                    Amortization Table.");
    r.line("                        Prepared by ");
    r.line("            " + company);
  } else {
    r.empty(1);
  }
  r.empty(1);
  if (*s.customer) r.line(std::string("                   Prepared especially for: ") + s.customer);
  r.empty(1);
  if (*s.agent) r.line(std::string("                                   Agent: ") + s.agent);
  r.empty(1);
  r.line(std::string("   ") + s.notes);
  r.empty(12);
  r.line("            Principal amount-- $  100000.00");
  r.line("            Mortgage term-- 30.0 years");
  r.line("            Interest rate-- 10.0 percent");
  r.line("            Monthly payments-- $     877.58");
  r.empty(1);
  r.line("\f");
  if (s.pause) r.check();
  r.empty(1);
  r.empty(12);  // the first listing page
  r.header();
  int years = 1;
  loantest::Cents ytd_i = 0, ytd_p = 0;
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    const auto& row = m.rows[k];
    r.line(loantest::printed_row(row));
    ytd_i += row.interest;
    ytd_p += row.principal;
    if (row.month == 12 || k + 1 == m.rows.size()) {
      r.empty(1);
      r.line("YTD interest paid= $" + money(ytd_i) + "   YTD Principal paid= $" + money(ytd_p));
      r.empty(1);
      ytd_i = ytd_p = 0;
      std::size_t remaining = m.rows.size() - (k + 1);
      if (++years == 4 && remaining >= 2) {
        r.line("     \f");
        if (s.pause) r.check();
        r.empty(10);
        r.header();
        r.empty(1);
        years = 1;
      }
    }
  }
  r.empty(1);
  if (balloon)
    r.line("Balloon payment due.  Amount- $ " + money(m.rows.back().balance));
  else
    r.line("Final payment is- $" + money(m.final_payment));
  r.line("\f");
  return r;
}

class Report30Years : public LoanTest {};

TEST_F(Report30Years, LineByLine) {
  const Settings cases[] = {
      {true, false, "", "", ""},
      {true, true, "Mary Buyer", "Joe Agent", "Rate locked for 60 days"},
      {false, false, "Mary Buyer", "", ""},
      {false, true, "", "Joe Agent", "x"},
  };
  auto model = loantest::exact_schedule(10000000, 87758, 1, 120, 360, 1, 87, 360);
  for (const auto& s : cases) {
    SCOPED_TRACE(std::string(s.plain ? "plain" : "letterhead") + (s.pause ? ", pause" : "") +
                 ", customer '" + s.customer + "', agent '" + s.agent + "'");
    screen::reset();
    printed.clear();
    base::PLAIN_PAPER = s.plain;
    base::PAUSE_PAGES = s.pause;
    base::COMPANY_NAME = "Hilltop Realty";
    std::vector<std::size_t> checks;
    kb.on_poll = [&] {
      if (row(23).rfind("Check printer and press the return key", 0) == 0 &&
          (checks.empty() || checks.back() != printed.size()))
        checks.push_back(printed.size());
    };
    line("100000");
    line("30");
    line("10");
    key('A');
    key('Y');
    line(s.customer);
    line(s.agent);
    line(s.notes);
    key('N');
    line("1/87");
    line("");
    Report want = expected_report(s, model, "Hilltop Realty");
    for (std::size_t k = 0; k < want.checks.size(); ++k) enter();  // each printer check
    key(' ');                                                      // back to the mini-menu
    ASSERT_EQ(open_loan_screen(), harness::SCRIPT_ENDED);
    kb.on_poll = nullptr;
    EXPECT_EQ(row(22), "   Enter your selection-");

    std::istringstream got(printed), exp(want.text);
    std::string g, e;
    int n = 0;
    while (std::getline(exp, e)) {
      ++n;
      ASSERT_TRUE(std::getline(got, g)) << "report ends before line " << n << ": " << e;
      ASSERT_EQ(g, e) << "line " << n;
    }
    EXPECT_FALSE(std::getline(got, g)) << "extra line: " << g;
    EXPECT_EQ(checks, want.checks);
    EXPECT_EQ(kb.bells.size(), want.checks.size()) << "each check rings the bell";
    kb.bells.clear();
    std::size_t pages = 0;
    for (char c : printed) pages += c == '\f';
    EXPECT_EQ(pages, 11u) << "the title page, nine page breaks among ten listing pages, the last";
  }
}

// A balloon due 1/96 lists 109 payments: the third year end of the third page
// leaves one payment, which is printed on the same page.
TEST_F(Report30Years, OnePaymentLeftStaysOnThePage) {
  base::PLAIN_PAPER = false;
  line("100000");
  line("30");
  line("10");
  key('A');
  key('Y');
  line("");
  line("");
  line("");
  key('Y');
  line("1/96");
  line("1/87");
  line("");
  enter();  // printer check
  key(' ');
  ASSERT_EQ(open_loan_screen(), harness::SCRIPT_ENDED);
  auto model = loantest::exact_schedule(10000000, 87758, 1, 120, 360, 1, 87, 109);
  ASSERT_EQ(model.rows.size(), 109u);
  Report want = expected_report({false, false, "", "", ""}, model, "", true);
  EXPECT_EQ(printed, want.text);
  std::size_t breaks = 0;
  for (std::size_t at = printed.find("     \f\n"); at != std::string::npos;
       at = printed.find("     \f\n", at + 1))
    ++breaks;
  EXPECT_EQ(breaks, 2u) << "after the third and the sixth year, not after the ninth";
}

// Stopped with N: the final payment is not known, but the form feed still ends
// the report; a listing with no year end left on the page prints no page break.
TEST_F(Report30Years, StoppedListingStillEndsThePage) {
  line("100000");
  line("30");
  line("10");
  key('A');
  key('Y');
  line("");
  line("");
  line("");
  keys("N");
  line("1/87");
  line("");
  enter();  // printer check
  during('x', 0);
  key('N');
  key(' ');
  ASSERT_EQ(open_loan_screen(), harness::SCRIPT_ENDED);
  auto model = loantest::exact_schedule(10000000, 87758, 1, 120, 360, 1, 87, 1);
  std::string tail = loantest::printed_row(model.rows[0]) + "\n\f\n";
  ASSERT_GE(printed.size(), tail.size());
  EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
}

}  // namespace
