// keystead-files: the listing data tools, for the closed files REAL.DAT,
// REAL.IN1 and REAL.IN2 of an office folder.
//
//   keystead-files check   [DIR] [--mask FILE]   report every broken rule; never writes
//   keystead-files rebuild [DIR] [--mask FILE]   both indexes anew from REAL.DAT
//   keystead-files export  [DIR] [--mask FILE]   every listing as CSV on standard output
//   keystead-files import  [DIR] FILE.csv [--mask FILE] [--all-or-nothing]
//
// DIR is the folder of the files (the current folder when it is left out).
// The mask is found as the program finds it, RCUSTOM.MSK before REAL.MSK, in
// DIR and then in the current folder, unless --mask names one.
//
// Exit status: 0 when all went well; 1 when the files are not sound (check),
// listings were left out (rebuild, export) or rows were bad (import); 2 when
// the files or the mask cannot be read, or the work was refused.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "base/screen_mask.h"
#include "platform/backend.h"
#include "platform/drives.h"
#include "platform/screen.h"
#include "storage/set_check.h"
#include "storage/set_exchange.h"
#include "storage/set_mask.h"
#include "storage/set_rebuild.h"

namespace {

// "1 listing", "2 listings".
std::string count(long n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The drive letter the tools map to DIR, so that the storage layer forms its
// names (drive prefix and bare file name) as it does in the program.
constexpr char SET_DRIVE = 'K';

struct Args {
  std::string command;
  std::string dir;  // empty: the current folder
  std::string csv;  // import
  std::string mask;
  bool all_or_nothing = false;
};

int usage() {
  std::cerr << "usage: keystead-files check   [DIR] [--mask FILE]\n"
               "       keystead-files rebuild [DIR] [--mask FILE]\n"
               "       keystead-files export  [DIR] [--mask FILE]\n"
               "       keystead-files import  [DIR] FILE.csv [--mask FILE] [--all-or-nothing]\n";
  return 2;
}

bool parse_args(int argc, char** argv, Args& a) {
  if (argc < 2) return false;
  a.command = argv[1];
  std::vector<std::string> plain;
  for (int i = 2; i < argc; ++i) {
    std::string s = argv[i];
    if (s == "--mask" && i + 1 < argc)
      a.mask = argv[++i];
    else if (s == "--all-or-nothing" && a.command == "import")
      a.all_or_nothing = true;
    else if (s.starts_with("--"))
      return false;
    else
      plain.push_back(s);
  }
  if (a.command == "import") {
    if (plain.empty() || plain.size() > 2) return false;
    a.csv = plain.back();
    if (plain.size() == 2) a.dir = plain.front();
    return true;
  }
  if (a.command != "check" && a.command != "rebuild" && a.command != "export") return false;
  if (plain.size() > 1) return false;
  if (plain.size() == 1) a.dir = plain.front();
  return true;
}

bool slurp(const std::string& path, std::string& out) {
  if (path == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Messages name the files as the storage layer opened them ("K:REAL.DAT");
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

// The mask, as the program would load it, or --mask. Required for everything
// but check.
int load_mask(const Args& a, bool& have) {
  have = false;
  if (!a.mask.empty()) {
    std::string bytes;
    if (!slurp(a.mask, bytes) ||
        !base::install_mask(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) {
      std::cerr << "keystead-files: the mask " << a.mask << " cannot be read or is empty.\n";
      return 2;
    }
    have = true;
    return 0;
  }
  std::string used;
  have = storage::install_set_mask(prefix_of(a), used);
  if (!have && a.command != "check") {
    std::cerr
        << "keystead-files: there is no mask (RCUSTOM.MSK or REAL.MSK) in " << folder(a)
        << (a.dir.empty() ? "" : " or the current folder")
        << "; the values are padded to the mask's field lengths, so name one with --mask FILE.\n";
    return 2;
  }
  return 0;
}

int run_check(const Args& a, bool have_mask) {
  storage::SET_CHECK result;
  storage::check_listing_set(prefix_of(a), have_mask, result);
  if (!result.READABLE) {
    for (const std::string& p : result.PROBLEMS) std::cerr << shown(a, p) << "\n";
    std::cerr << "The listing files in " << folder(a) << " cannot be read.\n";
    return 2;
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

int run_rebuild(const Args& a) {
  storage::REBUILD_RESULT result;
  storage::rebuild_listing_indexes(prefix_of(a), result);
  if (!result.DONE) {
    for (const std::string& p : result.REFUSALS) std::cerr << shown(a, p) << "\n";
    return 2;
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

int run_export(const Args& a) {
  std::vector<std::string> problems;
  int rows = storage::export_listings(prefix_of(a), std::cout, problems);
  std::cout.flush();
  for (const std::string& p : problems) std::cerr << shown(a, p) << "\n";
  if (rows < 0) {
    std::cerr << "REAL.DAT in " << folder(a) << " cannot be read.\n";
    return 2;
  }
  return problems.empty() ? 0 : 1;
}

int run_import(const Args& a) {
  std::string text;
  if (!slurp(a.csv, text)) {
    std::cerr << "keystead-files: " << a.csv << " cannot be read.\n";
    return 2;
  }
  storage::IMPORT_OPTIONS options;
  options.ALL_OR_NOTHING = a.all_or_nothing;
  options.PROGRESS = &std::cerr;
  storage::IMPORT_RESULT result;
  storage::import_listings(prefix_of(a), text, options, result);
  for (const std::string& m : result.MESSAGES) std::cout << a.csv << ": " << shown(a, m) << "\n";
  if (result.REFUSED) {
    std::cout << "Nothing was imported.\n";
    return 2;
  }
  if (result.CREATED_SET)
    std::cout << "New listing files REAL.DAT, REAL.IN1 and REAL.IN2 were made.\n";
  std::cout << result.STORED << " of " << count(result.ROWS, "listing")
            << (result.STORED == 1 ? " was" : " were") << " stored";
  if (result.BAD > 0)
    std::cout << "; " << result.BAD << (result.BAD == 1 ? " row was" : " rows were") << " refused"
              << (a.all_or_nothing ? ", so none was stored" : "");
  std::cout << ".\n";
  return result.BAD > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!parse_args(argc, argv, a)) return usage();
  if (!a.dir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(a.dir, ec)) {
      std::cerr << "keystead-files: " << a.dir << " is not a folder.\n";
      return 2;
    }
    drives::map_drive(SET_DRIVE, a.dir);
  }
  try {
    bool have_mask = false;
    if (int st = load_mask(a, have_mask); st != 0) return st;
    if (a.command == "check") return run_check(a, have_mask);
    if (a.command == "rebuild") return run_rebuild(a);
    if (a.command == "export") return run_export(a);
    return run_import(a);
  } catch (const platform::ProgramEnd&) {
    // The storage layer ended the work with its abort report (an I/O error,
    // a damaged page) or the fatal error screen: both are on the screen model.
    std::cout.flush();
    for (int y = 1; y <= screen::ROWS; ++y) {
      std::string row = screen::row_text(y);
      row.erase(row.find_last_not_of(' ') + 1);
      if (!row.empty()) std::cerr << shown(a, row.substr(row.find_first_not_of(' '))) << "\n";
    }
    std::cerr << "keystead-files: the listing files in " << folder(a)
              << " cannot be read or written.\n";
    return 2;
  }
}
