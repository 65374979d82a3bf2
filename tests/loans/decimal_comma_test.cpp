// The loan screens under a locale whose decimal mark is a comma: the result
// sentence, the amortization listing and the printed report show the very
// figures they show under C.UTF-8.
#include "support/decimal_comma.h"

#include <clocale>

#include "loans/loan_fixture.h"

namespace {

class DecimalComma : public loantest::LoanTest {
 protected:
  void TearDown() override {
    harness::leave_decimal_comma_locale();
    LoanTest::TearDown();
  }

  struct Shown {
    std::string sentence;             // row 6 after the three figures
    std::vector<std::string> screen;  // the table's last screen
    std::string printed;              // the whole report
  };
  // A then 100000, 30 and 7.5, and the amortization table printed from 1/87.
  Shown loan_screens() {
    Shown s;
    screen::reset();
    line("100000");
    line("30");
    line("7.5");
    EXPECT_EQ(open_loan_screen(), harness::kScriptEnded);
    s.sentence = row(6);
    screen::reset();
    printed.clear();
    line("100000");
    line("30");
    line("7.5");
    key('A');
    key('Y');
    line("");
    line("");
    line("");
    key('N');
    line("1/87");
    line("");
    enter();  // the printer check
    EXPECT_EQ(open_loan_screen(), harness::kScriptEnded);
    s.screen = screen_rows();
    s.printed = printed;
    return s;
  }
};

TEST_F(DecimalComma, LoanScreensShowTheFiguresOfCUtf8) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  Shown plain = loan_screens();
  EXPECT_EQ(plain.sentence, "  Your monthly payment will be $ 699.22");
  ASSERT_NE(plain.printed.find("Final payment is- $"), std::string::npos);

  std::string why;
  ASSERT_TRUE(harness::enter_decimal_comma_locale(dir, why)) << why;
  Shown comma = loan_screens();
  EXPECT_EQ(comma.sentence, plain.sentence);
  EXPECT_EQ(comma.screen, plain.screen);
  EXPECT_EQ(comma.printed, plain.printed);
}

}  // namespace
