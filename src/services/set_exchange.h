// The exchange format of the listing data tools: every listing of a book out
// as comma-separated values, and listings in from such values with the checks
// of the add form, through the listing book's interface (listing_book.h)
// alone, whatever engine keeps the book.
//
// The columns: mask fields 1 to MASK_FIELD_COUNT by their labels
// (mask_label), then the 18 market data fields by their window labels (market_column). The
// text is UTF-8; values hold the PC character set.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/csv.h"
#include "book/listing_book.h"
#include "book/listing_record.h"
#include "book/market_fields.h"
#include "platform/files.h"

namespace storage {

// The label of mask field k: the text of its line between the end of the
// field before it on that line (or the line's start) and its marker, with
// blanks and frame characters trimmed, as UTF-8.
std::string mask_label(int k);

// The column names. An empty mask label becomes "Field k"; a mask label that
// another column also carries (ignoring case) gets " (field k)" behind it, so
// every name is unique.
std::vector<std::string> column_names();

// A listing as a row: the mask values with their padding blanks trimmed, then
// the market data.
std::vector<std::string> exchange_row(const FIELD_VALUES& values, const INPUT_REC& rec);
// The same into row, whose strings are reused.
void exchange_row(const FIELD_VALUES& values, const INPUT_REC& rec, std::vector<std::string>& row);

struct ExportOptions {
  char separator = ',';  // between the values of a row
  bool bom = false;      // a byte-order mark first, for spreadsheets that want one
};
// Writes the header row and one row per listing stored, in handle order (the
// folder's record order), to out, walking the book (walk_stored), which is
// only read. Listings that cannot be unpacked are left out and named in
// problems. Returns the rows written, or -1 (with a problem) when the book
// cannot be read; nothing is written then.
int export_listings(ListingBook& book, std::ostream& out, std::vector<std::string>& problems,
                    const ExportOptions& options = {});

struct ImportOptions {
  bool all_or_nothing = false;  // store nothing when any row is bad
  // Called after each batch is committed, with the listings stored so far.
  std::function<void(int stored)> progress;
  int batch_rows = 1000;          // rows stored by one transaction
  char separator = csv::kDetect;  // between the values of a row; DETECT: from the header
  bool decimal_comma = false;     // amounts written 125.000,00: a comma marks the decimals
  std::string encoding;           // the file's character set (iconv's name); empty: UTF-8
};
struct ImportResult {
  bool refused = false;               // the whole file or the set was refused
  bool created_set = false;           // no file of the set existed; all three were made
  std::vector<std::string> messages;  // refusals and bad rows, "line N: reason"
  int rows = 0;                       // data rows read
  int stored = 0;
  int bad = 0;
  int replayed = 0;       // changes a recovery completed on opening
  std::string stale_log;  // a change log of other files set aside on opening (OpenReport)
  bool busy = false;      // another desk held the files too long
  files::Fault fault = files::Fault::kNone;  // why storing stopped (STORED: rows stored before)
  bool cut_short = false;  // the file broke off after batches were stored (STORED of them)
  int full_at = 0;         // the line of the first row the book had no room for; 0: none
  int not_ut_f8_at = 0;    // the first line whose text is not UTF-8; 0: none
  // The book stopped (ListingBook::stopped): its files could not be
  // written to the disk. STORED counts what is kept for certain (the next
  // opener writes it in from the log); FAULT says what failed.
  bool stopped = false;
  bool read_whole = false;  // every row of the file was read and taken
  // The book's server could not be reached (ListingBook::lost_server):
  // nothing of the batch under way was kept; STORED counts the batches
  // committed before.
  bool unreachable = false;
  // With UNREACHABLE: the listings of the batch whose commit was sent before
  // the server was lost and could not be asked since (kept or not: they
  // are not in STORED, which counts what was stored for certain).
  int unknown = 0;
};
// Adds the listings of a comma-separated text in the exchange format. Each
// row is checked as the add form checks a listing: the listing code with its
// blanks removed, not empty, and its code key new to the set and to the rows
// before it; the price and the market amounts amounts, the market dates
// dates; every value within its field's length or capacity and of the
// characters the form takes; the market numbers normalised. Good rows are
// stored through the data file set's own addition, bad ones reported by their
// line, naming the value and, for a character the form cannot take, that
// character. A row of empty values only is skipped. With all_or_nothing,
// nothing is stored when a row is bad. A book that is not sound is refused
// (check it first); a place with none of the book gets an empty one (made
// when the first good row comes, removed again when nothing was stored).
//
// Amounts are read more strictly than the form reads them, as a spreadsheet
// may have written them in a European locale: a comma separates thousands
// only before exactly three digits and before the decimal point, and one
// point at most marks the decimals; anything else refuses the value rather
// than read "3,5" as 35. With decimal_comma the roles of point and comma are
// swapped ("125.000,00", "3,5"). Dates are mm/dd/yy as the form takes them,
// or written with four-digit years (6/1/1986) or as ISO dates (1986-06-01),
// stored as mm/dd/yy when their year is one a listing's date can mean.
//
// When the book can take no more listings (the folder's REAL.DAT: its
// most_listings()), the import stops at the first row that does not fit
// (full_at): the batches before it are kept, without all_or_nothing also the
// rows of its own batch.
//
// The rows stream in from `source` (csv.h): each is checked as it comes and
// the good ones stored batch_rows to a transaction (the book's batch), so a
// failure keeps the batches committed before it. A book that defers a
// batch's stores (a database, which sends them by COPY) names the rows whose
// code was on file when the batch is sent; they are reported as the folder
// reports them, by line; with all_or_nothing the
// whole file is one transaction. A file that breaks off (an unclosed quote) ends the import
// there, as a failed write would.
void import_listings(ListingBook& book, const csv::Reader::Source& source,
                     const ImportOptions& options, ImportResult& out);
// The same over a whole text.
void import_listings(ListingBook& book, std::string_view csv_text, const ImportOptions& options,
                     ImportResult& out);

}  // namespace storage
