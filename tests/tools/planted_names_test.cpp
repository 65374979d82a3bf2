// keystead-files in a folder where another user has put names of the set's
// side files and temporaries: a link to a file outside the folder, a FIFO,
// a folder. Each command refuses with a line that names what it found and
// exits 2; nothing outside the folder is written and no command hangs.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "tools/tools_support.h"

namespace {

using namespace tools_test;

// Returns the script's exit status, or -1 when the shell did not exit normally, for example when a
// signal ended it. -1 never equals an expected status, so such a run fails the comparison.
int shell(const std::string& script) {
  std::string cmd = "cd '" + std::filesystem::current_path().string() + "' && " + script;
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string files_command() {
  // A command that would wait on a FIFO for ever is stopped (status 124).
  return "timeout 20 " + std::string(KEYSTEAD_BINARY_DIR) + "/keystead-files";
}

TEST_F(ToolsTest, PlantedLinksFifosAndFoldersAreRefusedByName) {
  // Sits beside the test folder, not in it, so the removals by name inside the folder don't reach
  // it; the last line of the test removes it.
  const std::string outside = dir + "-outside";
  struct Case {
    const char* what;
    // An ASSERT that fails in here leaves only the lambda: the failure is recorded, but the loop
    // still runs the command for that case.
    std::function<void()> plant;
    const char* command;
    const char* said;
  };
  const Case cases[] = {
      {"the change log a link to a file outside",
       [&] { ASSERT_EQ(symlink(outside.c_str(), "REAL.LOG"), 0); }, "import a.csv",
       "REAL.LOG is a symbolic link, not a regular file"},
      {"the lock file a link to a file outside",
       [&] { ASSERT_EQ(symlink(outside.c_str(), "REAL.LCK"), 0); }, "import a.csv",
       "REAL.LCK is a symbolic link, not a regular file"},
      {"the lock file a link, for check",
       [&] { ASSERT_EQ(symlink(outside.c_str(), "REAL.LCK"), 0); }, "check",
       "REAL.LCK is a symbolic link, not a regular file"},
      {"the kept copy of an index a link",
       [&] { ASSERT_EQ(symlink(outside.c_str(), "REAL.IN1.old"), 0); }, "rebuild",
       "REAL.IN1.old is a symbolic link, not a regular file"},
      {"both temporaries of a rebuild links (an index is missing)",
       [&] {
         // With an index gone the rebuild has to make both anew, so both temporaries are in its
         // way; the line expected is for REAL.IN1.new.
         std::remove("REAL.IN2");
         ASSERT_EQ(symlink(outside.c_str(), "REAL.IN1.new"), 0);
         ASSERT_EQ(symlink(outside.c_str(), "REAL.IN2.new"), 0);
       },
       "rebuild", "REAL.IN1.new is a symbolic link, not a regular file"},
      {"the lock file a FIFO, for check", [] { ASSERT_EQ(mkfifo("REAL.LCK", 0666), 0); }, "check",
       "REAL.LCK is a FIFO, not a regular file"},
      {"the lock file a FIFO, for export", [] { ASSERT_EQ(mkfifo("REAL.LCK", 0666), 0); }, "export",
       "REAL.LCK is a FIFO, not a regular file"},
      {"the lock file a folder, for check", [] { ASSERT_EQ(mkdir("REAL.LCK", 0777), 0); }, "check",
       "REAL.LCK is a folder, not a regular file"},
      {"the lock file a folder, for import", [] { ASSERT_EQ(mkdir("REAL.LCK", 0777), 0); },
       "import a.csv", "REAL.LCK is a folder, not a regular file"},
      {"the lock file a folder, for rebuild", [] { ASSERT_EQ(mkdir("REAL.LCK", 0777), 0); },
       "rebuild", "REAL.LCK is a folder, not a regular file"},
  };
  const std::string f = files_command();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the case before planted. remove_all takes a folder as well as a file, and for a
    // link removes the link itself, not the file it points to.
    for (const char* name : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LOG", "REAL.LCK",
                             "REAL.IN1.old", "REAL.IN2.old", "REAL.IN1.new", "REAL.IN2.new"})
      std::filesystem::remove_all(name);
    make_numbered_set(5);
    // The name must be free, since symlink, mkfifo and mkdir all fail with EEXIST on a name
    // already there.
    std::filesystem::remove("REAL.LCK");  // left empty by the last desk
    const std::string in1 = read_file("REAL.IN1");
    {
      // Written afresh for each case, so that damage done in one case cannot show up in the next.
      std::FILE* o = std::fopen(outside.c_str(), "wb");
      ASSERT_NE(o, nullptr);
      std::fputs("not the office's", o);
      std::fclose(o);
    }
    write_file("a.csv", "Listing code,Price\nN1,100\n");
    // Planted only once the set is made, so that the command under test is the first to meet the
    // name.
    c.plant();
    // A command stopped by the timeout gives 124, not 2, so a hang fails here too.
    EXPECT_EQ(shell(f + " " + c.command + " >out.txt 2>&1"), 2);
    const std::string said = read_file("out.txt");
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // "sound" is in the line check prints for a good set; a refusal must not carry it as well.
    EXPECT_EQ(said.find("sound"), std::string::npos) << said;
    {
      std::FILE* o = std::fopen(outside.c_str(), "rb");
      ASSERT_NE(o, nullptr);
      // Zeroed and read one byte short, so the text always ends in a null; bytes added after the
      // expected text would make the comparison fail.
      char buf[64] = {};
      std::fread(buf, 1, sizeof buf - 1, o);
      std::fclose(o);
      EXPECT_STREQ(buf, "not the office's") << "a file outside the folder was written";
    }
    // Renaming a planted REAL.IN1.new into place would leave the index itself a link to the
    // outside file.
    EXPECT_FALSE(std::filesystem::is_symlink("REAL.IN1"));
    if (std::filesystem::exists("REAL.IN1")) {
      EXPECT_EQ(read_file("REAL.IN1"), in1);
    }
  }
  for (const char* name : {"REAL.LOG", "REAL.LCK", "REAL.IN1.old", "REAL.IN1.new", "REAL.IN2.new"})
    std::filesystem::remove_all(name);
  std::filesystem::remove(outside);
}

}  // namespace
