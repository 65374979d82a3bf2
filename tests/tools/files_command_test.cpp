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
  // The arguments are pasted into a shell line as they stand, so a caller quotes what the shell
  // would take for itself, as in --delimiter ';'. Both outputs go to files that the next call
  // overwrites: read out.txt and err.txt before running the command again.
  std::string cmd =
      std::string(KEYSTEAD_BINARY_DIR) + "/keystead-files " + args + " >out.txt 2>err.txt";
  int st = std::system(cmd.c_str());
  // std::system gives a wait status, not the exit code itself. A command ended by a signal gives
  // -1 here, which matches no status the tests expect.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The cases share one set and run in order, each on what the ones before it left. The rebuild
// meets the damage poked in just before it, and the mask is removed last because the earlier
// export needs it.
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
      {"a sound set by its mask in the current folder", [] {}, "export office", 0,
       "L0002,Owner2,100002,"},
      {"an import of good rows", [] {}, "import office good.csv", 0, "1 of 1 listing was stored."},
      {"an import with a bad row", [] {}, "import office bad.csv --all-or-nothing", 1,
       "bad.csv: line 2: the price \"5x\" is not an amount."},
      {"a damaged set", [this] { poke16("office/REAL.DAT", 2, 4); }, "check office", 1,
       "office/REAL.DAT: The free list holds 0 records; the header says 4."},
      {"a rebuild mends what it can", [] {}, "rebuild office", 2,
       "office/REAL.DAT itself is damaged"},
      {"a missing index", [] { std::remove("office/REAL.IN2"); }, "check office", 2,
       "office/REAL.IN2: the file cannot be opened: there is no such file."},
      {"no mask", [] { std::remove("REAL.MSK"); }, "export office", 2, "there is no mask"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    EXPECT_EQ(files_command(c.args), c.status);
    // A summary and a refusal go to different streams, so the two are joined before the search.
    std::string said = read_file("out.txt") + read_file("err.txt");
    EXPECT_NE(said.find(c.output), std::string::npos) << said;
  }
}

