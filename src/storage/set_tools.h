// The listing data tools, run on a closed data file set outside the program:
// a read-only check of REAL.DAT, REAL.IN1 and REAL.IN2 and of the three
// consistency rules between them; a rebuild of both indexes from REAL.DAT;
// every listing out as comma-separated values; listings in from such values
// with the checks of the add form. They work through the storage layer's own
// operations (keyed files, index trees, listing record, data file set), so no
// file format is written twice.
//
// A set is named by the drive prefix of its file names, as the program forms
// them (base::DATA_DRIVE + "REAL.DAT"): "" for the current folder, or a drive
// letter that the caller has mapped to the set's folder. The tools that open
// the set for writing (rebuild, import) set base::DATA_DRIVE to it.
//
// Keys are formed as the listing screens form them: values 1 and 2 padded to
// their mask lengths (PAD_FIELDS), upper-cased, cut to 10 and 15 characters.
// The mask is the caller's to install first (install_mask).
//
// Errors of the keyed-file layer end a tool as they end the program: through
// platform::ProgramEnd, with the abort report on the screen model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "storage/listing_record.h"

namespace storage {

// The market data fields in the order of the market data screen, with their
// screen labels (trailing dashes dropped) and the checks the screen makes.
enum class MARKET_CHECK { NONE, AMOUNT, DATE };
struct MARKET_COLUMN {
  const char* LABEL;
  std::string INPUT_REC::*FIELD;
  int CAPACITY;
  MARKET_CHECK CHECK;
};
constexpr int MARKET_COLUMN_COUNT = 18;
extern const MARKET_COLUMN MARKET_COLUMNS[MARKET_COLUMN_COUNT];

// Installs the mask tables from the bytes of a mask file, as LOAD_MASK loads
// them. False, with nothing changed, for an empty file.
bool install_mask(const std::uint8_t* data, std::size_t size);

// Finds the mask as the program does, custom first: RCUSTOM.MSK, then
// REAL.MSK, in the set's folder (prefix) and then in the current folder, then
// the REAL.MSK installed with the program; installs the first that opens and
// holds bytes. `used` receives its name (INSTALLED_MASK for the last). False
// when there is none.
bool install_set_mask(const std::string& prefix, std::string& used);
inline constexpr const char* INSTALLED_MASK = "the installed REAL.MSK";

// The label of mask field k: the text of its line between the end of the
// field before it on that line (or the line's start) and its marker, with
// blanks and frame characters trimmed, as UTF-8.
std::string mask_label(int k);

// The columns of the exchange format: mask fields 1 to MASK_FIELD_COUNT by
// their labels, then the 18 market data fields by their screen labels. An
// empty label becomes "Field k"; a mask label that another column also
// carries (ignoring case) gets " (field k)" behind it, so every name is unique.
std::vector<std::string> column_names();

// --- check ---

struct SET_CHECK {
  bool READABLE = true;               // false: a file is missing or cannot be opened
  std::vector<std::string> PROBLEMS;  // sentences; empty when the set is sound
  int LISTINGS = 0;                   // records of REAL.DAT in use
};
// Reads the three files without writing them and reports every broken rule:
// each file's own layout (file_check.h), records whose packed values cannot
// be unpacked, and the consistency rules (every listing exactly once in each
// index under its keys, no two listings with one code key, index entries only
// for records in use). With keys_from_mask false the stored values give the
// keys as they stand (no mask at hand); they are padded already when the mask
// has not changed since they were stored.
void check_listing_set(const std::string& prefix, bool keys_from_mask, SET_CHECK& out);

// --- rebuild ---

struct REBUILD_RESULT {
  bool DONE = false;
  std::vector<std::string> REFUSALS;  // why nothing was done
  int INDEXED = 0;
  std::vector<std::string> KEPT;      // the former indexes now kept as NAME.old
  std::vector<std::string> LEFT_OUT;  // listings whose code an earlier one holds
  std::string LEFT_OUT_FILE;          // where they went; empty: they stay in REAL.DAT unindexed
};
// Rebuilds REAL.IN1 and REAL.IN2 from the records of REAL.DAT in use, in
// record order. The old index files are kept beside the new ones as
// REAL.IN1.old and REAL.IN2.old (replacing older copies). A listing whose
// code key an earlier record already holds cannot be indexed: it is written,
// in the exchange format of export, to LEFTOUT.CSV in the set's folder
// (LEFTOUT-2.CSV and on when that exists) and then deleted from REAL.DAT, so
// the set keeps its rules and the listing can be imported again under a code
// of its own. Should that file not be writable, the listing stays in REAL.DAT
// unindexed. Refuses, changing nothing, when REAL.DAT is missing, breaks its
// own layout, or holds a record that cannot be unpacked.
void rebuild_listing_indexes(const std::string& prefix, REBUILD_RESULT& out);

// --- export ---

// Writes the header row and one row per record of REAL.DAT in use, in record
// order, to out: the mask values with their padding blanks trimmed, then the
// market data. REAL.DAT is only read. Records that cannot be unpacked are
// left out and named in problems. Returns the rows written, or -1 (with a
// problem) when REAL.DAT cannot be opened or read.
int export_listings(const std::string& prefix, std::ostream& out,
                    std::vector<std::string>& problems);

// --- import ---

struct IMPORT_OPTIONS {
  bool ALL_OR_NOTHING = false;       // store nothing when any row is bad
  std::ostream* PROGRESS = nullptr;  // progress lines go here
  int PROGRESS_EVERY = 1000;         // rows between progress lines
};
struct IMPORT_RESULT {
  bool REFUSED = false;               // the whole file or the set was refused
  bool CREATED_SET = false;           // no file of the set existed; all three were made
  std::vector<std::string> MESSAGES;  // refusals and bad rows, "line N: reason"
  int ROWS = 0;                       // data rows read
  int STORED = 0;
  int BAD = 0;
};
// Adds the listings of a comma-separated text in the exchange format. Each
// row is checked as the add form checks a listing: the listing code with its
// blanks removed, not empty, and its code key new to the set and to the rows
// before it; the price and the market amounts amounts, the market dates
// dates; every value within its field's length or capacity and of printable
// ASCII characters (what the form takes); the market numbers normalised. Good
// rows are stored through the data file set's own addition, bad ones reported
// by their line. With ALL_OR_NOTHING, nothing is stored when a row is bad. A
// set that is not sound is refused (check it first); a folder with none of
// the three files gets an empty set.
void import_listings(const std::string& prefix, std::string_view csv_text,
                     const IMPORT_OPTIONS& options, IMPORT_RESULT& out);

}  // namespace storage
