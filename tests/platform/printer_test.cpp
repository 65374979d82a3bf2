// The printer device: PRINTER.TXT by default, or a print command started
// without a shell.
#include "platform/printer.h"

#include <cstdlib>
#include <filesystem>

#include "support/harness.h"

namespace {

class Printer : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    printer::set_capture(nullptr);  // the real device, in the test's folder
  }
  void TearDown() override {
    printer::end_job();
    unsetenv("KEYSTEAD_PRINTER");
    unsetenv("KEYSTEAD_PRINTER_CHARSET");
    harness::Test::TearDown();
  }
  printer::Outcome print_job(const char* setting) {
    if (setting)
      setenv("KEYSTEAD_PRINTER", setting, 1);
    else
      unsetenv("KEYSTEAD_PRINTER");
    printer::writeln("Amortization");
    printer::write("\x0c");
    return printer::end_job();
  }
};

TEST_F(Printer, WhereTheReportGoes) {
  using O = printer::Outcome;
  struct Case {
    const char* setting;
    const char* file;  // where the job lands
    O outcome;
    const char* what;
  };
  const Case cases[] = {
      {nullptr, "PRINTER.TXT", O::Printed, "no setting"},
      {"", "PRINTER.TXT", O::Printed, "empty setting"},
      {"   ", "PRINTER.TXT", O::Printed, "only blanks"},
      {"keystead-no-such-print-command", "PRINTER.TXT", O::FellBack, "command not found"},
      {"false", "PRINTER.TXT", O::FellBack, "a command that fails"},
      {"tee OUT.TXT", "OUT.TXT", O::Printed, "a command with an argument"},
      {"tee  a;b  ", "a;b", O::Printed, "no shell: the semicolon is part of the file name"},
      {"tee $HOME", "$HOME", O::Printed, "no shell: nothing is expanded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("PRINTER.TXT", "");
    write_file(c.file, "");
    EXPECT_EQ(print_job(c.setting), c.outcome);
    EXPECT_EQ(read_file(c.file), "Amortization\n\x0c");
  }
}

TEST_F(Printer, AJobNeitherPrintedNorFiledIsLost) {
  std::filesystem::create_directory("PRINTER.TXT");  // the file cannot be opened
  EXPECT_EQ(print_job("false"), printer::Outcome::Lost);
  EXPECT_EQ(print_job(nullptr), printer::Outcome::Lost);
  EXPECT_EQ(printer::end_job(), printer::Outcome::Printed) << "no job is open";
}

TEST_F(Printer, ThePrinterReceivesUtf8UnlessSetForPcBytes) {
  // The PC's e acute, a shade block and a smiley; form feed, tab, CR and LF stay.
  const std::string pc = "Caf\x82 \xb1\x01\t\r\n\x0c";
  EXPECT_EQ(printer::device_bytes(pc), "Caf\u00e9 \u2592\u263a\t\r\n\x0c");
  setenv("KEYSTEAD_PRINTER_CHARSET", "CP437", 1);
  EXPECT_EQ(printer::device_bytes(pc), pc);
  printer::write(pc);
  printer::end_job();
  EXPECT_EQ(read_file("PRINTER.TXT"), pc);
}

TEST_F(Printer, JobsAppendToThePrinterFile) {
  print_job(nullptr);
  print_job(nullptr);
  EXPECT_EQ(read_file("PRINTER.TXT"),
            "Amortization\n\x0c"
            "Amortization\n\x0c");
}

TEST_F(Printer, AJobOpenAtTheEndIsFinishedByTheShutdownHooks) {
  setenv("KEYSTEAD_PRINTER", "tee LATE.TXT", 1);
  printer::writeln("half a report");
  platform::run_shutdown_hooks();  // waits for the command
  EXPECT_EQ(read_file("LATE.TXT"), "half a report\n");
}

}  // namespace