// A spreadsheet's file from a European Windows desk, through the command:
// the values come right with its character set and decimal commas named;
// without them the file is said not to be UTF-8, once, beside each row.
TEST_F(ToolsTest, ImportOfAEuropeanSpreadsheetFileThroughTheCommand) {
  // The literal is split after \xC7 because a hex escape takes in every hex digit that follows,
  // and \xC71 would be read as one escape. \xFC needs no split, as l is no hex digit. The last row
  // has only empty fields and is not counted: the summary speaks of 1 listing.
  write_file("eu.csv",
             "Listing code;Owner (last);Price;Listing date;Agent one commission%\r\n"
             "\xC7"
             "1;M\xFCller;125.000,00;6/1/1986;3,5\r\n"
             ";;;;\r\n");
  EXPECT_EQ(files_command("import eu.csv"), 1);
  EXPECT_EQ(read_file("out.txt"), "0 of 1 listing were stored; 1 row was refused.\n");
  const std::string err = read_file("err.txt");
  EXPECT_NE(err.find("eu.csv: line 2: Listing code is not UTF-8 text (it holds the byte 0xC7)"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("eu.csv: the file is not UTF-8 text (first on line 2); a file saved in "
                     "another character set imports with --encoding NAME"),
            std::string::npos)
      << err;

  // The refused import above made no set, so this run is the one that reports new files. In cp1252
  // the bytes 0xC7 and 0xFC are Ç and ü; the set holds them as 0x80 and 0x81, their places in code
  // page 437.
  EXPECT_EQ(files_command("import eu.csv --encoding cp1252 --decimal-comma"), 0);
  EXPECT_EQ(read_file("out.txt"),
            "New listing files REAL.DAT, REAL.IN1 and REAL.IN2 were made.\n"
            "1 of 1 listing was stored.\n");
  EXPECT_EQ(read_file("err.txt"), "");
  auto all = stored_listings();
  ASSERT_EQ(all.size(), 1u);
  const auto& l = all.begin()->second;
  EXPECT_EQ(all.begin()->first,
            "\x80"
            "1");
  // The blank compared after the value shows that it ends there: six bytes of name and one blank
  // make the seven.
  EXPECT_EQ(l.values[2].substr(0, 7), "M\x81ller ");
  EXPECT_EQ(l.values[3].substr(0, 10), "125000.00 ");
  EXPECT_EQ(l.rec.LISTING_DATE, "06/01/86");
  EXPECT_EQ(l.rec.AGENT_ONE_PCT, "3.5");

  // Exported for the same spreadsheet: semicolons and a byte-order mark.
  EXPECT_EQ(files_command("export --delimiter ';' --bom"), 0);
  EXPECT_TRUE(read_file("out.txt").starts_with("\xEF\xBB\xBFListing code;Owner (last);Price;"));
}

TEST_F(ToolsTest, TheOptionsOfImportAndExport) {
  make_set({numbered(1)});
  write_file("a.csv", "Listing code\nN1\n");
  struct Case {
    std::string args;
    int status;
    // Compared with the start of err.txt, so a case may stop short where the message goes on.
    const char* said;  // on standard error
  };
  const Case cases[] = {
      {"import a.csv --bom", 2, "keystead-files: the option '--bom' belongs to export\n"},
      {"export --decimal-comma", 2,
       "keystead-files: the option '--decimal-comma' belongs to import\n"},
      {"check --delimiter ';'", 2,
       "keystead-files: the option '--delimiter' belongs to import and export\n"},
      {"export --delimiter ';;'", 2,
       "keystead-files: --delimiter needs one character other than a double quote, or 'tab', "
       "not ';;'\n"},
      {"export --delimiter '\"'", 2, "keystead-files: --delimiter needs one character"},
      {"import a.csv --encoding no-such-set", 2,
       "a.csv: The character set \"no-such-set\" is not known here.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(files_command(c.args), c.status);
    EXPECT_TRUE(read_file("err.txt").starts_with(c.said)) << read_file("err.txt");
  }
  EXPECT_EQ(files_command("export --delimiter tab"), 0);
  EXPECT_TRUE(read_file("out.txt").starts_with("Listing code\tOwner (last)\tPrice\t"));
}

// Refused rows go to standard error, the summary to standard output, and
// progress only to a terminal, as one line redrawn in place.
TEST_F(ToolsTest, ImportProgressOnlyOnATerminal) {
  std::string text = "Listing code,Price\nBAD,x\n";
  for (int i = 1; i <= 1500; ++i) text += "P" + std::to_string(i) + ",1\n";
  write_file("many.csv", text);
  EXPECT_EQ(files_command("import many.csv --batch 500"), 1);
  EXPECT_EQ(read_file("out.txt"),
            "New listing files REAL.DAT, REAL.IN1 and REAL.IN2 were made.\n"
            "1500 of 1501 listings were stored; 1 row was refused.\n");
  EXPECT_EQ(read_file("err.txt"), "many.csv: line 2: the price \"x\" is not an amount.\n");

  // On a terminal (script(1) gives the command one).
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  // Without this the second import would meet the listings stored above instead of starting with
  // no set.
  for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) std::remove(f);
  // The redirection inside the quotes sends standard output to a file and leaves standard error on
  // the terminal; what that terminal shows is caught in tty.txt. The e in -qec makes script pass
  // on the command's exit status.
  const std::string cmd = "script -qec '" + std::string(KEYSTEAD_BINARY_DIR) +
                          "/keystead-files import many.csv --batch 500 >out.txt' /dev/null "
                          ">tty.txt 2>&1";
  // The raw wait status holds the exit code in its second byte, so an exit status of 1 reads as
  // 256.
  ASSERT_EQ(std::system(cmd.c_str()), 0 + (1 << 8));
  const std::string tty = read_file("tty.txt");
  // These 21 blanks are as wide as the longest progress line. Written between two carriage
  // returns, they wipe it, so the refusal starts on a clean line.
  const std::string blank(std::string("Stored 1 500 listings").size(), ' ');
  EXPECT_EQ(tty.substr(0, tty.find("many.csv")),
            "\rStored 500 listings\rStored 1 000 listings\rStored 1 500 listings\r" + blank + "\r")
      << tty;
  EXPECT_NE(tty.find("many.csv: line 2: the price \"x\" is not an amount."), std::string::npos);
}

// REAL.DAT that can take no more: said once, with what was stored, status 1.
TEST_F(ToolsTest, ImportIntoAFullSetThroughTheCommand) {
  // The set is filled in this process through the storage library; only the import that finds it
  // full goes through the command.
  std::string text = "Listing code\n";
  for (int i = 1; i <= storage::kMostListings; ++i) text += "C" + std::to_string(i) + "\n";
  storage::ImportOptions o;
  storage::ImportResult r;
  storage::import_listings(*storage_test::folder_book(""), text, o, r);
  ASSERT_EQ(r.stored, storage::kMostListings);
  write_file("more.csv", "Listing code\nX1\nX2\nX3\n");
  EXPECT_EQ(files_command("import more.csv"), 1);
  EXPECT_EQ(
      read_file("out.txt"),
      "The import stopped at line 2: REAL.DAT is full (it holds 32 766 listings, the most its "
      "format allows). 0 listings were stored before it (1 row read); the rest of the file "
      "was not.\n");
  EXPECT_EQ(read_file("err.txt"), "");
}

}  // namespace
