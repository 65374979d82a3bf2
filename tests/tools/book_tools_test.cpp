// keystead-files on a brokerage's book in PostgreSQL (--book): import, export
// and check saying on a book what they say on a folder, from one table of
// steps run on each; check finding the rules an administrator's statements
// broke; an import whose server is lost between batches (exit 2, the
// listings stored before said), whose process is killed with rows sent but
// not committed, and two imports into one book at once; copy's refusals; and
// the tool's help against its manual page.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "book/listing_book.h"
#include "book/pg_connection.h"
#include "book/postgres_book.h"
#include "services/set_exchange.h"
#include "support/postgres_support.h"
#include "tools/tools_support.h"

namespace {

using namespace tools_test;

std::string slurp(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int files_command(const std::string& args, std::string& out, std::string& err,
                  const std::string& environment = "") {
  const std::string cmd = environment + std::string(KEYSTEAD_BINARY_DIR) + "/keystead-files " +
                          args + " >out.txt 2>err.txt";
  const int st = std::system(cmd.c_str());
  out = slurp("out.txt");
  err = slurp("err.txt");
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void write_text(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

// A book of the test's own with its tables made and the standard form.
std::string made_book(const std::string& extra = "") {
  const std::string book = pg_test::fresh_book() + extra;
  std::string out, err;
  EXPECT_EQ(files_command("init --book \"" + book + "\"", out, err), 0) << err;
  return book;
}

// Rows "Lnnnnn,price" for the listings from..to, with the header.
std::string numbered_csv(int from, int to) {
  std::string csv = "Listing code,Price,Address\n";
  for (int i = from; i <= to; ++i)
    csv += "L" + std::to_string(100000 + i) + "," + std::to_string(1000 + i) + "," +
           std::to_string(i) + " Long Meadow Road North\n";
  return csv;
}

// The same steps on a folder and on a book say the same: the summaries, the
// refused rows by line (a code already on file among other bad rows in
// line order, in a batch sent by COPY), the status; then the two export
// the same bytes and check the same number of listings.
TEST_F(ToolsTest, ImportExportAndCheckSayTheSameOnABookAsOnAFolder) {
  SKIP_WITHOUT_POSTGRES();
  const std::string book = made_book();
  make_set({});
  struct Step {
    const char* why;
    std::string options;
    std::string csv;
    int status;
  };
  const Step steps[] = {
      {"good rows, a bad price and a code twice in the file", "",
       "Listing code,Price\nA1,100000\nB2,abc\na1,5\nC3,300000\n", 1},
      {"codes on file among a bad row and good ones", "",
       "Listing code,Price\nD4,1\nA1,2\nE5,x\nc3,3\nF6,4\n", 1},
      {"all or nothing with a code on file", "--all-or-nothing",
       "Listing code,Price\nG7,1\nA1,2\nH8,3\n", 1},
      {"batches of two, a code on file in the second", "--batch 2",
       "Listing code,Price\nI9,1\nJ10,2\nK11,3\nf6,4\nL12,5\n", 1},
      {"nothing wrong", "", "Listing code,Price\nM13,1\nN14,2\n", 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.why);
    write_text("in.csv", s.csv);
    std::string folder_out, folder_err, book_out, book_err;
    EXPECT_EQ(files_command("import " + s.options + " in.csv", folder_out, folder_err), s.status);
    EXPECT_EQ(files_command("import " + s.options + " --book \"" + book + "\" in.csv", book_out,
                            book_err),
              s.status);
    EXPECT_EQ(book_out, folder_out);
    EXPECT_EQ(book_err, folder_err);
  }
  std::string folder_csv, book_csv, err;
  ASSERT_EQ(files_command("export", folder_csv, err), 0) << err;
  ASSERT_EQ(files_command("export --book \"" + book + "\"", book_csv, err), 0) << err;
  EXPECT_EQ(book_csv, folder_csv);
  EXPECT_NE(book_csv.find("\r\nL12,"), std::string::npos) << book_csv;
  std::string out;
  EXPECT_EQ(files_command("check", out, err), 0);
  EXPECT_EQ(out, "The listing files in the current folder are sound: 10 listings.\n");
  EXPECT_EQ(files_command("check --book \"" + book + "\"", out, err), 0) << err;
  EXPECT_EQ(out, "The listing book is sound: 10 listings.\n");
  EXPECT_EQ(files_command("rebuild --book \"" + book + "\"", out, err), 0) << err;
  EXPECT_EQ(out,
            "The listing book's indexes are kept by its server with every change; nothing was "
            "rebuilt (10 listings).\n");
}

// check on a book finds each rule that statements made beside the program
// broke, names the listing, and exits 1; a row that is no listing is left
// out of the export, which then exits 1 too.
TEST_F(ToolsTest, CheckFindsTheRulesABooksRowsBreak) {
  SKIP_WITHOUT_POSTGRES();
  struct Case {
    const char* why;
    const char* sql;
    const char* said;
    bool export_leaves_out;
  };
  const Case cases[] = {
      {"a code key that is not the folded code", "UPDATE listings SET code_key = 'Q9' WHERE id = 2",
       "The book's listing 2 (listing code \"B2\") is filed under the code key \"Q9\", but its "
       "key is \"B2        \".",
       false},
      {"a second key that is not the folded second field",
       "UPDATE listings SET second_key = 'X' WHERE id = 1",
       "The book's listing 1 (listing code \"A1\") is filed under the second key", false},
      {"the unique index dropped and a code key twice",
       "DROP INDEX listings_code_key; UPDATE listings t SET code_key = s.code_key, code = s.code, "
       "field_values[1] = s.field_values[1] FROM listings s WHERE s.id = 1 AND t.id = 3",
       "The book's listings 1 and 3 have the same listing code key \"A1  ", false},
      {"the unique index dropped", "DROP INDEX listings_code_key",
       "The book's index listings_code_key (the listing codes' keys) is missing", false},
      {"the search's index dropped", "DROP INDEX listings_search_keys",
       "The book's index listings_search_keys (the search's keys) is missing", false},
      {"a trigger of the search columns dropped",
       "DROP TRIGGER listings_search_columns_update ON listings",
       "The book's trigger listings_search_columns_update (the search columns of the rows "
       "changed) is missing or disabled",
       false},
      {"search columns that are not the values'",
       "ALTER TABLE listings DISABLE TRIGGER listings_search_columns_update; "
       "UPDATE listings SET search_keys = '{}' WHERE id = 2; "
       "ALTER TABLE listings ENABLE TRIGGER listings_search_columns_update",
       "The book's listing 2 (listing code \"B2\"): its search columns are not what its values "
       "make",
       false},
      {"values that are not the form's", "UPDATE listings SET field_values = '{a,b}' WHERE id = 2",
       "The book's listing 2: its values are not the form's 75 texts, so it cannot be read.", true},
      {"a price column beside its text", "UPDATE listings SET price = 1 WHERE id = 1",
       "The book's listing 1 (listing code \"A1\"): its price column is not what its price "
       "\"100000\" reads as.",
       false},
      {"a date column beside its text",
       "UPDATE listings SET listing_date = '1999-01-01' WHERE id = 3",
       "The book's listing 3 (listing code \"C3\"): its listing_date column is not what "
       "\"01/15/87\" reads as.",
       false},
      {"the code column beside the values", "UPDATE listings SET code = 'Z' WHERE id = 3",
       "The book's listing 3: its code or second_field column is not its first or second value.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string book = made_book();
    write_text("in.csv",
               "Listing code,Price,Listing date\nA1,100000,01/15/87\nB2,2,01/15/87\nC3,3,"
               "01/15/87\n");
    std::string out, err;
    ASSERT_EQ(files_command("import --book \"" + book + "\" in.csv", out, err), 0) << err;
    ASSERT_TRUE(pg_test::run_sql(book, c.sql, &err)) << err;
    EXPECT_EQ(files_command("check --book \"" + book + "\"", out, err), 1) << err;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_NE(out.find("found in the listing book."), std::string::npos) << out;
    EXPECT_EQ(files_command("export --book \"" + book + "\"", out, err),
              c.export_leaves_out ? 1 : 0);
    if (c.export_leaves_out) {
      EXPECT_NE(err.find("It is left out."), std::string::npos) << err;
    }
  }
}

// The importer's server connection killed between two batches: the tool
// exits 2 and says how many listings the batches before stored; the book
// holds those and no more, and the next import reconnects and adds the rest.
TEST_F(ToolsTest, AnImportWhoseServerIsLostSaysWhatWasStored) {
  SKIP_WITHOUT_POSTGRES();
  const std::string name = "importer_" + std::to_string(getpid());
  const std::string book = made_book(" application_name=" + name);
  ASSERT_EQ(mkfifo("rows.fifo", 0600), 0);
  const std::string cmd = "(" + std::string(KEYSTEAD_BINARY_DIR) +
                          "/keystead-files import --book \"" + book +
                          "\" rows.fifo >out.txt 2>err.txt; echo $? >status.txt) &";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const int fifo = ::open("rows.fifo", O_WRONLY);
  ASSERT_GE(fifo, 0);
  auto put = [fifo](const std::string& text) {
    ASSERT_EQ(::write(fifo, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  const std::string all = numbered_csv(1, 3000);
  const std::size_t first = all.find("L101800,");
  put(all.substr(0, first));
  // The first batch of a thousand is committed and the second begun (its
  // lock on the table held); then the connection dies.
  std::string stored;
  const std::string batch_begun =
      "SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a USING (pid) WHERE "
      "a.application_name = '" +
      name + "' AND l.mode = 'ShareRowExclusiveLock' AND l.granted";
  for (int i = 0; i < 200 && stored != "1000/1"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stored = pg_test::query(book, "SELECT count(*) FROM listings") + "/" +
             pg_test::query(book, batch_begun);
  }
  ASSERT_EQ(stored, "1000/1");
  ASSERT_TRUE(pg_test::run_sql(book,
                               "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                               "WHERE application_name = '" +
                                   name +
                                   "' AND pid <> "
                                   "pg_backend_pid()"));
  put(all.substr(first));
  ::close(fifo);
  std::string status;
  for (int i = 0; i < 400 && status.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    status = slurp("status.txt");
  }
  EXPECT_EQ(status, "2\n");
  const std::string out = slurp("out.txt");
  EXPECT_EQ(out.rfind("The import stopped: the listing book's server cannot be reached. 1000 "
                      "listings were stored before it (",
                      0),
            0u)
      << out;
  EXPECT_EQ(pg_test::query(book, "SELECT count(*) FROM listings"), "1000");
  write_text("all.csv", all);
  std::string err;
  EXPECT_EQ(files_command("import --book \"" + book + "\" all.csv", status, err), 1) << err;
  EXPECT_EQ(status, "2000 of 3000 listings were stored; 1000 rows were refused.\n");
  EXPECT_EQ(pg_test::query(book, "SELECT count(*) FROM listings"), "3000");
  EXPECT_NE(err.find("line 2: the listing code \"L100001\" is already on file."),
            std::string::npos);
}

// An import whose server stops once a batch's COMMIT was sent, and cannot be
// asked since: the batches before are counted as stored for certain, the one
// sent as neither stored nor lost; back, the book holds it whole or not at
// all.
TEST_F(ToolsTest, AnImportWhoseServerGoesAfterABatchWasSentCountsWhatIsStoredForCertain) {
  SKIP_WITHOUT_POSTGRES();
  static pg_test::PrivateServer* stopping;
  static int commits;
  pg_test::PrivateServer server;
  ASSERT_TRUE(server.ok());
  stopping = &server;
  commits = 0;
  int from = 0, to = 0;
  std::string error;
  ASSERT_TRUE(storage::upgrade_book_schema(server.conninfo(), "", from, to, error)) << error;
  storage::PostgresBook importer(server.conninfo());
  storage::ImportOptions options;
  options.batch_rows = 10;
  storage::ImportResult result;
  pg::after_commit_sent = [] { return ++commits == 2 && stopping->halt(); };
  storage::import_listings(importer, numbered_csv(1, 30), options, result);
  pg::after_commit_sent = nullptr;
  EXPECT_TRUE(result.unreachable);
  EXPECT_EQ(result.stored, 10);
  EXPECT_EQ(result.unknown, 10);
  importer.close();
  ASSERT_TRUE(server.resume());
  const std::string held = pg_test::query(server.conninfo(), "SELECT count(*) FROM listings");
  EXPECT_TRUE(held == "10" || held == "20") << held;
}

// An importing process killed after a COPY of its batch reached the server,
// before the batch committed, leaves nothing of that batch; the book's
// lock goes with the connection, and the next import stores everything.
TEST_F(ToolsTest, AKilledImportLeavesNothingOfItsBatch) {
  SKIP_WITHOUT_POSTGRES();
  const std::string book = made_book();
  const std::string all = numbered_csv(1, 7000);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    storage::PostgresBook importer(book);
    storage::ImportOptions options;
    options.batch_rows = 8000;
    std::size_t at = 0;
    const std::size_t kill_at = all.find("L106900,");
    storage::ImportResult result;
    storage::import_listings(
        importer,
        [&](char* buf, std::size_t n) {
          if (at >= kill_at) ::kill(::getpid(), SIGKILL);
          const std::size_t got = std::min({n, all.size() - at, std::size_t{4096}});
          std::copy_n(all.data() + at, got, buf);
          at += got;
          return got;
        },
        options, result);
    _exit(0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(pg_test::query(book, "SELECT count(*) FROM listings"), "0");
  write_text("all.csv", all);
  std::string out, err;
  EXPECT_EQ(files_command("import --wait 5 --book \"" + book + "\" all.csv", out, err), 0) << err;
  EXPECT_EQ(out, "7000 of 7000 listings were stored.\n");
  EXPECT_EQ(files_command("check --book \"" + book + "\"", out, err), 0) << out << err;
}

// Two imports into one book at once, their files sharing codes: every code
// is stored once, by one of them, the other saying it is on file.
TEST_F(ToolsTest, TwoImportsIntoOneBookAtOnceStoreEachCodeOnce) {
  SKIP_WITHOUT_POSTGRES();
  const std::string book = made_book();
  write_text("one.csv", numbered_csv(1, 3000));
  write_text("two.csv", numbered_csv(2001, 5000));
  const std::string tool = std::string(KEYSTEAD_BINARY_DIR) +
                           "/keystead-files import --batch 500 "
                           "--book \"" +
                           book + "\" ";
  const std::string cmd = "(" + tool + "one.csv >o1 2>e1; echo $? >s1) & (" + tool +
                          "two.csv >o2 2>e2; echo $? >s2) & wait";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(pg_test::query(book,
                           "SELECT count(DISTINCT code_key) || '/' || count(*) FROM "
                           "listings"),
            "5000/5000");
  auto on_file = [](const std::string& err) {
    int n = 0;
    for (std::size_t at = err.find("is already on file"); at != std::string::npos;
         at = err.find("is already on file", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(on_file(slurp("e1")) + on_file(slurp("e2")), 1000) << slurp("e1") << slurp("e2");
  for (const char* s : {"s1", "s2"}) {
    const std::string status = slurp(s);
    EXPECT_TRUE(status == "0\n" || status == "1\n") << s << ": " << status;
  }
  std::string out, err;
  EXPECT_EQ(files_command("check --book \"" + book + "\"", out, err), 0) << out << err;
}

// copy's refusals: a target holding listings without --append, two folders,
// a form that lays the values out otherwise, a book out of reach; and with
// --append the listings whose codes are on file named and left out.
TEST_F(ToolsTest, CopyRefusesWhatItCannotDo) {
  SKIP_WITHOUT_POSTGRES();
  make_numbered_set(3);
  const std::string full = made_book();
  std::string out, err;
  ASSERT_EQ(files_command("copy . book --book \"" + full + "\"", out, err), 0) << err;
  EXPECT_EQ(out, "3 listings were copied from . to book.\n");
  ASSERT_EQ(::mkdir("other", 0755), 0);
  const std::string narrow = made_book();
  ASSERT_TRUE(pg_test::run_sql(narrow, "UPDATE listing_form SET mask = 'Code:05'"));
  struct Case {
    const char* why;
    std::string args;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"a target holding listings", "copy . book --book \"" + full + "\"", 2,
       "book holds 3 listings already; copy adds to listings only with --append."},
      {"two folders", "copy . other", 2, "copy goes between a folder and a book, or two books"},
      {"a form of other lengths", "copy . book --book \"" + narrow + "\"", 2,
       "its form lays out the listings otherwise than the form of ."},
      {"a book out of reach", "copy . book --book \"host=/nonexistent dbname=x\"", 2,
       "The listing book's server cannot be reached"},
      {"one operand", "copy .", 2, "copy needs a SOURCE and a TARGET"},
      {"a code on file with --append", "copy . book --append --book \"" + full + "\"", 1,
       "the listing code \"L0001\" is on file in book already; that listing was not copied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(files_command(c.args, out, err), c.status) << out;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
  }
  EXPECT_EQ(pg_test::query(full, "SELECT count(*) FROM listings"), "3");
  EXPECT_EQ(pg_test::query(narrow, "SELECT count(*) FROM listings"), "0");
  // Without --book the word book is the desk's own book, KEYSTEAD_BOOK's.
  const std::string desks = made_book();
  EXPECT_EQ(files_command("copy . book", out, err, "KEYSTEAD_BOOK=\"" + desks + "\" "), 0) << err;
  EXPECT_EQ(pg_test::query(desks, "SELECT count(*) FROM listings"), "3");
  EXPECT_EQ(files_command("copy . book", out, err), 2);  // without either: a folder's name
  EXPECT_NE(err.find("cannot use the folder book"), std::string::npos) << err;
}

// --help names every command and option that the manual page describes,
// and the manual every one that --help names.
TEST_F(ToolsTest, HelpAndManualPageNameTheSameCommandsAndOptions) {
  std::string help, err;
  ASSERT_EQ(files_command("--help", help, err), 0);
  const std::string manual = slurp(std::string(KEYSTEAD_SOURCE_DIR) + "/man/keystead-files.1");
  const std::size_t options_at = manual.find(".SH OPTIONS");
  ASSERT_NE(options_at, std::string::npos);
  for (const char* command : {"check", "rebuild", "export", "import", "copy", "init"}) {
    SCOPED_TRACE(command);
    EXPECT_NE(help.find("keystead-files " + std::string(command) + " "), std::string::npos);
    EXPECT_NE(manual.find(".B keystead-files " + std::string(command)), std::string::npos);
  }
  for (const char* option : {"mask", "all-or-nothing", "batch", "delimiter", "bom", "encoding",
                             "decimal-comma", "book", "append", "wait", "help", "version"}) {
    SCOPED_TRACE(option);
    std::string roff = "\\-\\-";
    for (const char* c = option; *c; ++c)
      roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
    EXPECT_NE(help.find("\n  --" + std::string(option) + " "), std::string::npos) << "in --help";
    EXPECT_NE(manual.find(roff, options_at), std::string::npos) << "in the manual's options";
  }
}

}  // namespace
