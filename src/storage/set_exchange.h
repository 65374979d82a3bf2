// The exchange format of the listing data tools: every listing of a set out
// as comma-separated values, and listings in from such values with the checks
// of the add form, on the closed set outside the program (the set and its
// keys: set_scan.h).
//
// The columns: mask fields 1 to MASK_FIELD_COUNT by their labels
// (mask_label), then the 18 market data fields by their window labels (market_column). The
// text is UTF-8; values hold the PC character set.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "storage/listing_record.h"
#include "storage/market_fields.h"

namespace storage {

// The column names. An empty mask label becomes "Field k"; a mask label that
// another column also carries (ignoring case) gets " (field k)" behind it, so
// every name is unique.
std::vector<std::string> column_names();

// A listing as a row: the mask values with their padding blanks trimmed, then
// the market data.
std::vector<std::string> exchange_row(const FIELD_VALUES& values, const INPUT_REC& rec);

// Writes the header row and one row per record of REAL.DAT in use, in record
// order, to out. REAL.DAT is only read. Records that cannot be unpacked are
// left out and named in problems. Returns the rows written, or -1 (with a
// problem) when REAL.DAT cannot be opened or read.
int export_listings(const std::string& prefix, std::ostream& out,
                    std::vector<std::string>& problems);

struct IMPORT_OPTIONS {
  bool ALL_OR_NOTHING = false;       // store nothing when any row is bad
  std::ostream* PROGRESS = nullptr;  // progress lines go here
  int PROGRESS_EVERY = 1000;         // rows between progress lines
  int BATCH_ROWS = 100;              // rows stored by one transaction
};
struct IMPORT_RESULT {
  bool REFUSED = false;               // the whole file or the set was refused
  bool CREATED_SET = false;           // no file of the set existed; all three were made
  std::vector<std::string> MESSAGES;  // refusals and bad rows, "line N: reason"
  int ROWS = 0;                       // data rows read
  int STORED = 0;
  int BAD = 0;
  int REPLAYED = 0;                         // changes a recovery completed on opening
  bool BUSY = false;                        // another desk held the files too long
  files::Fault FAULT = files::Fault::NONE;  // why storing stopped (STORED: rows stored before)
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
