// The loan entry screen: three figures typed, the fourth solved and shown,
// every refusal, Esc at each prompt, the counting of figures and the mini-menu.
#include "loans/loan_entry.h"

#include "loan_fixture.h"

namespace {

using loantest::LoanTest;

// Each prompt ends in one blank, and the typed figure follows directly after it. The tests rely on
// that: a filled row is compared as prompt plus figure, a waiting one through prompt_row().
constexpr const char* kPrincipal = "Enter the PRINCIPAL AMOUNT (or return) ";
constexpr const char* kTerm = "Enter the TERM IN YEARS(or return) ";
constexpr const char* kRate = "Enter the INTEREST RATE(or return) ";
constexpr const char* kPayment = "Enter the MONTHLY PAYMENT(or return) ";
constexpr const char* kInvalid = "The entry is invalid, try again";
constexpr const char* kIncorrect = "The entry is incorrect, try again";
constexpr const char* kThree = "You must enter three of the four categories, try again.";
constexpr const char* kRange =
    "Sorry, but the figures are outside the calculation range of the program";

// The screen starts its texts in column 3, so a row read from column 1 has two blanks in front.
std::string at3(const std::string& s) { return "  " + s; }
// A prompt as row() shows it: from column 3, trailing blank trimmed.
std::string prompt_row(const char* prompt) {
  // Drops exactly one character, so a prompt passed here must end in one blank; any other would
  // lose its last letter.
  std::string s = at3(prompt);
  s.pop_back();
  return s;
}

// figures() only queues keys and must come before open_loan_screen(), which plays them. An empty
// string is a bare Enter, which leaves that category out.
class LoanEntry : public LoanTest {
 protected:
  // Types each figure followed by Enter.
  void figures(std::initializer_list<const char*> typed) {
    for (const char* t : typed) line(t);
  }
};

// Dollar signs, commas and blanks are dropped, and points are kept without being counted, so
// "1.2.3" passes. A blank entry gives "0", while a typed text whose first kept character is 0 is
// refused. "$," is a third outcome: accepted, with nothing left of it.
TEST(CleanNumber, KeepsDigitsAndPointsRefusesTheRest) {
  struct Case {
    const char* typed;
    bool ok;
    const char* cleaned;
  };
  const Case cases[] = {
      {"$125,000", true, "125000"},
      {"$100,000.00", true, "100000.00"},
      {" 1 2 ", true, "12"},
      {"", true, "0"},
      {"   ", true, "0"},
      {".75", true, ".75"},
      {"$,", true, ""},
      {"1.2.3", true, "1.2.3"},
      {".", true, "."},
      {"0", false, ""},
      {"0.75", false, ""},
      {"05", false, ""},
      {" 0", false, ""},
      {"-5", false, ""},
      {"12a", false, ""},
      {"1e5", false, ""},
      {"\x1b", false, ""},
  };
  for (const auto& c : cases) {
    // Both outputs start out wrong, so a call that fails to set one of them is caught.
    bool ok = !c.ok;
    std::string cleaned = "junk";
    loans::CLEAN_NUMBER(c.typed, ok, cleaned);
    EXPECT_EQ(ok, c.ok) << '"' << c.typed << '"';
    // The text is checked only for accepted entries; the empty strings in the refused cases are
    // fillers.
    if (c.ok) {
      EXPECT_EQ(cleaned, c.cleaned) << '"' << c.typed << '"';
    }
  }
}

TEST_F(LoanEntry, TheSolvedFigureReplacesItsPrompt) {
  // The empty entry marks the category to solve, and row is where its prompt stood: 3 for the
  // principal down to 6 for the payment. With the first three given, the payment is never asked
  // for, so those cases queue only three lines.
  struct Case {
    std::vector<const char*> typed;
    int row;
    const char* sentence;
    std::vector<std::string> messages;
  };
  // Two pairs sit on either side of a limit. 120 payments of 800 make 96000, which repays 96000 at
  // 0 percent without a message but falls 4000 short of 100000 and brings one. At 10 percent,
  // 877.58 a month pays the loan off, while 833.33 is less than the first month's interest of
  // 833.33 and a third of a cent.
  const Case cases[] = {
      {{"100000", "30", "10"}, 6, "Your monthly payment will be $ 877.58", {}},
      {{"$125,000", "30", "10"}, 6, "Your monthly payment will be $ 1096.97", {}},
      {{"100000", "30", ".75"}, 6, "Your monthly payment will be $ 310.30", {}},
      {{"100000", "30", "", "877.58"}, 5, "The interest rate is about 10.00 percent.", {}},
      {{"100000", "30", "", "1000"}, 5, "The interest rate is about 11.60 percent.", {}},
      {{"80000", "25", "", "700"}, 5, "The interest rate is about 9.50 percent.", {}},
      {{"96000", "10", "", "800"}, 5, "The interest rate is about 0.00 percent.", {}},
      {{"100000", "10", "", "800"},
       5,
       "The interest rate is about 0.00 percent.",
       {"MONTHLY PAYMENT TOO LOW; The lender would have to pay the borrower."}},
      {{"100000", "", "10", "877.58"}, 4, "Your mortgage will be paid in 30.00 years.", {}},
      {{"100000", "", "10", "833.33"},
       4,
       "Your mortgage will be paid in 1.00 years.",
       {"Term to large to compute  --set to 1 year for error"}},
      {{"", "30", "10", "877.58"}, 3, "The principal amount is $100000.96", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    // All cases share one fixture, so the screen and the recorded pauses are emptied first;
    // messages() would otherwise still return the texts of earlier cases.
    screen::reset();
    pauses.clear();
    for (const char* t : c.typed) line(t);
    ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);  // waiting at the mini-menu
    EXPECT_EQ(row(c.row), at3(c.sentence));
    EXPECT_EQ(attr(3, c.row), 14) << "yellow on a colour screen";
    EXPECT_EQ(messages(), c.messages);
    EXPECT_EQ(row(22), "   Enter your selection-");
  }
}

TEST_F(LoanEntry, PaymentResultAndMiniMenuScreen) {
  figures({"100000", "30", "10"});
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  // The whole screen is compared, so stray text anywhere fails the test, not just a wrong line.
  harness::Expected e = with_bars();
  e.put(3, 3, std::string(kPrincipal) + "100000")
      .put(3, 4, std::string(kTerm) + "30")
      .put(3, 5, std::string(kRate) + "10")
      .put(3, 6, "Your monthly payment will be $ 877.58")
      .put(4, 14, "Please choose one of the following:")
      .put(6, 16, "For the amortization table-         Type A")
      .put(6, 17, "For a mortgage comparison table-    Type M")
      .put(6, 18, "To repeat the above calculations-   Type R")
      .put(6, 19, "To return to the main menu-         Type Q")
      .put(4, 22, "Enter your selection- ");
  expect_screen(e);
  // The selection prompt starts in column 4 and is 22 characters long with its blank, so the
  // cursor waits in column 26.
  EXPECT_EQ(screen::abs_x(), 26);
  EXPECT_EQ(screen::abs_y(), 22);
}

TEST_F(LoanEntry, MonochromeResultInLowVideo) {
  // SetUp() turns colour on again before each test, so this needs no undoing.
  base::COLOR_SCREEN = false;
  figures({"100000", "30", "10"});
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(attr(3, 6), 0x07);
}

// Each refused entry: its message, then the same prompt again on its row.
TEST_F(LoanEntry, RefusedEntriesAreAskedAgain) {
  struct Case {
    std::vector<std::string> typed;  // the last one is refused
    int row;
    const char* prompt;
    const char* message;
  };
  // The entries before the last one are accepted, so exactly one message is expected. The
  // principal has its own wording for a refusal. An empty rate is needed to reach the payment
  // prompt, since three given figures would end the entry before it.
  const Case cases[] = {
      {{"0"}, 3, kPrincipal, kInvalid},
      {{"0.75"}, 3, kPrincipal, kInvalid},
      {{"12a"}, 3, kPrincipal, kInvalid},
      {{"-5"}, 3, kPrincipal, kInvalid},
      {{std::string(40, '9')}, 3, kPrincipal, kInvalid},  // beyond the reals' range
      {{"100000", "x"}, 4, kTerm, kIncorrect},
      {{"100000", "030"}, 4, kTerm, kIncorrect},
      {{"100000", "."}, 4, kTerm, kIncorrect},  // a term of zero would divide by zero
      {{"100000", "$"}, 4, kTerm, kIncorrect},  // no number, and the term is still 0
      {{"100000", "30", "1O"}, 5, kRate, kIncorrect},
      {{"100000", "30", "."}, 5, kRate, kIncorrect},
      {{"100000", "30", "26"}, 5, kRate, "Rate must not exceed 25%, try again."},
      {{"100000", "30", "25.01"}, 5, kRate, "Rate must not exceed 25%, try again."},
      {{"100000", "30", "", "$9x"}, 6, kPayment, kIncorrect},
      {{"100000", "30", "", std::string(40, '9')}, 6, kPayment, kIncorrect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.back());
    screen::reset();
    pauses.clear();
    // Tones add up across cases; without this the count of two would hold for the first case only.
    kb.tones.clear();
    for (const auto& t : c.typed) line(t);
    ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
    EXPECT_EQ(messages(), std::vector<std::string>{c.message});
    // Equality with the bare prompt also shows that the refused text has been wiped from the row.
    EXPECT_EQ(row(c.row), prompt_row(c.prompt));
    EXPECT_EQ(kb.tones.size(), 2u) << "the message line beeps";
  }
}

TEST_F(LoanEntry, LimitsIncludeTheLimitItself) {
  figures({"100000", "45", "25"});
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_TRUE(messages().empty());
  // The 33 characters are the two leading blanks and the sentence up to the amount, which is left
  // unchecked: what matters is that 45 years and 25 percent are accepted.
  EXPECT_EQ(row(6).substr(0, 33), "  Your monthly payment will be $ ");
}

TEST_F(LoanEntry, TermAboveFortyFiveThenThirtyCountsOnce) {
  figures({"100000", "50", "30", "10"});
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  // The notice: row 24 in light red for five seconds, without a beep.
  ASSERT_EQ(pauses.size() >= 1, true);
  bool seen = false;
  // messages() can't find this notice: it accepts only pauses of 60 ms per character, here 29 x 60
  // = 1740, and this one lasts 5000. The raw pauses are searched instead.
  for (const auto& p : pauses)
    if (p.row24 == "Term must not exceed 45 years") {
      seen = true;
      EXPECT_EQ(p.ms, 5000);
      EXPECT_EQ(p.attr24, 12);
    }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(kb.tones.empty());
  EXPECT_TRUE(kb.bells.empty());
  EXPECT_EQ(row(24), "");
  // Principal, term and rate make three: no payment prompt.
  EXPECT_EQ(row(4), at3(kTerm) + "30");
  EXPECT_EQ(row(6), at3("Your monthly payment will be $ 877.58"));
}

TEST_F(LoanEntry, FewerThanThreeFiguresStartOver) {
  // Only the principal and the payment are given, and a bare Enter doesn't count, so all four
  // prompts are passed with a count of two.
  figures({"100000", "", "", "877.58"});
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(messages(), std::vector<std::string>{kThree});
  EXPECT_EQ(row(3), prompt_row(kPrincipal));
  EXPECT_EQ(row(4), prompt_row(kTerm)) << "the old term prompt stays until it is asked again";
}

TEST_F(LoanEntry, EscLeavesAtThePrincipalAndStartsOverLater) {
  esc();
  EXPECT_EQ(open_loan_screen(), 0) << "Esc at the principal leaves the screen";

  // at is the number of prompts answered before Esc. With 3, the blank rate leaves the count at
  // two, which is what brings up the payment prompt.
  for (int at = 1; at <= 3; ++at) {  // Esc at the term, the rate, the payment
    SCOPED_TRACE(at);
    screen::reset();
    const char* before[] = {"100000", "30", ""};
    for (int k = 0; k < at; ++k) line(before[k]);
    keys("12");
    esc();
    line("$");  // the principal prompt again: keeps 100000
    ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
    // The term row is bare again, without the 30 of the first pass or the half-typed 12. An empty
    // message list confirms that the "$" was accepted by the principal prompt.
    EXPECT_EQ(row(4), prompt_row(kTerm));
    EXPECT_TRUE(messages().empty());
  }

  screen::reset();
  ext(keyboard::kUp);
  EXPECT_EQ(open_loan_screen(), 0) << "an extended key ends the entry like Esc";
}

// A no-number entry keeps what the figure held: across a repeat it keeps the
// last pass's value; on the first pass the figures start at zero.
TEST_F(LoanEntry, NoNumberEntriesKeepTheFigure) {
  figures({"100000", "30", "10"});
  key('r');
  // The principal is left blank to be solved, while "$" counts as a given term and keeps 30. The
  // result therefore equals that of typing 30.
  figures({"", "$", "10", "877.58"});  // the term is still 30
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(row(3), at3("The principal amount is $100000.96"));

  screen::reset();
  figures({"$,", "30", "10"});  // counts as entered, principal still 0
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  // The displayed payment isn't plainly rounded: a principal of 0 shows one cent, just as 877.5716
  // shows as 877.58.
  EXPECT_EQ(row(6), at3("Your monthly payment will be $ 0.01"));
}

TEST_F(LoanEntry, RepeatKeepsOldTextUntilEachPromptIsWritten) {
  figures({"100000", "30", "10"});
  key('R');
  // Only the principal has been asked again when the keys run out, so the rows below still show
  // the first pass.
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(row(3), prompt_row(kPrincipal));
  EXPECT_EQ(row(4), at3(kTerm) + "30");
  EXPECT_EQ(row(6), at3("Your monthly payment will be $ 877.58"));
  EXPECT_EQ(row(14), "   Please choose one of the following:");
}

TEST_F(LoanEntry, MiniMenuRefusesOtherKeysAndQuits) {
  figures({"100000", "30", "10"});
  keys("xq");
  EXPECT_EQ(open_loan_screen(), 0);
  // The single message belongs to the x; the q is accepted in lower case and ends the screen.
  EXPECT_EQ(messages(), std::vector<std::string>{kIncorrect});
  int x1, y1, x2, y2;
  screen::window_bounds(x1, y1, x2, y2);
  EXPECT_EQ(y1, 1);
  EXPECT_EQ(y2, 25) << "the whole screen is the window again";
}

TEST_F(LoanEntry, EscDuringTheRateSearchShowsZeroWithoutMessage) {
  figures({"100000", "30", "", "877.58"});
  during(27, 200);
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(row(5), at3("The interest rate is about 0.00 percent."));
  // The missing message tells a cancelled search from a failed one, which can also show 0.00
  // percent.
  EXPECT_TRUE(messages().empty());
}

// A rate so small that (1 + i) is 1 leaves the payment formula with nothing to
// divide by: the user is told and the entry starts over.
TEST_F(LoanEntry, FiguresOutsideTheCalculationRange) {
  figures({"100000", "30", ".00000000000000001"});
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(messages(), std::vector<std::string>{kRange});
  EXPECT_EQ(row(3), prompt_row(kPrincipal));
  // A division by zero in floating point gives inf or nan rather than stopping the program, so
  // every row is searched for either word.
  for (int y = 1; y <= 25; ++y) {
    EXPECT_EQ(row(y).find("inf"), std::string::npos) << y;
    EXPECT_EQ(row(y).find("nan"), std::string::npos) << y;
  }

  // A payment beyond the range of the reals from a principal at the limit.
  screen::reset();
  pauses.clear();
  // A term of .01 years is 0.12 of a month, which makes the payment more than eight times the
  // principal of 1 followed by 38 zeros. The temporary string lives until figures() returns; a
  // pointer to it kept in a variable beforehand would dangle.
  figures({("1" + std::string(38, '0')).c_str(), ".01", "25"});
  ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  EXPECT_EQ(messages(), std::vector<std::string>{kRange});
}

}  // namespace
