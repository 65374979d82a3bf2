// Standard output that cannot be written: every tool, and the program's own
// --help and --version, says so with the reason and exits with status 2,
// whether the output fails at its end or midway through a long export.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "tools/tools_support.h"

namespace {

using namespace tools_test;

TEST_F(ToolsTest, OutputToAFullDiskFailsWithTheReason) {
  std::filesystem::create_directory("office");
  drives::map_drive('K', "office");
  std::vector<Listing> many;  // an export far longer than one buffer
  for (int i = 1; i <= 900; ++i) many.push_back(numbered(i));
  make_set(many, {}, "K:");
  const std::string loan = "keystead-loan schedule --principal 100000 --years 30 --rate 10";
  const char* const commands[] = {
      "keystead --help",
      "keystead --version",
      "keystead-files --help",
      "keystead-files check office",
      "keystead-files export office",
      "keystead-mask --version",
      "keystead-mask dump REAL.MSK",
      "keystead-loan --help",
      "keystead-loan solve --principal 100000 --years 30 --rate 10",
  };
  std::vector<std::string> all(std::begin(commands), std::end(commands));
  all.push_back(loan);
  all.push_back(loan + " --format csv");
  for (const std::string& c : all) {
    SCOPED_TRACE(c);
    std::string cmd = std::string(KEYSTEAD_BINARY_DIR) + "/" + c + " >/dev/full 2>err.txt";
    int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 2);
    std::string program = c.substr(0, c.find(' '));
    EXPECT_EQ(read_file("err.txt"),
              program + ": cannot write the output: No space left on device\n");
  }
  // The same export to a file is whole.
  std::string cmd = std::string(KEYSTEAD_BINARY_DIR) + "/keystead-files export office >out.csv";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_GT(read_file("out.csv").size(), 70000u);
}

}  // namespace
