// The printed amortization report of a 30-year loan, compared line by line
// with the reports checked in under expected/ (written from the paging rules
// and checked by hand): plain paper and letterhead, report texts filled and
// empty, pausing and continuous feed, where the printer checks come, the one
// payment left on a page, a listing stopped with N, and a hang-up while the
// report prints.
#include "loans/amortization_report.h"

#include <fstream>
#include <sstream>

#include "loan_fixture.h"

namespace {

using loantest::LoanTest;

using Lines = std::vector<std::string>;

Lines expected_report(const char* name) {
  std::ifstream in(std::string(KEYSTEAD_SOURCE_DIR) + "/tests/loans/expected/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  Lines lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Replaces the one line `old` by `with` (nothing, one line or more).
void replace_line(Lines& lines, const std::string& old, const Lines& with) {
  auto at = std::find(lines.begin(), lines.end(), old);
  ASSERT_NE(at, lines.end()) << old;
  at = lines.erase(at);
  lines.insert(at, with.begin(), with.end());
}

// Byte offsets at which the printer check waits: before the title page, and
// when pages pause after every form feed but the last.
std::vector<std::size_t> printer_checks(const Lines& lines, bool pause) {
  std::vector<std::size_t> at{0};
  std::size_t offset = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    offset += lines[k].size() + 1;
    if (pause && k + 1 < lines.size() && lines[k].find('\f') != std::string::npos)
      at.push_back(offset);
  }
  return at;
}

constexpr const char* kCustomer = "Mary Buyer";
constexpr const char* kAgent = "Joe Agent";
constexpr const char* kNotes = "Rate locked for 60 days";

struct Settings {
  bool plain, pause;
  const char* customer;
  const char* agent;
  const char* notes;
};

// The checked-in report (plain paper, every text given) with the title page
// made as these settings make it.
Lines report_for(const Settings& s) {
  Lines lines = expected_report("report_30_years.txt");
  if (!s.plain) {  // letterhead: one empty line for the title, "Prepared by" and the company
    replace_line(lines, "                    Amortization Table.", {});
    replace_line(lines, "                        Prepared by ", {});
    replace_line(lines, "            Hilltop Realty", {""});
  }
  if (!*s.customer)
    replace_line(lines, std::string("                   Prepared especially for: ") + kCustomer,
                 {});
  if (!*s.agent)
    replace_line(lines, std::string("                                   Agent: ") + kAgent, {});
  replace_line(lines, std::string("   ") + kNotes, {std::string("   ") + s.notes});
  return lines;
}

class Report30Years : public LoanTest {
 protected:
  // The loan screen with 100000, 30 and 10, then A, Y and the report texts.
  void printed_table(const Settings& s) {
    line("100000");
    line("30");
    line("10");
    key('A');
    key('Y');
    line(s.customer);
    line(s.agent);
    line(s.notes);
  }
  void expect_printed(const Lines& want) {
    std::istringstream got(printed);
    std::string g;
    int n = 0;
    for (const auto& e : want) {
      ++n;
      ASSERT_TRUE(std::getline(got, g)) << "report ends before line " << n << ": " << e;
      ASSERT_EQ(g, e) << "line " << n;
    }
    EXPECT_FALSE(std::getline(got, g)) << "extra line: " << g;
  }
};

TEST_F(Report30Years, LineByLine) {
  const Settings cases[] = {
      {true, false, "", "", ""},
      {true, true, kCustomer, kAgent, kNotes},
      {false, false, kCustomer, "", ""},
      {false, true, "", kAgent, "x"},
  };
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
    Lines want = report_for(s);
    std::vector<std::size_t> want_checks = printer_checks(want, s.pause);
    printed_table(s);
    key('N');
    line("1/87");
    line("");
    for (std::size_t k = 0; k < want_checks.size(); ++k) enter();  // each printer check
    key(' ');                                                      // back to the mini-menu
    ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
    kb.on_poll = nullptr;
    EXPECT_EQ(row(22), "   Enter your selection-");
    expect_printed(want);
    EXPECT_EQ(checks, want_checks);
    EXPECT_EQ(checks.size(), s.pause ? 11u : 1u);
    EXPECT_EQ(kb.bells.size(), checks.size()) << "each check rings the bell";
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
  printed_table({false, false, "", "", ""});
  key('Y');
  line("1/96");
  line("1/87");
  line("");
  enter();  // printer check
  key(' ');
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  expect_printed(expected_report("report_balloon_1_96.txt"));
  std::size_t breaks = 0;
  for (std::size_t at = printed.find("     \f\n"); at != std::string::npos;
       at = printed.find("     \f\n", at + 1))
    ++breaks;
  EXPECT_EQ(breaks, 2u) << "after the third and the sixth year, not after the ninth";
}

// Stopped with N: the final payment is not known, but the form feed still ends
// the report; a listing with no year end left on the page prints no page break.
TEST_F(Report30Years, StoppedListingStillEndsThePage) {
  printed_table({true, false, "", "", ""});
  keys("N");
  line("1/87");
  line("");
  enter();  // printer check
  during('x', 0);
  key('N');
  key(' ');
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  Lines whole = expected_report("report_30_years.txt");
  auto heading = std::find(whole.begin(), whole.end(),
                           "date        paid            paid         remaining     to date       "
                           "to date");
  ASSERT_NE(heading, whole.end());
  std::string tail = *(heading + 1) + "\n\f\n";  // the first row, then the last form feed
  ASSERT_GE(printed.size(), tail.size());
  EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
}

// A hang-up (or SIGTERM) while the report prints, at a printer check or
// while the listing runs: the whole report is printed, with no check after
// the hang-up, and then the program ends.
TEST_F(Report30Years, AHangUpWhilePrintingFinishesTheReport) {
  struct Case {
    const char* when;
    bool pause;
    int checks_answered;  // printer checks answered before the hang-up
    bool during_listing;  // the hang-up comes while the listing runs
    bool at_question;     // a key first, the hang-up at "Do you want to continue"
  };
  const Case cases[] = {
      {"at the check before the title page", true, 0, false, false},
      {"at the first page pause", true, 1, false, false},
      {"at a page pause halfway", true, 5, false, false},
      {"at the last page pause", true, 10, false, false},
      {"while the listing runs", false, 1, true, false},
      {"at the continue question", false, 1, false, true},
  };
  const Settings paper{true, true, kCustomer, kAgent, kNotes};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    screen::reset();
    printed.clear();
    kb.hung_up = false;
    base::PLAIN_PAPER = true;
    base::PAUSE_PAGES = c.pause;
    base::COMPANY_NAME = "Hilltop Realty";
    int checks = 0;
    std::size_t last_check = std::string::npos;
    kb.on_poll = [&] {
      if (row(23).rfind("Check printer and press the return key", 0) == 0 &&
          last_check != printed.size()) {
        ++checks;
        last_check = printed.size();
      }
    };
    printed_table(paper);
    key('N');
    line("1/87");
    line("");
    for (int k = 0; k < c.checks_answered; ++k) enter();
    if (c.during_listing) {
      during(harness::kHangUp, 200);
    } else if (c.at_question) {
      during('x', 200);
      hang_up();
    } else {
      hang_up();
    }
    EXPECT_EQ(open_loan_screen(), 1) << "the program ends";
    kb.on_poll = nullptr;
    EXPECT_TRUE(kb.hung_up);
    expect_printed(report_for(paper));
    EXPECT_EQ(checks, c.pause ? c.checks_answered + 1 : 1) << "no check after the hang-up";
  }
}

}  // namespace
