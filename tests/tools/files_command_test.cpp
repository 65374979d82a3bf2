// The keystead-files command itself: its arguments, the folder it is given,
// and the exit status of each outcome.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "tools/tools_support.h"

namespace {

using namespace tools_test;

// Runs the built command in the working folder; its exit status.
int files_command(const std::string& args) {
  std::string cmd = std::string(KEYSTEAD_BINARY_DIR) + "/keystead-files " + args + " >out.txt 2>err.txt";
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(ToolsTest, ExitStatusOfEachOutcome) {
  std::filesystem::create_directory("office");
  drives::map_drive('K', "office");
  std::vector<Listing> two{numbered(1), numbered(2)};
  make_set(two, {}, "K:");
  write_file("good.csv", "Listing code,Price\nN1,5\n");
  write_file("bad.csv", "Listing code,Price\nN2,5x\n");
  struct Case {
    const char* what;
    std::function<void()> before;
    std::string args;
    int status;
    const char* output;  // part of standard output and error
  };
  const Case cases[] = {
      {"a sound set", [] {}, "check office", 0, "are sound: 2 listings."},
      {"a sound set by its mask in the current folder", [] {}, "export office", 0, "L0002,Owner2,100002,"},
      {"an import of good rows", [] {}, "import office good.csv", 0, "1 of 1 listing was stored."},
      {"an import with a bad row", [] {}, "import office bad.csv --all-or-nothing", 1,
       "bad.csv: line 2: the price \"5x\" is not an amount."},
      {"a damaged set", [this] { poke16("office/REAL.DAT", 2, 4); }, "check office", 1,
       "office/REAL.DAT: The free list holds 0 records; the header says 4."},
      {"a rebuild mends what it can", [] {}, "rebuild office", 2, "office/REAL.DAT itself is damaged"},
      {"a missing index", [] { std::remove("office/REAL.IN2"); }, "check office", 2,
       "office/REAL.IN2: the file cannot be opened: there is no such file."},
      {"no mask", [] { std::remove("REAL.MSK"); }, "export office", 2, "there is no mask"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    EXPECT_EQ(files_command(c.args), c.status);
    std::string said = read_file("out.txt") + read_file("err.txt");
    EXPECT_NE(said.find(c.output), std::string::npos) << said;
  }
}

}  // namespace
