// Where a printed report lands when the print command fails or cannot be
// started: the whole report in PRINTER.TXT, as UTF-8, and the message line
// saying so; a command that works gets the same UTF-8 text and no message.
#include <algorithm>
#include <cstdlib>

#include "loan_fixture.h"
#include "platform/cp437.h"
#include "platform/printer.h"

namespace {

class ReportDelivery : public loantest::LoanTest {
 protected:
  void SetUp() override {
    LoanTest::SetUp();
    printer::set_capture(nullptr);  // the real device, in the test's folder
  }
  void TearDown() override {
    unsetenv("KEYSTEAD_PRINTER");
    LoanTest::TearDown();
  }

  // A one-year loan, its table printed on plain paper, back to the mini-menu.
  void print_a_table() {
    line("1200");
    line("1");
    line("12");
    key('A');
    key('Y');
    line(
        "M\x81ller-Pe\xa4"
        "a");  // the customer, in PC bytes
    line("");
    line("");
    key('N');
    line("1/87");
    line("");
    enter();  // printer check
    key(' ');
    ASSERT_EQ(open_loan_screen(), harness::kScriptEnded);
  }
};

TEST_F(ReportDelivery, AFailedCommandLeavesTheReportInThePrinterFileAndSaysSo) {
  struct Case {
    const char* command;
    const char* lands_in;
    bool message;
  };
  const Case cases[] = {
      {"false", "PRINTER.TXT", true},                           // runs, ends with status 1
      {"keystead-no-such-print-command", "PRINTER.TXT", true},  // cannot be started
      {"tee OUT.TXT", "OUT.TXT", false},
  };
  base::COMPANY_NAME =
      "Caf\x82 M\x81ller Pe\xa4"
      "a";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    pauses.clear();
    std::remove("PRINTER.TXT");
    setenv("KEYSTEAD_PRINTER", c.command, 1);
    print_a_table();

    const std::string report = read_file(c.lands_in);
    std::string pc;
    EXPECT_TRUE(cp437::from_utf8(report, pc)) << "valid UTF-8 of the PC set";
    EXPECT_NE(report.find("            Caf\u00e9 M\u00fcller Pe\u00f1a\n"), std::string::npos);
    EXPECT_NE(report.find("Prepared especially for: M\u00fcller-Pe\u00f1a\n"), std::string::npos);
    EXPECT_NE(report.find("Final payment is- $"), std::string::npos) << "the whole report";
    EXPECT_EQ(report.substr(report.size() - 2), "\f\n") << "form feeds stay form feeds";

    const auto shown = messages();
    const bool said =
        std::find(shown.begin(), shown.end(), printer::kFellBackMessage) != shown.end();
    EXPECT_EQ(said, c.message);
    if (c.lands_in != std::string("PRINTER.TXT")) {
      EXPECT_FALSE(file_exists("PRINTER.TXT"));
    }
  }
}

}  // namespace
