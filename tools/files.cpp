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
//   keystead-files copy    SOURCE TARGET [--append] [--book CONNINFO]
//                                                every listing from a folder into a book,
//                                                or back
//   check, rebuild, export and import take --book CONNINFO in place of DIR: they
//   then work on the brokerage's book in PostgreSQL.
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
#include "platform/files.h"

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
#include "platform/cp437.h"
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
constexpr char kSetDrive = 'K';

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
  std::string book;            // the book in PostgreSQL: a connection string, URI or service
  bool append = false;         // copy: add to a target that holds listings
  std::string source, target;  // copy: a folder's path, a postgresql: URI, or "book"
};

const cli::Tool kTool = {
    "keystead-files",
    "usage: keystead-files check   [DIR] [--mask FILE]\n"
    "       keystead-files rebuild [DIR] [--mask FILE]\n"
    "       keystead-files export  [DIR] [--mask FILE] [--delimiter C] [--bom]\n"
    "       keystead-files import  [DIR] FILE.csv [--mask FILE] [--all-or-nothing]\n"
    "                              [--batch ROWS] [--delimiter C] [--encoding NAME]\n"
    "                              [--decimal-comma]\n"
    "       keystead-files init    --book CONNINFO [--mask FILE]\n"
    "       keystead-files copy    SOURCE TARGET [--append] [--book CONNINFO]\n"
    "       (check, rebuild, export and import take --book CONNINFO in place of DIR;\n"
    "       each command also takes --wait SECONDS)\n",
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
    "  copy              every listing and its market data from SOURCE into TARGET:\n"
    "                    a folder (its path) or a book (a postgresql: URI, or the\n"
    "                    word book for the one --book or else KEYSTEAD_BOOK names);\n"
    "                    refused when TARGET holds listings, unless --append\n"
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
    "  --book CONNINFO   the book in PostgreSQL, a libpq connection string or URI\n"
    "                    (host=... dbname=..., postgresql://..., service=...); the\n"
    "                    password comes from ~/.pgpass or PGPASSWORD\n"
    "  --append          copy: add to a TARGET that holds listings already\n"
    "  --wait SECONDS    wait this long while another desk holds the files\n"
    "                    (30 by default), then give up with status 2\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Exit status: 0 all went well; 1 the files are not sound, listings were left\n"
    "out, rows were refused or REAL.DAT was full (it holds 32 766 listings); 2 the\n"
    "work could not be done or the command line is wrong.\n"};

enum Option : int {
  kOptMask = 256,
  kOptAllOrNothing,
  kOptWait,
  kOptBatch,
  kOptDelimiter,
  kOptBom,
  kOptEncoding,
  kOptDecimalComma,
  kOptBook,
  kOptAppend
};

// The book the word "book" stands for on copy's command line: the one
// --book names, else the desk's own (KEYSTEAD_BOOK); "" when neither.
std::string named_book(const Args& a) {
  return !a.book.empty() ? a.book : platform::book_setting();
}

// Whether a place named on copy's command line is a book: a postgresql: (or
// postgres:) URI, or the word "book" when a book is named (above).
bool is_book_name(const Args& a, const std::string& place) {
  return place.starts_with("postgresql:") || place.starts_with("postgres:") ||
         (place == "book" && !named_book(a).empty());
}

// The connection of a book named on copy's command line.
std::string book_conninfo(const Args& a, const std::string& place) {
  return place == "book" ? named_book(a) : place;
}

