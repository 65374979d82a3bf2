// keystead-files beside other desks and at the limits of the machine: two
// imports into one folder at once, a tool waiting for a desk that holds the
// files (--wait), and an import stopped by the file-size limit, which says
// how many rows were stored before it and leaves a sound set.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "storage/set_lock.h"
#include "tools/tools_support.h"

namespace {

using namespace tools_test;

int shell(const std::string& script) {
  std::string cmd = "cd '" + std::filesystem::current_path().string() + "' && " + script;
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string files_command() { return std::string(KEYSTEAD_BINARY_DIR) + "/keystead-files"; }

std::string rows(const std::string& prefix, int n) {
  std::string text = "Listing code,Price\n";
  for (int i = 0; i < n; ++i)
    text += prefix + std::to_string(i) + "," + std::to_string(1000 + i) + "\n";
  return text;
}

TEST_F(ToolsTest, TwoImportsAtOnceStoreEveryRowOnce) {
  make_set({}, {});
  write_file("a.csv", rows("A", 400));
  write_file("b.csv", rows("B", 400));
  const std::string f = files_command();
  EXPECT_EQ(shell("(" + f + " import a.csv >a.out 2>&1; echo $? >a.st) & (" + f +
                  " import b.csv >b.out 2>&1; echo $? >b.st) & wait"),
            0);
  EXPECT_EQ(read_file("a.st"), "0\n") << read_file("a.out");
  EXPECT_EQ(read_file("b.st"), "0\n") << read_file("b.out");
  EXPECT_EQ(shell(f + " check >check.out 2>&1"), 0);
  EXPECT_NE(read_file("check.out").find("are sound: 800 listings."), std::string::npos)
      << read_file("check.out");
}

TEST_F(ToolsTest, AToolWaitsForAnotherDeskThenGivesUp) {
  make_set({numbered(1)}, {});
  // This process holds the files for a change, as a desk inside one does.
  files::File lock;
  ASSERT_EQ(files::open_or_create(lock, "REAL.LCK"), 0);
  ASSERT_EQ(files::try_lock(lock, storage::set_lock::OPERATION_BYTE, 1, files::LockKind::EXCLUSIVE),
            0);
  const std::string f = files_command();
  for (const char* command : {"check", "export", "import a.csv", "rebuild"}) {
    SCOPED_TRACE(command);
    write_file("a.csv", rows("A", 2));
    EXPECT_EQ(shell(f + " " + command + " --wait 0 >out.txt 2>&1"), 2);
    EXPECT_NE(read_file("out.txt").find("in use at another desk"), std::string::npos)
        << read_file("out.txt");
  }
  files::close(lock);
  EXPECT_EQ(shell(f + " check --wait 5 >out.txt 2>&1"), 0) << read_file("out.txt");
  EXPECT_EQ(shell(f + " check --wait nine >out.txt 2>&1"), 2);
}

TEST_F(ToolsTest, AnImportStoppedByTheFileSizeLimitSaysWhatItStored) {
  // 1200 KiB: some batches of 100 listings fit, not all of them; as one
  // change (--all-or-nothing) the whole file is undone.
  for (const char* options : {"--batch 100", "--all-or-nothing"}) {
    SCOPED_TRACE(options);
    const bool whole = std::string(options) == "--all-or-nothing";
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) std::remove(f);
    make_set({}, {});
    write_file("big.csv", rows("Z", 1500));
    EXPECT_EQ(shell("bash -c 'ulimit -f 1200; " + files_command() + " import big.csv " + options +
                    "' >out.txt 2>&1"),
              2);
    const std::string said = read_file("out.txt");
    const std::string head = "The import stopped: a file reached the size limit. ";
    const std::size_t at = said.find(head);
    ASSERT_NE(at, std::string::npos) << said;
    const int stored = std::atoi(said.c_str() + at + head.size());
    EXPECT_NE(said.find(std::to_string(stored) + " listings were stored before it ("),
              std::string::npos)
        << said;
    if (whole) {
      EXPECT_EQ(stored, 0);
    } else {
      EXPECT_GT(stored, 0);
      EXPECT_LT(stored, 1500);
      EXPECT_EQ(stored % 100, 0) << "whole batches or nothing";
    }
    EXPECT_EQ(shell(files_command() + " check >out.txt 2>&1"), 0);
    EXPECT_NE(read_file("out.txt").find("are sound: " + std::to_string(stored) + " listings."),
              std::string::npos)
        << read_file("out.txt");
  }
}

}  // namespace
