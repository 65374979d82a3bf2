// keystead-files: the listing data tools, for the closed files REAL.DAT,
// REAL.IN1 and REAL.IN2 of an office folder.
//
//   keystead-files check   [DIR] [--mask FILE]   report every broken rule; writes only to recover
//   keystead-files rebuild [DIR] [--mask FILE]   both indexes anew from REAL.DAT
//   keystead-files export  [DIR] [--mask FILE] [--delimiter C] [--bom]
//                                                every listing as CSV on standard output
//   keystead-files import  [DIR] FILE.csv [--mask FILE] [--all-or-nothing] [--batch ROWS]
//                          [--delimiter C] [--encoding NAME] [--decimal-comma]
//   keystead-files init    --book CONNINFO [--mask FILE]
//                                                make or upgrade a shared book's schema
//   --wait SECONDS (every command): how long to wait while another desk holds
//   the listing files (30 by default); then the tool gives up with status 2.
//
// DIR is the folder of the files (the current folder when it is left out).
// The mask is found as the program finds it, RCUSTOM.MSK before REAL.MSK, in
// DIR and then in the current folder, then the installed standard mask,
// unless --mask names one. --help, --version and the handling of a wrong
// command line are those of every tool (command_line.h).
//
// Every command first completes a change that a crash interrupted (and says
// so in one line). check and export hold the shared lock for their whole run,
// import the exclusive lock for each batch of rows, rebuild for its whole run.
//
// import's progress ("Stored 12 000 listings") is one line on standard error,
// redrawn in place, when standard error is a terminal, and nothing otherwise;
// refused rows and warnings go to standard error, the summary to standard
// output.
//
// Exit status: 0 when all went well; 1 when the files are not sound (check),
// need a recovery this user cannot make, listings were left out (rebuild,
// export), rows were bad or REAL.DAT was full (import); 2 when the files or
// the mask cannot be read, a write failed (import says how many rows were
// stored before), the files were in use at another desk for longer than
// --wait, the work was refused, or the command line is wrong.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/csv.h"
#include "base/failure.h"
#include "base/screen_mask.h"
#include "book/listing_book.h"
#include "command_line.h"
#include "platform/backend.h"
#include "platform/book_setting.h"
#include "platform/drives.h"
#include "services/set_check.h"
#include "services/set_exchange.h"
#include "services/set_rebuild.h"

