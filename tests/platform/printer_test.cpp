// The printer device: PRINTER.TXT by default, or a print command started
// without a shell.
#include "platform/printer.h"

#include <cstdlib>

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
    harness::Test::TearDown();
  }
  void print_job(const char* setting) {
    if (setting)
      setenv("KEYSTEAD_PRINTER", setting, 1);
    else
      unsetenv("KEYSTEAD_PRINTER");
    printer::writeln("Amortization");
    printer::write("\x0c");
    printer::end_job();
  }
};

TEST_F(Printer, WhereTheReportGoes) {
  struct Case {
    const char* setting;
    const char* file;  // where the job lands
    const char* what;
  };
  const Case cases[] = {
      {nullptr, "PRINTER.TXT", "no setting"},
      {"", "PRINTER.TXT", "empty setting"},
      {"   ", "PRINTER.TXT", "only blanks"},
      {"keystead-no-such-print-command", "PRINTER.TXT", "command not found"},
      {"tee OUT.TXT", "OUT.TXT", "a command with an argument"},
      {"tee  a;b  ", "a;b", "no shell: the semicolon is part of the file name"},
      {"tee $HOME", "$HOME", "no shell: nothing is expanded"},
  };
  for (const auto& c : cases) {
    write_file(c.file, "");
    print_job(c.setting);
    EXPECT_EQ(read_file(c.file), "Amortization\n\x0c") << c.what;
  }
}

TEST_F(Printer, JobsAppendToThePrinterFile) {
  print_job(nullptr);
  print_job(nullptr);
  EXPECT_EQ(read_file("PRINTER.TXT"), "Amortization\n\x0c" "Amortization\n\x0c");
}

TEST_F(Printer, AJobOpenAtTheEndIsFinishedByTheShutdownHooks) {
  setenv("KEYSTEAD_PRINTER", "tee LATE.TXT", 1);
  printer::writeln("half a report");
  platform::run_shutdown_hooks();  // waits for the command
  EXPECT_EQ(read_file("LATE.TXT"), "half a report\n");
}

}  // namespace
