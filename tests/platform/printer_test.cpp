// The printer device: PRINTER.TXT by default, or a print command run by
// /bin/sh -c; the README's PDF recipe, with stand-ins for its two programs.
#include "platform/printer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
      {nullptr, "PRINTER.TXT", O::kPrinted, "no setting"},
      {"", "PRINTER.TXT", O::kPrinted, "empty setting"},
      {"   ", "PRINTER.TXT", O::kPrinted, "only blanks"},
      {"keystead-no-such-print-command", "PRINTER.TXT", O::kFellBack, "command not found"},
      {"false", "PRINTER.TXT", O::kFellBack, "a command that fails"},
      {"tee OUT.TXT", "OUT.TXT", O::kPrinted, "a command with an argument"},
      {"cat | cat > 'A B.TXT'", "A B.TXT", O::kPrinted, "a pipe into a quoted name"},
      {"X=OUT; cat > \"$X.TXT\"", "OUT.TXT", O::kPrinted, "a variable"},
      {"cat > OUT.TXT; exit 3", "PRINTER.TXT", O::kFellBack, "a shell that fails"},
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
  EXPECT_EQ(print_job("false"), printer::Outcome::kLost);
  EXPECT_EQ(print_job(nullptr), printer::Outcome::kLost);
  EXPECT_EQ(printer::end_job(), printer::Outcome::kPrinted) << "no job is open";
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

// The README's setting for a PDF file per report, taken from the README
// itself: its line that starts with KEYSTEAD_PRINTER=', the value between the
// outer quotes.
std::string readme_pdf_recipe() {
  std::ifstream in(std::string(KEYSTEAD_SOURCE_DIR) + "/README.md");
  const std::string start = "KEYSTEAD_PRINTER='";
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(start)) continue;
    std::size_t end = line.rfind('\'');
    if (end > start.size()) return line.substr(start.size(), end - start.size());
  }
  return "";
}

TEST_F(Printer, TheReadmeRecipeWritesOneFilePerReport) {
  const std::string recipe = readme_pdf_recipe();
  ASSERT_NE(recipe.find("| ps2pdf"), std::string::npos) << "the README's recipe: " << recipe;
  // paps passes the report on; ps2pdf - FILE writes what it reads to FILE.
  std::filesystem::create_directory("bin");
  write_file("bin/paps", "#!/bin/sh\ncat\n");
  write_file("bin/ps2pdf", "#!/bin/sh\n[ \"$1\" = - ] && cat > \"$2\"\n");
  for (const char* f : {"bin/paps", "bin/ps2pdf"})
    std::filesystem::permissions(f, std::filesystem::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  setenv("PATH", (dir + "/bin:" + old_path).c_str(), 1);
  setenv("HOME", dir.c_str(), 1);

  const printer::Outcome outcome = print_job(recipe.c_str());

  setenv("PATH", old_path.c_str(), 1);
  if (old_home)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_EQ(outcome, printer::Outcome::kPrinted);
  std::vector<std::filesystem::path> reports;
  if (std::filesystem::is_directory(dir + "/reports"))
    for (const auto& e : std::filesystem::directory_iterator(dir + "/reports"))
      reports.push_back(e.path());
  ASSERT_EQ(reports.size(), 1u) << "one file in ~/reports";
  EXPECT_EQ(reports[0].extension(), ".pdf");
  EXPECT_EQ(read_file("reports/" + reports[0].filename().string()), "Amortization\n\x0c");
  EXPECT_FALSE(file_exists("PRINTER.TXT"));
}

TEST_F(Printer, AJobOpenAtTheEndIsFinishedByTheShutdownHooks) {
  setenv("KEYSTEAD_PRINTER", "tee LATE.TXT", 1);
  printer::writeln("half a report");
  platform::run_shutdown_hooks();  // waits for the command
  EXPECT_EQ(read_file("LATE.TXT"), "half a report\n");
}

}  // namespace