// The command line into `a`. False when the tool is done already: --help,
// --version, or a wrong command line (reported), with the exit status.
bool parse_args(int argc, char** argv, Args& a, int& status) {
  cli::Parsed p = cli::parse(argc, argv,
                             {{"mask", required_argument, nullptr, kOptMask},
                              {"all-or-nothing", no_argument, nullptr, kOptAllOrNothing},
                              {"wait", required_argument, nullptr, kOptWait},
                              {"batch", required_argument, nullptr, kOptBatch},
                              {"delimiter", required_argument, nullptr, kOptDelimiter},
                              {"bom", no_argument, nullptr, kOptBom},
                              {"encoding", required_argument, nullptr, kOptEncoding},
                              {"decimal-comma", no_argument, nullptr, kOptDecimalComma},
                              {"book", required_argument, nullptr, kOptBook},
                              {"append", no_argument, nullptr, kOptAppend}});
  if (cli::settled(kTool, p, status)) return false;
  auto wrong = [&](const std::string& what) {
    status = cli::usage_error(kTool, what);
    return false;
  };
  if (p.operands.empty())
    return wrong("no command given (check, rebuild, export, import, copy or init)");
  a.command = p.operands.front();
  std::vector<std::string> plain(p.operands.begin() + 1, p.operands.end());
  for (const auto& [code, value] : p.options) {
    if (code == kOptMask) a.mask = value;
    if (code == kOptAllOrNothing) a.all_or_nothing = true;
    if (code == kOptBom) a.bom = true;
    if (code == kOptDecimalComma) a.decimal_comma = true;
    if (code == kOptAppend) a.append = true;
    if (code == kOptBook) {
      if (value.empty()) return wrong("--book needs a connection string or URI");
      a.book = value;
    }
    if (code == kOptEncoding) {
      if (value.empty()) return wrong("--encoding needs the name of a character set");
      a.encoding = value;
    }
    if (code == kOptDelimiter) {
      const char c = value == "tab" || value == "\\t" ? '\t' : value.size() == 1 ? value[0] : '\0';
      if (!csv::usable_separator(c))
        return wrong("--delimiter needs one character other than a double quote, or 'tab', not '" +
                     value + "'");
      a.delimiter = c;
    }
    long n = 0;
    if (code == kOptWait) {
      if (!cli::whole_number(value, 0, 86400, n))
        return wrong("--wait needs a number of seconds from 0 to 86400, not '" + value + "'");
      a.wait_seconds = static_cast<int>(n);
    }
    if (code == kOptBatch) {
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
  if (a.command == "copy") {
    if (plain.size() < 2) return wrong("copy needs a SOURCE and a TARGET");
    if (plain.size() > 2) return wrong("too many arguments: '" + plain[2] + "'");
    for (const char* o :
         {"mask", "all-or-nothing", "batch", "delimiter", "bom", "encoding", "decimal-comma"}) {
      const bool given = (std::string(o) == "mask" && !a.mask.empty()) ||
                         (std::string(o) == "all-or-nothing" && a.all_or_nothing) ||
                         (std::string(o) == "batch" && a.batch_given) ||
                         (std::string(o) == "delimiter" && a.delimiter != 0) ||
                         (std::string(o) == "bom" && a.bom) ||
                         (std::string(o) == "encoding" && !a.encoding.empty()) ||
                         (std::string(o) == "decimal-comma" && a.decimal_comma);
      if (given) return wrong(std::string("the option '--") + o + "' does not belong to copy");
    }
    a.source = plain[0];
    a.target = plain[1];
    if (is_book_name(a, a.source) && is_book_name(a, a.target) && a.source == a.target)
      return wrong("copy needs two places: the SOURCE and the TARGET are one book");
    return true;
  }
  if (a.append) return wrong("the option '--append' belongs to copy");
  if (!a.book.empty() && !a.mask.empty())
    return wrong("a book keeps its own form: '--mask' belongs to init there");
  if (a.command == "import") {
    if (plain.empty())
      return wrong("import needs a file to read (FILE.csv, or - for standard input)");
    if (plain.size() > 2) return wrong("too many arguments: '" + plain[2] + "'");
    if (a.bom) return wrong("the option '--bom' belongs to export");
    a.csv = plain.back();
    if (plain.size() == 2) a.dir = plain.front();
    if (!a.book.empty() && !a.dir.empty())
      return wrong("import takes a folder or --book, not both");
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
  if (!a.book.empty() && !a.dir.empty())
    return wrong(a.command + " takes a folder or --book, not both");
  return true;
}

// Messages name the files as the listing book opened them ("K:REAL.DAT");
// the user reads them as paths in DIR.
std::string prefix_of(const Args& a) {
  return a.dir.empty() ? "" : std::string(1, kSetDrive) + ":";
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

// The tool works on a book in PostgreSQL (--book) rather than on a folder.
bool on_book(const Args& a) { return !a.book.empty(); }

// What the tool works on, as its lines name it: "the listing files in DIR"
// or "the listing book" (the connection is the user's own, and may carry
// more than a name).
std::string the_listings(const Args& a) {
  return on_book(a) ? "the listing book" : "the listing files in " + folder(a);
}
std::string capitalized(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}
std::string are(const Args& a) { return on_book(a) ? "is" : "are"; }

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
      return cli::fail(kTool, "cannot read the mask " + a.mask + ": " + why);
    if (!base::install_mask(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
      return cli::fail(kTool, "the mask " + a.mask + " is empty");
    have = true;
    return 0;
  }
  std::string used;
  have = book.install_form(used);
  if (!have && book.lost_server()) {
    std::cerr << "keystead-files: " << storage::unreachable_message() << ".\n";
    return cli::kExitFailed;
  }
  if (!have && on_book(a)) {
    // A book without a form yet (one an import makes now) takes the desk's
    // mask, which its making stores as the form.
    const std::string mask = storage::desk_mask();
    have = !mask.empty() &&
           base::install_mask(reinterpret_cast<const std::uint8_t*>(mask.data()), mask.size());
  }
  if (!have && a.command != "check") {
    std::cerr
        << "keystead-files: there is no mask (RCUSTOM.MSK or REAL.MSK) in " << folder(a)
        << (a.dir.empty() ? "" : " or the current folder") << ", nor an installed one"
        << "; the values are padded to the mask's field lengths, so name one with --mask FILE.\n";
    return cli::kExitFailed;
  }
  return 0;
}

// Opens the set for the whole run of check or export: an interrupted change
// is completed first and the shared lock held until the set is closed. 0 to
// go on (also when the set does not open: the checker says why); otherwise
// the exit status.
int hold_for_reading(const Args& a, storage::ListingBook& book) {
  storage::OpenReport opened;
  try {
    book.open(prefix_of(a), opened);
  } catch (const platform::ProgramEnd&) {
    book.close();
    return 0;  // damage the checker reports
  }
  switch (opened.outcome) {
    case storage::OpenOutcome::kOpened:
    case storage::OpenOutcome::kReadOnly:
      say_stale_log(a, opened.stale_log);
      if (opened.replayed > 0)
        std::cerr << "keystead-files: the listing files in " << folder(a)
                  << " were recovered after an interruption (" << count(opened.replayed, "change")
                  << " completed).\n";
      if (const storage::ACCESS held = book.hold(); held != storage::ACCESS::kHeld) {
        book.close();
        if (held == storage::ACCESS::kUnreachable)
          std::cerr << "keystead-files: " << storage::unreachable_message() << ".\n";
        else
          std::cerr << "keystead-files: the listing files in " << folder(a)
                    << " are in use at another desk; gave up after " << a.wait_seconds << " s.\n";
        return cli::kExitFailed;
      }
      return 0;
    case storage::OpenOutcome::kGaveUp:
      std::cerr << "keystead-files: the listing files in " << folder(a)
                << " are in use at another desk; gave up after " << a.wait_seconds << " s.\n";
      return cli::kExitFailed;
    case storage::OpenOutcome::kFailed:
      if (on_book(a)) return 0;  // the book's check says why
      if (opened.fault == files::Fault::kNotAFile) break;
      if (!book.stopped()) return 0;
      // The recovery could not write the files to the disk.
      std::cerr << "keystead-files: " << storage::kStoppedMessage << ".\n";
      return cli::kExitFailed;
    case storage::OpenOutcome::kUnreachable:
      std::cerr << "keystead-files: " << storage::unreachable_message() << ".\n";
      return cli::kExitFailed;
    case storage::OpenOutcome::kMissing:
      if (!on_book(a)) break;
      std::cerr << "keystead-files: the book has no listing tables; \"keystead-files init "
                   "--book\" makes them.\n";
      return cli::kExitFailed;
    case storage::OpenOutcome::kNeedsRecovery:
      std::cout << "The listing files in " << folder(a)
                << " need recovery: a change was interrupted, and they cannot be written here. "
                   "Run keystead-files or the program once where they can be written.\n";
      return 1;
    default:
      break;
  }
  // A name of the set that is no regular file (a link, a FIFO, a folder)
  // is refused before anything is read.
  if (opened.fault == files::Fault::kNotAFile) {
    std::cerr << "keystead-files: " << shown(a, storage::odd_file_message()) << ".\n";
    return cli::kExitFailed;
  }
  return 0;  // the checker says why the set does not open
}

int run_check(const Args& a, storage::ListingBook& book, bool have_mask) {
  if (int st = hold_for_reading(a, book); st != 0) return st;
  storage::SetCheck result;
  storage::check_listing_set(book, have_mask, result);
  book.close();
  if (!result.readable) {
    for (const std::string& p : result.problems) std::cerr << shown(a, p) << "\n";
    std::cerr << capitalized(the_listings(a)) << " cannot be read.\n";
    return cli::kExitFailed;
  }
  if (!have_mask)
    std::cout << "No mask was found: the keys are taken from the stored values as they stand.\n";
  for (const std::string& p : result.problems) std::cout << shown(a, p) << "\n";
  if (result.problems.empty()) {
    std::cout << capitalized(the_listings(a)) << " " << are(a)
              << " sound: " << count(result.listings, "listing") << ".\n";
    return 0;
  }
  std::cout << result.problems.size() << (result.problems.size() == 1 ? " problem" : " problems")
            << " found in " << the_listings(a) << ".\n";
  return 1;
}

int run_rebuild(const Args& a, storage::ListingBook& book) {
  storage::RebuildResult result;
  const int limit_ms = a.wait_seconds * 1000;
  storage::rebuild_listing_indexes(book, result,
                                   [limit_ms](int waited) { return waited < limit_ms; });
  if (on_book(a)) {
    // The server writes a book's indexes with its rows: nothing to make anew.
    if (!result.done) {
      for (const std::string& p : result.refusals) std::cerr << "keystead-files: " << p << "\n";
      return cli::kExitFailed;
    }
    std::cout << "The listing book's indexes are kept by its server with every change; nothing "
                 "was rebuilt ("
              << count(result.indexed, "listing") << ").\n";
    return 0;
  }
  say_stale_log(a, result.stale_log);
  if (result.replayed > 0)
    std::cerr << "keystead-files: the listing files in " << folder(a)
              << " were recovered after an interruption (" << count(result.replayed, "change")
              << " completed).\n";
  if (!result.done) {
    for (const std::string& p : result.refusals) std::cerr << shown(a, p) << "\n";
    return cli::kExitFailed;
  }
  std::cout << "REAL.IN1 and REAL.IN2 were rebuilt from REAL.DAT in " << folder(a) << ": "
            << count(result.indexed, "listing") << " indexed.\n";
  for (const std::string& k : result.kept)
    std::cout << "The former index is kept as " << shown(a, k) << ".\n";
  for (const std::string& p : result.left_out) std::cout << shown(a, p) << "\n";
  if (result.left_out.empty()) return 0;
  if (!result.left_out_file.empty())
    std::cout << "These listings were moved out of REAL.DAT into " << shown(a, result.left_out_file)
              << "; give them codes of their own and bring them back with keystead-files import.\n";
  else
    std::cout << "These listings stay in REAL.DAT without index entries: no file could be written "
                 "for them.\n";
  return 1;
}

int run_export(const Args& a, storage::ListingBook& book) {
  if (int st = hold_for_reading(a, book); st != 0) return st;
  std::vector<std::string> problems;
  storage::ExportOptions options;
  options.separator = a.delimiter != 0 ? a.delimiter : ',';
  options.bom = a.bom;
  int rows = storage::export_listings(book, std::cout, problems, options);
  book.close();
  std::cout.flush();
  for (const std::string& p : problems) std::cerr << shown(a, p) << "\n";
  if (rows < 0) {
    std::cerr << (on_book(a) ? "The listing book" : "REAL.DAT in " + folder(a))
              << " cannot be read.\n";
    return cli::kExitFailed;
  }
  return problems.empty() ? 0 : 1;
}

int run_import(const Args& a, storage::ListingBook& book) {
  // The file streams in: rows are checked and stored as they are read.
  cli::InputFile input;
  std::string why;
  if (!input.open(a.csv, why)) return cli::fail(kTool, "cannot read " + a.csv + ": " + why);
  storage::ImportOptions options;
  options.all_or_nothing = a.all_or_nothing;
  options.batch_rows = a.batch_rows;
  options.separator = a.delimiter;
  options.encoding = a.encoding;
  options.decimal_comma = a.decimal_comma;
  // Progress only for someone watching: one line, redrawn after each batch,
  // and wiped before anything else is said.
  std::size_t progress_width = 0;
  if (::isatty(STDERR_FILENO) == 1)
    options.progress = [&progress_width](int stored) {
      const std::string line = "Stored " + grouped(stored) + " listings";
      std::cerr << "\r" << line << std::flush;
      progress_width = line.size();
    };
  storage::ImportResult result;
  storage::import_listings(
      book, [&input](char* buf, std::size_t n) { return input.read(buf, n); }, options, result);
  if (progress_width > 0)
    std::cerr << "\r" << std::string(progress_width, ' ') << "\r" << std::flush;
  // A stopped import streams no further: what it says counts the rows read.
  auto stored_before = [&result] {
    return count(result.stored, "listing") + (result.stored == 1 ? " was" : " were") +
           " stored before it (" + count(result.rows, "row") +
           " read); the rest of the file was not.\n";
  };
  if (input.failed(why)) {
    std::cout << "The import stopped: " << a.csv << " could not be read further (" << why << "). "
              << stored_before();
    return cli::kExitFailed;
  }
  say_stale_log(a, result.stale_log);
  if (result.replayed > 0)
    std::cerr << "keystead-files: the listing files in " << folder(a)
              << " were recovered after an interruption (" << count(result.replayed, "change")
              << " completed).\n";
  for (const std::string& m : result.messages) std::cerr << a.csv << ": " << shown(a, m) << "\n";
  if (result.not_ut_f8_at > 0)
    std::cerr << a.csv << ": the file is not UTF-8 text (first on line " << result.not_ut_f8_at
              << "); a file saved in another character set imports with --encoding NAME (cp1252 "
                 "for a Windows spreadsheet's).\n";
  if (result.refused) {
    std::cout << "Nothing was imported.\n";
    return cli::kExitFailed;
  }
  if (result.unreachable) {
    std::cout << "The import stopped: the listing book's server cannot be reached";
    if (result.unknown > 0)
      std::cout << "; " << count(result.unknown, "more listing")
                << (result.unknown == 1 ? " was" : " were") << " sent, and may or may not have"
                << " been stored";
    std::cout << ". " << stored_before();
    return cli::kExitFailed;
  }
  if (result.cut_short) {
    std::cout << "The import stopped where the file breaks off. " << stored_before();
    return cli::kExitFailed;
  }
  // Stopped: what was stored is kept for certain (the next opener writes it
  // in from the change log), nothing more was changed.
  if (result.stopped) std::cout << storage::kStoppedMessage << ".\n";
  if (result.fault != files::Fault::kNone && (!result.stopped || !result.read_whole)) {
    std::string why = result.fault == files::Fault::kDiskFull   ? "the disk is full"
                      : result.fault == files::Fault::kTooLarge ? "a file reached the size limit"
                      : result.fault == files::Fault::kInUse
                          ? "the listing files were in use at another desk for more than " +
                                std::to_string(a.wait_seconds) + " s"
                      : result.fault == files::Fault::kReadOnly ? "the listing files are read-only"
                                                                : "the listing files could not be "
                                                                  "written";
    std::cout << "The import stopped: " << why << ". " << stored_before();
    return cli::kExitFailed;
  }
  if (result.created_set)
    std::cout << (on_book(a) ? "The listing book's tables were made.\n"
                             : "New listing files REAL.DAT, REAL.IN1 and REAL.IN2 were made.\n");
  if (result.full_at > 0) {
    std::cout << "The import stopped at line " << result.full_at << ": REAL.DAT is full (it holds "
              << grouped(book.most_listings()) << " listings, the most its format allows). "
              << stored_before();
    return cli::kExitProblems;
  }
  std::cout << result.stored << " of " << count(result.rows, "listing")
            << (result.stored == 1 ? " was" : " were") << " stored";
  if (result.bad > 0)
    std::cout << "; " << result.bad << (result.bad == 1 ? " row was" : " rows were") << " refused"
              << (a.all_or_nothing ? ", so none was stored" : "");
  std::cout << ".\n";
  if (result.stopped) return cli::kExitFailed;
  return result.bad > 0 ? 1 : 0;
}

// init: the book's schema made or upgraded; the mask (--mask, or the one
// the program would use here) becomes its form when it has none.
int run_init(const Args& a) {
  std::string mask;
  if (!a.mask.empty()) {
    std::string why;
    if (!cli::read_file(a.mask, mask, why))
      return cli::fail(kTool, "cannot read the mask " + a.mask + ": " + why);
  } else {
    mask = storage::desk_mask();
  }
  int from = 0, to = 0;
  std::string error;
  if (!storage::upgrade_book_schema(a.book, mask, from, to, error)) {
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    std::cerr << "keystead-files: the book's tables could not be made: " << error << "\n";
    return cli::kExitFailed;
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

// ------------------------------------------------------------------ copy

// One side of a copy: a folder (its path, mapped to a drive letter of its
// own) or a book (its connection).
struct CopySide {
  std::string name;  // as the user wrote it
  bool book = false;
  std::string where;  // the folder's drive prefix, or the book's connection
  std::unique_ptr<storage::ListingBook> listings;
};

// The form's field lengths as installed now: two places lay out the values
// alike when these are the same.
std::vector<int> form_layout() {
  std::vector<int> layout;
  for (int k = 1; k <= base::MASK_FIELD_COUNT; ++k) layout.push_back(base::MASK_FIELDS[k].LEN);
  return layout;
}

// Opens a side of the copy (a missing target is made, a book's with form as
// its form); "" when open, else why not.
std::string open_side(CopySide& side, bool target, const std::string& form) {
  storage::OpenReport opened;
  const storage::BookPresence presence = side.listings->presence();
  if (presence == storage::BookPresence::kNone) {
    if (!target) return side.book ? "the book has no listing tables" : "there are no listing files";
    if (side.book) {
      int from = 0, to = 0;
      std::string error;
      if (!storage::upgrade_book_schema(side.where, form, from, to, error))
        return "its tables could not be made: " + error;
    } else {
      storage::CreateReport made;
      side.listings->make(side.where, false, made);
      if (made.outcome == storage::CreateOutcome::kCreated) return "";
      side.listings->close();
      return "the listing files could not be made";
    }
  }
  if (presence == storage::BookPresence::kPart)
    return "only some of REAL.DAT, REAL.IN1 and REAL.IN2 exist; run \"keystead-files rebuild\" "
           "first";
  side.listings->open(side.where, opened);
  switch (opened.outcome) {
    case storage::OpenOutcome::kOpened:
      return "";
    case storage::OpenOutcome::kReadOnly:
      if (!target) return "";
      side.listings->close();
      return "the listing files are read-only";
    case storage::OpenOutcome::kUnreachable:
      return storage::unreachable_message();
    case storage::OpenOutcome::kGaveUp:
      return "the listing files are in use at another desk";
    case storage::OpenOutcome::kMissing:
      return side.book ? "the book has no listing tables" : "one of the listing files is missing";
    default:
      side.listings->close();
      return side.book ? "the book's tables are not this program's (\"keystead-files init --book\" "
                         "upgrades them)"
                       : "the listing files cannot be opened";
  }
}

// copy: every listing with its market data from SOURCE into TARGET, in
// handle order, BATCH listings to a transaction (the book's batch), so that
// a failure keeps the batches before it. The two lay out the values by one
// form: a book made by the copy takes the source's; otherwise the target's
// form must be the source's.
int run_copy(const Args& a) {
  CopySide sides[2];
  for (int i = 0; i < 2; ++i) {
    CopySide& side = sides[i];
    side.name = i == 0 ? a.source : a.target;
    side.book = is_book_name(a, side.name);
    if (side.book) {
      side.where = book_conninfo(a, side.name);
    } else {
      std::string why;
      if (!cli::is_folder(side.name, why))
        return cli::fail(kTool, "cannot use the folder " + side.name + ": " + why);
      const char drive = static_cast<char>(kSetDrive + i);
      drives::map_drive(drive, side.name);
      side.where = std::string(1, drive) + ":";
    }
    side.listings = storage::make_listing_book(
        {side.book ? storage::BookEngine::kDatabase : storage::BookEngine::kFolder, side.where});
    if (!side.listings) return cli::fail(kTool, "this program was built without the book's engine");
    const int limit_ms = a.wait_seconds * 1000;
    side.listings->set_waiter([limit_ms](int waited) { return waited < limit_ms; });
  }
  CopySide& source = sides[0];
  CopySide& target = sides[1];
  if (!source.book && !target.book)
    return cli::fail(kTool, "copy goes between a folder and a book, or two books");

  // The source's form: a book the copy makes takes it, and a folder
  // without a mask of its own is given it as RCUSTOM.MSK.
  std::string used, form;
  if (!source.listings->install_form(used) || !source.listings->read_form(form))
    return cli::fail(kTool, source.name + " has no form (RCUSTOM.MSK or REAL.MSK)");
  auto closed = [&](int status) {
    for (CopySide& side : sides) side.listings->close();
    return status;
  };
  if (std::string why = open_side(source, false, form); !why.empty()) {
    std::cerr << "keystead-files: cannot copy from " << source.name << ": " << why << ".\n";
    return closed(cli::kExitFailed);
  }
  if (source.listings->hold() != storage::ACCESS::kHeld) {
    std::cerr << "keystead-files: cannot copy from " << source.name
              << ": it is in use at another desk or out of reach.\n";
    return closed(cli::kExitFailed);
  }
  const std::vector<int> source_layout = form_layout();
  if (std::string why = open_side(target, true, form); !why.empty()) {
    std::cerr << "keystead-files: cannot copy to " << target.name << ": " << why << ".\n";
    return closed(cli::kExitFailed);
  }
  std::string target_used;
  if (!target.book && !files::exists(target.where + "RCUSTOM.MSK") &&
      !files::exists(target.where + "REAL.MSK")) {
    if (files::write_whole(target.where + "RCUSTOM.MSK", form.data(), form.size(), true) != 0) {
      std::cerr << "keystead-files: cannot copy to " << target.name
                << ": the form could not be written there as RCUSTOM.MSK.\n";
      return closed(cli::kExitFailed);
    }
    std::cout << "The form of " << source.name << " was written to " << target.name
              << " as RCUSTOM.MSK.\n";
  }
  if (target.listings->install_form(target_used) && form_layout() != source_layout) {
    std::cerr << "keystead-files: cannot copy to " << target.name
              << ": its form lays out the listings otherwise than the form of " << source.name
              << ".\n";
    return closed(cli::kExitFailed);
  }
  source.listings->install_form(used);
  int held = 0;
  try {
    held = target.listings->count();
  } catch (const storage::SetUnavailable&) {
    std::cerr << "keystead-files: cannot copy to " << target.name << ": "
              << storage::unreachable_message() << ".\n";
    return closed(cli::kExitFailed);
  }
  if (held > 0 && !a.append) {
    std::cerr << "keystead-files: " << target.name << " holds " << count(held, "listing")
              << " already; copy adds to listings only with --append.\n";
    return closed(cli::kExitFailed);
  }

  constexpr int kBatch = 1000;
  storage::ListingBook& into = *target.listings;
  int copied = 0, pending = 0, skipped = 0, unreadable = 0;
  std::vector<std::string> batch_codes;  // the codes of the open batch's stores, by place
  bool in_batch = false;
  std::string stopped;  // why the copy stopped; "" while it goes on
  auto code_of = [](const storage::FIELD_VALUES& values) {
    std::string code = values[1];
    while (!code.empty() && code.back() == ' ') code.pop_back();
    return code;
  };
  auto lost = [&] {
    return into.lost_server() ? storage::unreachable_message()
                              : "the listings could not be written to " + target.name;
  };
  auto commit = [&] {
    if (!in_batch) return;
    in_batch = false;
    std::vector<int> refused;
    if (into.send_batch(refused) != files::Fault::kNone) {
      stopped = lost();
      into.cancel_batch();
      return;
    }
    for (int place : refused) {
      std::cerr << "keystead-files: the listing code \""
                << batch_codes.at(static_cast<std::size_t>(place)) << "\" is on file in "
                << target.name << " already; that listing was not copied.\n";
      --pending;
      ++skipped;
    }
    if (into.commit_batch() != files::Fault::kNone) {
      stopped = into.stopped() ? std::string(storage::kStoppedMessage) : lost();
      if (into.commit_unknown())
        stopped = "the listing book's server cannot be reached; " + count(pending, "more listing") +
                  (pending == 1 ? " was" : " were") + " sent, and may or may not have been copied";
      return;
    }
    copied += pending;
    pending = 0;
  };
  std::vector<std::string> problems;
  const bool walked = source.listings->walk_stored(
      [&](const storage::StoredListing& l) {
        if (!stopped.empty()) return;
        if (!l.readable) {
          std::cerr << "keystead-files: " << shown(a, l.problem) << " It was not copied.\n";
          ++unreadable;
          return;
        }
        if (!in_batch) {
          files::Fault why = files::Fault::kNone;
          const storage::ACCESS begun = into.begin_batch(why);
          if (begun != storage::ACCESS::kHeld) {
            stopped = begun == storage::ACCESS::kGaveUp
                          ? target.name + " was in use at another desk for more than " +
                                std::to_string(a.wait_seconds) + " s"
                          : lost();
            return;
          }
          in_batch = true;
          batch_codes.clear();
        }
        storage::INPUT_REC rec = l.rec;
        storage::ListingId id = 0;
        switch (into.store(l.values, rec, id)) {
          case storage::ListingOutcome::kDone:
            ++pending;
            batch_codes.push_back(cp437::to_utf8(code_of(l.values)));
            break;
          case storage::ListingOutcome::kCodeOnFile:
            std::cerr << "keystead-files: the listing code \"" << cp437::to_utf8(code_of(l.values))
                      << "\" is on file in " << target.name
                      << " already; that listing was not copied.\n";
            ++skipped;
            break;
          case storage::ListingOutcome::kFileFull:
            stopped = "REAL.DAT in " + target.name + " is full (it holds " +
                      grouped(into.most_listings()) + " listings, the most its format allows)";
            break;
          case storage::ListingOutcome::kUnreachable:
            stopped = storage::unreachable_message();
            break;
          default:
            stopped = "the listings could not be written to " + target.name;
            break;
        }
        if (!stopped.empty()) {
          // The open batch is not kept: what was committed before it is.
          into.cancel_batch();
          in_batch = false;
          pending = 0;
          return;
        }
        if (pending >= kBatch) commit();
      },
      problems);
  if (walked && stopped.empty()) commit();
  if (in_batch) into.cancel_batch();
  for (const std::string& p : problems) std::cerr << "keystead-files: " << p << "\n";
  closed(0);
  const std::string done = count(copied, "listing") + (copied == 1 ? " was" : " were") +
                           " copied from " + source.name + " to " + target.name;
  if (!walked || !stopped.empty()) {
    std::cout << "The copy stopped: "
              << (stopped.empty() ? source.name + " could not be read" : stopped) << ". " << done
              << " before it; the rest were not.\n";
    return cli::kExitFailed;
  }
  std::cout << done;
  if (skipped + unreadable > 0)
    std::cout << "; " << skipped + unreadable << (skipped + unreadable == 1 ? " was" : " were")
              << " not (said above)";
  std::cout << ".\n";
  return skipped + unreadable > 0 ? cli::kExitProblems : 0;
}

int run(int argc, char** argv) {
  Args a;
  int status = 0;
  if (!parse_args(argc, argv, a, status)) return status;
  if (a.command == "init") return run_init(a);
  // The folder commands work on the folder they name: KEYSTEAD_BOOK, which
  // moves the program onto a shared book, does not move them (a book is
  // named by --book).
  if (a.command == "copy") return run_copy(a);
  platform::set_book_setting("");
  if (!a.dir.empty()) {
    std::string why;
    if (!cli::is_folder(a.dir, why))
      return cli::fail(kTool, "cannot use the folder " + a.dir + ": " + why);
    drives::map_drive(kSetDrive, a.dir);
  }
  const std::unique_ptr<storage::ListingBook> book =
      on_book(a) ? storage::make_listing_book({storage::BookEngine::kDatabase, a.book})
                 : storage::make_listing_book({storage::BookEngine::kFolder, prefix_of(a)});
  if (!book) return cli::fail(kTool, "this program was built without the book's engine");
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
    return cli::kExitFailed;
  } catch (const platform::ProgramEnd&) {
    std::cout.flush();
    std::cerr << "keystead-files: the listing files in " << folder(a)
              << " cannot be read or written.\n";
    return cli::kExitFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  return cli::run_with_checked_output(kTool, [&] { return run(argc, argv); });
}