namespace {

// "1 listing", "2 listings".
std::string count(long n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A count with its thousands set apart by blanks: "12 000".
std::string grouped(long n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(' ');
    out.push_back(digits[i]);
  }
  return out;
}

// The drive letter the tools map to DIR, so that the listing book forms its
// names (drive prefix and bare file name) as it does in the program.
constexpr char SET_DRIVE = 'K';

struct Args {
  std::string command;
  std::string dir;  // empty: the current folder
  std::string csv;  // import
  std::string mask;
  bool all_or_nothing = false;
  int batch_rows = 1000;
  bool batch_given = false;
  int wait_seconds = 30;
  char delimiter = 0;  // 0: a comma out, the header's own in
  bool bom = false;
  std::string encoding;
  bool decimal_comma = false;
  std::string book;  // init: the PostgreSQL connection string or URI
};

const cli::Tool TOOL = {
    "keystead-files",
    "usage: keystead-files check   [DIR] [--mask FILE]\n"
    "       keystead-files rebuild [DIR] [--mask FILE]\n"
    "       keystead-files export  [DIR] [--mask FILE] [--delimiter C] [--bom]\n"
    "       keystead-files import  [DIR] FILE.csv [--mask FILE] [--all-or-nothing]\n"
    "                              [--batch ROWS] [--delimiter C] [--encoding NAME]\n"
    "                              [--decimal-comma]\n"
    "       keystead-files init    --book CONNINFO [--mask FILE]\n"
    "       (each command also takes --wait SECONDS)\n",
    "Checks, rebuilds, exports and imports the listing files REAL.DAT, REAL.IN1\n"
    "and REAL.IN2 in the folder DIR (the current folder when it is left out),\n"
    "also while the program is open on them at other desks.\n"
    "\n"
    "  check             report every broken rule; writes nothing\n"
    "  rebuild           both indexes anew from REAL.DAT\n"
    "  export            every listing as comma-separated values on standard output\n"
    "  import            add the listings of FILE.csv (- for standard input)\n"
    "  init              make the tables of a shared listing book in PostgreSQL, or\n"
    "                    upgrade them to this version's, and store the mask as the\n"
    "                    book's form when it has none\n"
    "\n"
    "  --mask FILE       the screen mask to use (otherwise RCUSTOM.MSK or REAL.MSK\n"
    "                    in DIR, then in the current folder, then the installed one)\n"
    "  --all-or-nothing  import: store nothing when a row is refused (the whole\n"
    "                    file is then one change)\n"
    "  --batch ROWS      import: listings stored by one change (1000 by default)\n"
    "  --delimiter C     the character between values: export writes it (a comma\n"
    "                    by default), import reads it (by default the comma,\n"
    "                    semicolon or tab of the header line); 'tab' for a tab\n"
    "  --bom             export: a byte-order mark first, for spreadsheets that\n"
    "                    want one\n"
    "  --encoding NAME   import: the file's character set when it is not UTF-8\n"
    "                    (cp1252 for a Windows spreadsheet's, any name of iconv)\n"
    "  --decimal-comma   import: amounts written 125.000,00 and 3,5, the comma\n"
    "                    marking the decimals\n"
    "  --book CONNINFO   init: the book, a libpq connection string or URI\n"
    "                    (host=... dbname=..., postgresql://..., service=...); the\n"
    "                    password comes from ~/.pgpass or PGPASSWORD\n"
    "  --wait SECONDS    wait this long while another desk holds the files\n"
    "                    (30 by default), then give up with status 2\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Exit status: 0 all went well; 1 the files are not sound, listings were left\n"
    "out, rows were refused or REAL.DAT was full (it holds 32 766 listings); 2 the\n"
    "work could not be done or the command line is wrong.\n"};

enum Option : int {
  OPT_MASK = 256,
  OPT_ALL_OR_NOTHING,
  OPT_WAIT,
  OPT_BATCH,
  OPT_DELIMITER,
  OPT_BOM,
  OPT_ENCODING,
  OPT_DECIMAL_COMMA,
  OPT_BOOK
};

// The command line into `a`. False when the tool is done already: --help,
// --version, or a wrong command line (reported), with the exit status.
bool parse_args(int argc, char** argv, Args& a, int& status) {
  cli::Parsed p = cli::parse(argc, argv,
                             {{"mask", required_argument, nullptr, OPT_MASK},
                              {"all-or-nothing", no_argument, nullptr, OPT_ALL_OR_NOTHING},
                              {"wait", required_argument, nullptr, OPT_WAIT},
                              {"batch", required_argument, nullptr, OPT_BATCH},
                              {"delimiter", required_argument, nullptr, OPT_DELIMITER},
                              {"bom", no_argument, nullptr, OPT_BOM},
                              {"encoding", required_argument, nullptr, OPT_ENCODING},
                              {"decimal-comma", no_argument, nullptr, OPT_DECIMAL_COMMA},
                              {"book", required_argument, nullptr, OPT_BOOK}});
  if (cli::settled(TOOL, p, status)) return false;
  auto wrong = [&](const std::string& what) {
    status = cli::usage_error(TOOL, what);
    return false;
  };
  if (p.operands.empty()) return wrong("no command given (check, rebuild, export, import or init)");
  a.command = p.operands.front();
  std::vector<std::string> plain(p.operands.begin() + 1, p.operands.end());
  for (const auto& [code, value] : p.options) {
    if (code == OPT_MASK) a.mask = value;
    if (code == OPT_ALL_OR_NOTHING) a.all_or_nothing = true;
    if (code == OPT_BOM) a.bom = true;
    if (code == OPT_DECIMAL_COMMA) a.decimal_comma = true;
    if (code == OPT_BOOK) {
      if (value.empty()) return wrong("--book needs a connection string or URI");
      a.book = value;
    }
    if (code == OPT_ENCODING) {
      if (value.empty()) return wrong("--encoding needs the name of a character set");
      a.encoding = value;
    }
    if (code == OPT_DELIMITER) {
      const char c = value == "tab" || value == "\\t" ? '\t' : value.size() == 1 ? value[0] : '\0';
      if (!csv::usable_separator(c))
        return wrong("--delimiter needs one character other than a double quote, or 'tab', not '" +
                     value + "'");
      a.delimiter = c;
    }
    long n = 0;
    if (code == OPT_WAIT) {
      if (!cli::whole_number(value, 0, 86400, n))
        return wrong("--wait needs a number of seconds from 0 to 86400, not '" + value + "'");
      a.wait_seconds = static_cast<int>(n);
    }
    if (code == OPT_BATCH) {
      if (!cli::whole_number(value, 1, 32767, n))
        return wrong("--batch needs a number of rows from 1 to 32767, not '" + value + "'");
      a.batch_rows = static_cast<int>(n);
      a.batch_given = true;
    }
  }
  if (a.command == "init") {
    if (a.book.empty()) return wrong("init needs the book: --book CONNINFO");
    if (!plain.empty()) return wrong("too many arguments: '" + plain[0] + "'");
    return true;
  }
  if (!a.book.empty()) return wrong("the option '--book' belongs to init");
  if (a.command == "import") {
    if (plain.empty())
      return wrong("import needs a file to read (FILE.csv, or - for standard input)");
    if (plain.size() > 2) return wrong("too many arguments: '" + plain[2] + "'");
    if (a.bom) return wrong("the option '--bom' belongs to export");
    a.csv = plain.back();
    if (plain.size() == 2) a.dir = plain.front();
    return true;
  }
  if (a.command != "check" && a.command != "rebuild" && a.command != "export")
    return wrong("unknown command '" + a.command + "'");
  if (a.all_or_nothing) return wrong("the option '--all-or-nothing' belongs to import");
  if (a.batch_given) return wrong("the option '--batch' belongs to import");
  if (!a.encoding.empty()) return wrong("the option '--encoding' belongs to import");
  if (a.decimal_comma) return wrong("the option '--decimal-comma' belongs to import");
  if (a.command != "export") {
    if (a.bom) return wrong("the option '--bom' belongs to export");
    if (a.delimiter != 0) return wrong("the option '--delimiter' belongs to import and export");
  }
  if (plain.size() > 1) return wrong("too many arguments: '" + plain[1] + "'");
  if (plain.size() == 1) a.dir = plain.front();
  return true;
}

// Messages name the files as the listing book opened them ("K:REAL.DAT");
// the user reads them as paths in DIR.
std::string prefix_of(const Args& a) {
  return a.dir.empty() ? "" : std::string(1, SET_DRIVE) + ":";
}

std::string shown(const Args& a, std::string s) {
  if (a.dir.empty()) return s;
  const std::string from = prefix_of(a);
  std::string to = a.dir;
  if (!to.ends_with('/')) to.push_back('/');
  for (const char* file : {"REAL.", "RCUSTOM.", "LEFTOUT"}) {
    std::string needle = from + file;
    for (std::size_t at = s.find(needle); at != std::string::npos;
         at = s.find(needle, at + to.size()))
      s.replace(at, from.size(), to);
  }
  return s;
}

std::string folder(const Args& a) { return a.dir.empty() ? "the current folder" : a.dir; }

// One line on a change log that other files left behind (a backup restored
// over the folder): it was not applied, and where it is kept.
void say_stale_log(const Args& a, const std::string& kept) {
  if (kept.empty()) return;
  std::cerr << "keystead-files: the change log in " << folder(a)
            << " was left by other listing files (a restore from a backup?) and was not applied; "
            << (kept.ends_with(".LOG") ? "the listing files are read as they are"
                                       : "it is kept as " + shown(a, kept))
            << ".\n";
}

// The mask, as the program would load it, or --mask. Required for everything
// but check.
int load_mask(const Args& a, storage::ListingBook& book, bool& have) {
  have = false;
  if (!a.mask.empty()) {
    std::string bytes, why;
    if (!cli::read_file(a.mask, bytes, why))
      return cli::fail(TOOL, "cannot read the mask " + a.mask + ": " + why);
    if (!base::install_mask(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
      return cli::fail(TOOL, "the mask " + a.mask + " is empty");
    have = true;
    return 0;
  }
  std::string used;
  have = book.install_form(used);
  if (!have && a.command != "check") {
    std::cerr
        << "keystead-files: there is no mask (RCUSTOM.MSK or REAL.MSK) in " << folder(a)
        << (a.dir.empty() ? "" : " or the current folder") << ", nor an installed one"
        << "; the values are padded to the mask's field lengths, so name one with --mask FILE.\n";
    return cli::EXIT_FAILED;
  }
  return 0;
}

// Opens the set for the whole run of check or export: an interrupted change
// is completed first and the shared lock held until the set is closed. 0 to
// go on (also when the set does not open: the checker says why); otherwise
// the exit status.
int hold_for_reading(const Args& a, storage::ListingBook& book) {
  storage::OPEN_REPORT opened;
  try {
    book.open(prefix_of(a), opened);
  } catch (const platform::ProgramEnd&) {
    book.close();
    return 0;  // damage the checker reports
  }
  switch (opened.OUTCOME) {
    case storage::OPEN_OUTCOME::OPENED:
    case storage::OPEN_OUTCOME::READ_ONLY:
      say_stale_log(a, opened.STALE_LOG);
      if (opened.REPLAYED > 0)
        std::cerr << "keystead-files: the listing files in " << folder(a)
                  << " were recovered after an interruption (" << count(opened.REPLAYED, "change")
                  << " completed).\n";
      if (book.hold() != storage::ACCESS::HELD) {
        book.close();
        std::cerr << "keystead-files: the listing files in " << folder(a)
                  << " are in use at another desk; gave up after " << a.wait_seconds << " s.\n";
        return cli::EXIT_FAILED;
      }
      return 0;
    case storage::OPEN_OUTCOME::GAVE_UP:
      std::cerr << "keystead-files: the listing files in " << folder(a)
                << " are in use at another desk; gave up after " << a.wait_seconds << " s.\n";
      return cli::EXIT_FAILED;
    case storage::OPEN_OUTCOME::FAILED:
      if (opened.FAULT == files::Fault::NOT_A_FILE) break;
      if (!book.stopped()) return 0;
      // The recovery could not write the files to the disk.
      std::cerr << "keystead-files: " << storage::STOPPED_MESSAGE << ".\n";
      return cli::EXIT_FAILED;
    case storage::OPEN_OUTCOME::NEEDS_RECOVERY:
      std::cout << "The listing files in " << folder(a)
                << " need recovery: a change was interrupted, and they cannot be written here. "
                   "Run keystead-files or the program once where they can be written.\n";
      return 1;
    default:
      break;
  }
  // A name of the set that is no regular file (a link, a FIFO, a folder)
  // is refused before anything is read.
  if (opened.FAULT == files::Fault::NOT_A_FILE) {
    std::cerr << "keystead-files: " << shown(a, storage::ODD_FILE_MESSAGE()) << ".\n";
    return cli::EXIT_FAILED;
  }
  return 0;  // the checker says why the set does not open
}

int run_check(const Args& a, storage::ListingBook& book, bool have_mask) {
  if (int st = hold_for_reading(a, book); st != 0) return st;
  storage::SET_CHECK result;
  storage::check_listing_set(book, have_mask, result);
  book.close();
  if (!result.READABLE) {
    for (const std::string& p : result.PROBLEMS) std::cerr << shown(a, p) << "\n";
    std::cerr << "The listing files in " << folder(a) << " cannot be read.\n";
    return cli::EXIT_FAILED;
  }
  if (!have_mask)
    std::cout << "No mask was found: the keys are taken from the stored values as they stand.\n";
  for (const std::string& p : result.PROBLEMS) std::cout << shown(a, p) << "\n";
  if (result.PROBLEMS.empty()) {
    std::cout << "The listing files in " << folder(a)
              << " are sound: " << count(result.LISTINGS, "listing") << ".\n";
    return 0;
  }
  std::cout << result.PROBLEMS.size() << (result.PROBLEMS.size() == 1 ? " problem" : " problems")
            << " found in the listing files in " << folder(a) << ".\n";
  return 1;
}

int run_rebuild(const Args& a, storage::ListingBook& book) {
  storage::REBUILD_RESULT result;
  const int limit_ms = a.wait_seconds * 1000;
  storage::rebuild_listing_indexes(book, result,
                                   [limit_ms](int waited) { return waited < limit_ms; });
  say_stale_log(a, result.STALE_LOG);
  if (result.REPLAYED > 0)
    std::cerr << "keystead-files: the listing files in " << folder(a)
              << " were recovered after an interruption (" << count(result.REPLAYED, "change")
              << " completed).\n";
  if (!result.DONE) {
    for (const std::string& p : result.REFUSALS) std::cerr << shown(a, p) << "\n";
    return cli::EXIT_FAILED;
  }
  std::cout << "REAL.IN1 and REAL.IN2 were rebuilt from REAL.DAT in " << folder(a) << ": "
            << count(result.INDEXED, "listing") << " indexed.\n";
  for (const std::string& k : result.KEPT)
    std::cout << "The former index is kept as " << shown(a, k) << ".\n";
  for (const std::string& p : result.LEFT_OUT) std::cout << shown(a, p) << "\n";
  if (result.LEFT_OUT.empty()) return 0;
  if (!result.LEFT_OUT_FILE.empty())
    std::cout << "These listings were moved out of REAL.DAT into " << shown(a, result.LEFT_OUT_FILE)
              << "; give them codes of their own and bring them back with keystead-files import.\n";
  else
    std::cout << "These listings stay in REAL.DAT without index entries: no file could be written "
                 "for them.\n";
  return 1;
}

int run_export(const Args& a, storage::ListingBook& book) {
  if (int st = hold_for_reading(a, book); st != 0) return st;
  std::vector<std::string> problems;
  storage::EXPORT_OPTIONS options;
  options.SEPARATOR = a.delimiter != 0 ? a.delimiter : ',';
  options.BOM = a.bom;
  int rows = storage::export_listings(book, std::cout, problems, options);
  book.close();
  std::cout.flush();
  for (const std::string& p : problems) std::cerr << shown(a, p) << "\n";
  if (rows < 0) {
    std::cerr << "REAL.DAT in " << folder(a) << " cannot be read.\n";
    return cli::EXIT_FAILED;
  }
  return problems.empty() ? 0 : 1;
}

int run_import(const Args& a, storage::ListingBook& book) {
  // The file streams in: rows are checked and stored as they are read.
  cli::InputFile input;
  std::string why;
  if (!input.open(a.csv, why)) return cli::fail(TOOL, "cannot read " + a.csv + ": " + why);
  storage::IMPORT_OPTIONS options;
  options.ALL_OR_NOTHING = a.all_or_nothing;
  options.BATCH_ROWS = a.batch_rows;
  options.SEPARATOR = a.delimiter;
  options.ENCODING = a.encoding;
  options.DECIMAL_COMMA = a.decimal_comma;
  // Progress only for someone watching: one line, redrawn after each batch,
  // and wiped before anything else is said.
  std::size_t progress_width = 0;
  if (::isatty(STDERR_FILENO) == 1)
    options.PROGRESS = [&progress_width](int stored) {
      const std::string line = "Stored " + grouped(stored) + " listings";
      std::cerr << "\r" << line << std::flush;
      progress_width = line.size();
    };
  storage::IMPORT_RESULT result;
  storage::import_listings(
      book, [&input](char* buf, std::size_t n) { return input.read(buf, n); }, options, result);
  if (progress_width > 0)
    std::cerr << "\r" << std::string(progress_width, ' ') << "\r" << std::flush;
  // A stopped import streams no further: what it says counts the rows read.
  auto stored_before = [&result] {
    return count(result.STORED, "listing") + (result.STORED == 1 ? " was" : " were") +
           " stored before it (" + count(result.ROWS, "row") +
           " read); the rest of the file was not.\n";
  };
  if (input.failed(why)) {
    std::cout << "The import stopped: " << a.csv << " could not be read further (" << why << "). "
              << stored_before();
    return cli::EXIT_FAILED;
  }
  say_stale_log(a, result.STALE_LOG);
  if (result.REPLAYED > 0)
    std::cerr << "keystead-files: the listing files in " << folder(a)
              << " were recovered after an interruption (" << count(result.REPLAYED, "change")
              << " completed).\n";
  for (const std::string& m : result.MESSAGES) std::cerr << a.csv << ": " << shown(a, m) << "\n";
  if (result.NOT_UTF8_AT > 0)
    std::cerr << a.csv << ": the file is not UTF-8 text (first on line " << result.NOT_UTF8_AT
              << "); a file saved in another character set imports with --encoding NAME (cp1252 "
                 "for a Windows spreadsheet's).\n";
  if (result.REFUSED) {
    std::cout << "Nothing was imported.\n";
    return cli::EXIT_FAILED;
  }
  if (result.CUT_SHORT) {
    std::cout << "The import stopped where the file breaks off. " << stored_before();
    return cli::EXIT_FAILED;
  }
  // Stopped: what was stored is kept for certain (the next opener writes it
  // in from the change log), nothing more was changed.
  if (result.STOPPED) std::cout << storage::STOPPED_MESSAGE << ".\n";
  if (result.FAULT != files::Fault::NONE && (!result.STOPPED || !result.READ_WHOLE)) {
    std::string why = result.FAULT == files::Fault::DISK_FULL   ? "the disk is full"
                      : result.FAULT == files::Fault::TOO_LARGE ? "a file reached the size limit"
                      : result.FAULT == files::Fault::IN_USE
                          ? "the listing files were in use at another desk for more than " +
                                std::to_string(a.wait_seconds) + " s"
                      : result.FAULT == files::Fault::READ_ONLY ? "the listing files are read-only"
                                                                : "the listing files could not be "
                                                                  "written";
    std::cout << "The import stopped: " << why << ". " << stored_before();
    return cli::EXIT_FAILED;
  }
  if (result.CREATED_SET)
    std::cout << "New listing files REAL.DAT, REAL.IN1 and REAL.IN2 were made.\n";
  if (result.FULL_AT > 0) {
    std::cout << "The import stopped at line " << result.FULL_AT << ": REAL.DAT is full (it holds "
              << grouped(book.most_listings()) << " listings, the most its format allows). "
              << stored_before();
    return cli::EXIT_PROBLEMS;
  }
  std::cout << result.STORED << " of " << count(result.ROWS, "listing")
            << (result.STORED == 1 ? " was" : " were") << " stored";
  if (result.BAD > 0)
    std::cout << "; " << result.BAD << (result.BAD == 1 ? " row was" : " rows were") << " refused"
              << (a.all_or_nothing ? ", so none was stored" : "");
  std::cout << ".\n";
  if (result.STOPPED) return cli::EXIT_FAILED;
  return result.BAD > 0 ? 1 : 0;
}

// init: the book's schema made or upgraded; the mask (--mask, or the one
// the program would use here) becomes its form when it has none.
int run_init(const Args& a) {
  std::string mask;
  if (!a.mask.empty()) {
    std::string why;
    if (!cli::read_file(a.mask, mask, why))
      return cli::fail(TOOL, "cannot read the mask " + a.mask + ": " + why);
  } else {
    mask = storage::desk_mask();
  }
  int from = 0, to = 0;
  std::string error;
  if (!storage::upgrade_book_schema(a.book, mask, from, to, error)) {
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    std::cerr << "keystead-files: the book's tables could not be made: " << error << "\n";
    return cli::EXIT_FAILED;
  }
  if (from == to)
    std::cout << "The book's tables are up to date (schema version " << to << ").\n";
  else if (from == 0)
    std::cout << "The book's tables were made (schema version " << to << ").\n";
  else
    std::cout << "The book's tables were upgraded from schema version " << from << " to " << to
              << ".\n";
  return 0;
}

int run(int argc, char** argv) {
  Args a;
  int status = 0;
  if (!parse_args(argc, argv, a, status)) return status;
  if (a.command == "init") return run_init(a);
  // The folder commands work on the folder they name: KEYSTEAD_BOOK, which
  // moves the program onto a shared book, does not move them (a book is
  // named by --book).
  platform::set_book_setting("");
  if (!a.dir.empty()) {
    std::string why;
    if (!cli::is_folder(a.dir, why))
      return cli::fail(TOOL, "cannot use the folder " + a.dir + ": " + why);
    drives::map_drive(SET_DRIVE, a.dir);
  }
  const std::unique_ptr<storage::ListingBook> book =
      storage::make_listing_book({storage::BookEngine::kFolder, prefix_of(a)});
  const int limit_ms = a.wait_seconds * 1000;
  book->set_waiter([limit_ms](int waited) { return waited < limit_ms; });
  try {
    bool have_mask = false;
    if (int st = load_mask(a, *book, have_mask); st != 0) return st;
    if (a.command == "check") return run_check(a, *book, have_mask);
    if (a.command == "rebuild") return run_rebuild(a, *book);
    if (a.command == "export") return run_export(a, *book);
    return run_import(a, *book);
  } catch (const base::Failure& f) {
    // The listing book ended the work with the keyed-file abort (an I/O
    // error, a damaged page) or a fatal error.
    std::cout.flush();
    std::cerr << "keystead-files: " << shown(a, base::failure_line(f)) << "\n";
    std::cerr << "keystead-files: the listing files in " << folder(a)
              << " cannot be read or written.\n";
    return cli::EXIT_FAILED;
  } catch (const platform::ProgramEnd&) {
    std::cout.flush();
    std::cerr << "keystead-files: the listing files in " << folder(a)
              << " cannot be read or written.\n";
    return cli::EXIT_FAILED;
  }
}

}  // namespace

int main(int argc, char** argv) {
  return cli::run_with_checked_output(TOOL, [&] { return run(argc, argv); });
}
