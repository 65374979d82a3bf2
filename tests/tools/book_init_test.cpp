// keystead-files init --book: the tables of a shared book made, found up to
// date the next time, the mask kept as the book's form; a book that cannot
// be reached or a command line without the book exits 2; and the folder
// commands, which KEYSTEAD_BOOK leaves on their folder.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/set_lock.h"
#include "platform/files.h"
#include "support/postgres_support.h"
#include "tools/tools_support.h"

namespace {

using namespace tools_test;

int files_command(const std::string& args, std::string& out, std::string& err,
                  const std::string& environment = "") {
  const std::string cmd = environment + std::string(KEYSTEAD_BINARY_DIR) + "/keystead-files " +
                          args + " >out.txt 2>err.txt";
  const int st = std::system(cmd.c_str());
  auto slurp = [](const char* name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  out = slurp("out.txt");
  err = slurp("err.txt");
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(ToolsTest, InitMakesTheBooksTablesAndKeepsTheMaskAsItsForm) {
  SKIP_WITHOUT_POSTGRES();
  const std::string book = pg_test::fresh_book();
  std::string out, err;
  ASSERT_EQ(files_command("init --book \"" + book + "\"", out, err), 0) << err;
  EXPECT_EQ(out, "The book's tables were made (schema version 3).\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(files_command("init --book=\"" + book + "\"", out, err), 0) << err;
  EXPECT_EQ(out, "The book's tables are up to date (schema version 3).\n");
  EXPECT_EQ(pg_test::query(book, "SELECT version FROM keystead_book_schema"), "3");
  EXPECT_EQ(pg_test::query(book, "SELECT length(mask) FROM listing_form"), "4050");
  EXPECT_EQ(pg_test::query(book, "SELECT count(*) FROM listings"), "0");
}

TEST_F(ToolsTest, InitRefusesWhatItCannotDo) {
  struct Case {
    const char* why;
    std::string args;
    const char* said;
  };
  const Case cases[] = {
      {"no book named", "init", "init needs the book: --book CONNINFO"},
      {"a book and a folder for another command", "check --book dbname=x somewhere",
       "check takes a folder or --book, not both"},
      {"no server there", "init --book 'host=/nonexistent dbname=x connect_timeout=2'",
       "the book's tables could not be made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string out, err;
    EXPECT_EQ(files_command(c.args, out, err), 2);
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
  }
}

// The folder commands work on the folder they are given: KEYSTEAD_BOOK, which
// moves the program onto a shared book, leaves them there, waiting for the
// desk that holds the folder's files as they do without it.
TEST_F(ToolsTest, TheFolderCommandsStayOnTheFolderWhateverKeysteadBookSays) {
  make_numbered_set(2);
  files::File lock;
  ASSERT_EQ(files::open_or_create(lock, "REAL.LCK"), 0);
  ASSERT_EQ(
      files::try_lock(lock, storage::set_lock::kOperationByte, 1, files::LockKind::kExclusive), 0);
  const std::string elsewhere = "KEYSTEAD_BOOK='host=/nonexistent dbname=x' ";
  std::string out, err;
  for (const char* command : {"check", "export"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(files_command(std::string(command) + " --wait 0", out, err, elsewhere), 2);
    EXPECT_NE(err.find("in use at another desk"), std::string::npos) << out << err;
  }
  files::close(lock);
  EXPECT_EQ(files_command("check", out, err, elsewhere), 0) << err;
  EXPECT_NE(out.find("are sound: 2 listings."), std::string::npos) << out << err;
}

}  // namespace
