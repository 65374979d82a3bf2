// The command lines of keystead and its tools: --help and --version on
// standard output with status 0, an unknown option named on standard error
// with status 2, and a folder or file that is not there named with the reason.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/harness.h"

namespace {

class CommandLine : public harness::Test {
 protected:
  // Runs a built program in the working folder, with no terminal on its
  // standard input; its exit status, its standard output and its errors.
  int run_command(const std::string& program, const std::string& args, std::string& out,
                  std::string& err) {
    std::string cmd = std::string(KEYSTEAD_BINARY_DIR) + "/" + program + " " + args +
                      " </dev/null >out.txt 2>err.txt";
    int st = std::system(cmd.c_str());
    out = read_file("out.txt");
    err = read_file("err.txt");
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

TEST_F(CommandLine, HelpVersionUnknownOptionsAndMissingFolders) {
  enum Stream { kOut, kErr };
  struct Case {
    const char* program;
    const char* args;
    int status;
    Stream stream;     // where the text is written; the other stream stays empty
    const char* text;  // part of what is written
  };
  const Case cases[] = {
      {"keystead", "--help", 0, kOut, "usage: keystead\n"},
      {"keystead", "--version", 0, kOut, "keystead " KEYSTEAD_VERSION "\n"},
      {"keystead", "--help", 0, kOut,
       "KEYSTEAD_DRIVE_B, KEYSTEAD_DRIVE_C  the folders of the drives B: and C:"},
      {"keystead", "--frobnicate", 2, kErr,
       "keystead: unknown option '--frobnicate'\nTry 'keystead --help'"},
      {"keystead", "-x", 2, kErr, "keystead: unknown option '-x'\nTry 'keystead --help'"},
      {"keystead", "office", 2, kErr,
       "keystead: takes no arguments ('office'); start it in the office's folder\n"
       "Try 'keystead --help' for more information.\n"},
      {"keystead-files", "--help", 0, kOut, "usage: keystead-files check   [DIR]"},
      {"keystead-files", "check --help", 0, kOut, "Exit status: 0 all went well"},
      {"keystead-files", "--version", 0, kOut, "keystead-files " KEYSTEAD_VERSION "\n"},
      {"keystead-files", "check --fast", 2, kErr,
       "keystead-files: unknown option '--fast'\nTry 'keystead-files --help'"},
      {"keystead-files", "export --mask", 2, kErr, "the option '--mask' needs a value"},
      {"keystead-files", "check --all-or-nothing", 2, kErr,
       "the option '--all-or-nothing' belongs to import"},
      {"keystead-files", "", 2, kErr, "no command given"},
      {"keystead-files", "tidy", 2, kErr, "unknown command 'tidy'"},
      {"keystead-files", "check a b", 2, kErr, "too many arguments: 'b'"},
      {"keystead-files", "check nowhere", 2, kErr,
       "keystead-files: cannot use the folder nowhere: No such file or directory\n"},
      {"keystead-files", "check plain.txt", 2, kErr,
       "cannot use the folder plain.txt: Not a directory\n"},
      {"keystead-files", "export --mask=nowhere.msk", 2, kErr,
       "cannot read the mask nowhere.msk: No such file or directory\n"},
      {"keystead-files", "import -- missing.csv", 2, kErr,
       "cannot read missing.csv: No such file or directory\n"},
      {"keystead-mask", "--help", 0, kOut, "usage: keystead-mask build TEXT OUT.MSK"},
      {"keystead-mask", "--version", 0, kOut, "keystead-mask " KEYSTEAD_VERSION "\n"},
      {"keystead-mask", "dump --wide X.MSK", 2, kErr, "keystead-mask: unknown option '--wide'"},
      {"keystead-mask", "build form.txt", 2, kErr, "build needs the text and the mask file"},
      {"keystead-mask", "dump nowhere/REAL.MSK", 2, kErr,
       "keystead-mask: cannot read nowhere/REAL.MSK: No such file or directory\n"},
      {"keystead-mask", "dump .", 2, kErr, "keystead-mask: cannot read .: Is a directory\n"},
      // Abbreviations, values where none belong or where one is missing, and
      // an option given twice.
      {"keystead-files", "check --wa 0 nowhere", 2, kErr, "cannot use the folder nowhere"},
      {"keystead-loan", "schedule --ex 100", 2, kErr,
       "keystead-loan: the option '--ex' is ambiguous: --extra, --extra-from or --exact\n"},
      {"keystead-files", "check --all-or-nothing=yes", 2, kErr,
       "keystead-files: the option '--all-or-nothing' takes no value\n"},
      {"keystead-mask", "--version=2", 2, kErr, "the option '--version' takes no value\n"},
      {"keystead-loan", "solve --rate --years 30 --principal 1000", 2, kErr,
       "keystead-loan: the option '--rate' needs a value\n"},
      {"keystead-loan", "solve --rate= --years 30 --principal 1000", 2, kErr,
       "the option '--rate' needs a value\n"},
      {"keystead-loan", "solve --rate 3 --years 30 --rate 4", 2, kErr,
       "keystead-loan: the option '--rate' is given twice\n"},
      {"keystead-files", "check --wait 1 --wait=2", 2, kErr,
       "keystead-files: the option '--wait' is given twice\n"},
  };
  write_file("plain.txt", "not a folder\n");
  install_standard_mask();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    std::string out, err;
    EXPECT_EQ(run_command(c.program, c.args, out, err), c.status);
    const std::string& said = c.stream == kOut ? out : err;
    const std::string& quiet = c.stream == kOut ? err : out;
    EXPECT_NE(said.find(c.text), std::string::npos) << said;
    EXPECT_EQ(quiet, "");
  }
}

// keystead --help names every environment variable that the program's sources
// read by name, and the drive letters' two, whose names are put together.
TEST_F(CommandLine, TheProgramsHelpNamesEveryVariableItReads) {
  std::set<std::string> names = {"KEYSTEAD_DRIVE_B", "KEYSTEAD_DRIVE_C", "TERM", "LANG"};
  const std::regex getenv_call(R"re(getenv\("([A-Z_]+)"\))re");
  for (const auto& e :
       std::filesystem::recursive_directory_iterator(std::string(KEYSTEAD_SOURCE_DIR) + "/src")) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator m(source.begin(), source.end(), getenv_call), end; m != end; ++m)
      names.insert((*m)[1]);
  }
  std::string out, err;
  ASSERT_EQ(run_command("keystead", "--help", out, err), 0);
  for (const std::string& name : names) EXPECT_NE(out.find(name), std::string::npos) << name;
}

}  // namespace
