// The listing book: the one interface through which the listing screens and
// the tools keep the office's listings, whatever engine holds them. Today's
// engines are the office folder (data_file_set.h: REAL.DAT with its two
// indexes, the change log and the lock file) and a brokerage's book in a
// PostgreSQL database (postgres_book.h), chosen once (listing_book()).
//
// What every engine promises:
//   - A listing's handle (ListingId) is the engine's own: a record number
//     in the folder, a row id in a database. Above the engine it is only
//     kept and handed back, never assumed to be small or 16 bits wide; 0 is
//     no listing.
//   - Listing codes are unique after folding: key 1 is value 1 upper-cased
//     and cut to kCodeKeyLength characters (make_listing_keys), and no two
//     listings share it. Key 2 (value 2 folded the same way, cut to
//     kSecondKeyLength) may repeat.
//   - Every store, replace and remove is one transaction: it is kept whole
//     or not at all, also when the program or the machine stops midway.
//   - A replace or remove names the listing as it was read (as_read). When
//     another desk has changed or removed it since, nothing is written and
//     the outcome is kChangedElsewhere.
//   - The walk by the second field goes in key order and, within a key, in
//     handle order, and finds its place again from (key, handle) at every
//     step, so changes made at other desks between two steps neither skip
//     nor repeat a listing.
//   - A lookup by code, a recall by handle (read, read_if_filed) and a step
//     of the walk by the second field show the listing as stored now, or as
//     this desk last learned of it: never older than this desk's own last
//     change, nor than another desk's change of which the book had told this
//     desk by the time the clock last moved a millisecond. Reads in one
//     burst, faster than the clock moves, may come from one copy. The folder
//     learns of every change at every read, from the lock file's change
//     counter. A book on a server keeps the rows this desk has read and is
//     told of changes by the server's notices, which it takes in once the
//     clock has moved since it last did (on one machine they come within a
//     fraction of a millisecond of the change's commit; across a network,
//     after its latency). So after a key press, on either engine, nothing is
//     older than the last change of any desk. An edit or delete is always
//     checked against the listing as stored (as_read, below), never against
//     what a desk keeps.
//   - The scan hands out, in handle order, the listings that may pass a
//     search test (search_match.h, search_may_match), each as it is stored
//     now: never one older than this desk's own last change, nor than any
//     change made before the clock last moved a millisecond (so after a key
//     press, nothing older than the last change of any desk); matches taken
//     in one burst may be one consistent copy of the book as it stood just
//     before. The caller tests each again in full before showing it.
//   - A read that cannot be made now (another desk holds the book and the
//     waiter gave up, a recovery this desk cannot make, the book stopped,
//     the book's server out of reach) throws SetUnavailable.
//   - A batch (begin_batch, then commit_batch or cancel_batch) makes many
//     changes one transaction: every store, replace and remove made while it
//     is open joins it, and they are kept together when it commits, or none
//     of them when it is cancelled or its commit fails (on a database, BEGIN
//     and COMMIT or ROLLBACK). A change refused inside it (CODE_ON_FILE,
//     kFileFull, kTooLong ...) writes nothing and leaves the batch as it
//     was. Other desks' changes wait while a batch is open. A book may
//     defer the stores of a batch and send them together (a database, by
//     COPY): its store then makes the checks it can alone (kTooLong, a code
//     key an earlier store of the batch holds: CODE_ON_FILE) and gives DONE
//     with the handle 0; send_batch() sends them, still inside the batch,
//     and names those a listing already in the book held the code key of,
//     which are not stored. A book that stores at once sends nothing.
//   - The walk over what is stored (walk_stored) hands out every listing the
//     book holds, in handle order, also one whose values cannot be unpacked
//     (the folder can hold such records): that one comes with readable false
//     and the sentence that names it. It reads the book whether or not it is
//     open here, and writes nothing.
//   - The check (check) reports every broken rule of the book as sentences
//     and writes nothing, open here or not: the folder checks each file's
//     layout (the engine's checker, engine/file_check.h), the records that
//     cannot be unpacked and the three rules between its files; a database
//     checks its own rules.
//   - The rebuild of the indexes (rebuild_indexes) makes the book's indexes
//     anew from its listings as one change, cut anywhere leaving the former
//     indexes or the new ones. A listing whose code key an earlier one holds
//     is handed to the caller inside that change and, when the caller has
//     kept it elsewhere, removed from the book in it. A book whose indexes
//     cannot go wrong (a database) has nothing to do and says so (done).
//   - The form: install_form() installs the screen mask the book's values
//     are laid out by (base::install_mask), as the program finds it: for the
//     folder RCUSTOM.MSK, then REAL.MSK, in the folder and then in the
//     current folder, then the installed REAL.MSK; a database keeps its form
//     in the book.
//   - most_listings(): the most listings the book can hold (the folder's
//     record numbers are 16 bits: 32 766); kNoListingLimit for none.
//   - Several books at once: make_listing_book() gives a book of its own for
//     a place, so that two can be open together (a copy from one to the
//     other). The folder engine keeps its state in one place: at most one
//     folder book is open at a time, and opening a second one while another
//     is open is refused (FAILED, FAULT kInUse). listing_book() is the
//     screens' book.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "book/listing_record.h"
#include "book/search_match.h"
#include "engine/transaction.h"
#include "platform/files.h"

namespace storage {

// A listing's handle in the engine that holds it; 0 is none.
using ListingId = std::int64_t;

// The folded keys' widths.
constexpr int kCodeKeyLength = 10;
constexpr int kSecondKeyLength = 15;

// Key 1 and key 2 of a listing whose values have been padded (PAD_FIELDS):
// values 1 and 2 upper-cased, cut to 10 and 15 characters.
void make_listing_keys(const FIELD_VALUES& values, std::string& key1, std::string& key2);
// The same from the two values alone (padded already).
void make_listing_keys(std::string_view value1, std::string_view value2, std::string& key1,
                       std::string& key2);

// The listings that share a code key, for a checker: codes (key, handle)
// sorted, and named(first, other, key) called for each listing after the
// first of its key, with the first one's handle.
template <class Key, class Handle, class Named>
void name_shared_codes(std::vector<std::pair<Key, Handle>>& codes, Named named) {
  std::sort(codes.begin(), codes.end());
  for (std::size_t i = 1, first = 0; i < codes.size(); ++i) {
    if (codes[i].first != codes[first].first) {
      first = i;
      continue;
    }
    named(codes[first].second, codes[i].second, codes[i].first);
  }
}

// Whether the book can be used now (ACCESS) and the refusal its reads throw
// (SetUnavailable) are the engine's transaction's (engine/transaction.h),
// spelled the same for every engine. STOPPED: the book could not be written
// to the disk; this desk changes and reads nothing more of it until the
// program starts again.

// What the user is told, in the listing screens and the tools alike, once
// the book has stopped.
inline constexpr const char* kStoppedMessage =
    "The listing files could not be written to the disk; nothing more is changed until the "
    "program is started again";

// What the user is told when the book's server cannot be reached, in the
// listing screens and the tools alike.
inline constexpr const char* kUnreachableMessage =
    "The listing book's server cannot be reached; nothing was changed";
// What they are told in its place: kUnreachableMessage, or, when PostgreSQL's
// client library (loaded when a book on a server is first opened) could not
// be loaded or lacks a function the book calls, "The PostgreSQL client
// library libpq.so.5 could not be loaded".
std::string unreachable_message();
// ... and when the connection broke after a change's commit was sent and the
// server could not be asked since whether it kept the change.
inline constexpr const char* kUnknownMessage =
    "The listing book's server cannot be reached; the change may or may not have been made";

// Opening the set. The data folder is named by its drive prefix ("B:", or
// "" for the current folder); the file names are the prefix followed by
// REAL.DAT, REAL.IN1 and REAL.IN2, with REAL.LOG and REAL.LCK beside them
// (change_log.h, set_lock.h). Storage decides; the listing screens say what
// happened and ask what to do.
enum class OpenOutcome {
  kOpened,         // open for reading and changing
  kReadOnly,       // open for searching and browsing only: the files cannot be written
  kMissing,        // one of the three files is missing: nothing is open
  kNeedsRecovery,  // an interrupted change is in the log and this desk cannot write: nothing open
  kGaveUp,         // another desk held the set and the waiter gave up: nothing open
  kFailed,         // the files cannot be read or recovered: nothing open (FAULT says why)
  kUnreachable,    // the book's server cannot be reached: nothing open
};
struct OpenReport {
  OpenOutcome outcome = OpenOutcome::kFailed;
  int replayed = 0;       // committed changes the recovery wrote again
  bool listings = false;  // MISSING: REAL.DAT is there and holds listings
  // A change log left by other files (a backup restored over the folder),
  // never applied: the name it is kept under (REAL.LOG.stale, or REAL.LOG
  // itself where the folder cannot be written); empty when there was none.
  std::string stale_log;
  files::Fault fault = files::Fault::kNone;
};

enum class CreateOutcome {
  kCreated,       // three empty files, open
  kRebuilt,       // REAL.DAT kept with its listings, both indexes made anew from it; open
  kCannotCreate,  // the folder is missing or cannot be written: nothing open (FAULT)
  kUnreadable,    // REAL.DAT holds a listing that cannot be unpacked: nothing changed
  kGaveUp,
  kUnreachable,  // the book's server cannot be reached: nothing open
};
struct CreateReport {
  CreateOutcome outcome = CreateOutcome::kCannotCreate;
  files::Fault fault = files::Fault::kNone;
  bool found = false;  // CREATED: another desk had made the set meanwhile; opened as it is
  // REBUILT: committed changes of a change log beside the kept REAL.DAT,
  // completed into it before the indexes were made; or the name a log of
  // another REAL.DAT is kept under, never applied (as OpenReport's).
  int replayed = 0;
  std::string stale_log;
};

enum class ListingOutcome {
  kDone,              // stored, replaced or removed, and committed
  kCodeOnFile,        // key 1 belongs to another listing: nothing written
  kFileFull,          // REAL.DAT cannot take another record: nothing written
  kTooLong,           // the values do not fit the packed area: nothing written
  kMismatch,          // the indexes do not lead to this record: nothing changed
  kChangedElsewhere,  // the listing was changed or deleted at another desk since it was read
  kDiskFull,          // a write failed: the disk is full; nothing of the change was kept
  kTooLarge,          // a write failed: the file-size limit; nothing kept
  kWriteError,        // a write failed: an I/O error; nothing kept
  kReadOnly,          // the set is open for reading only: nothing written
  kGaveUp,            // another desk held the set and the waiter gave up: nothing written
  kStopped,           // the book has stopped (ACCESS::STOPPED): nothing written
  kUnreachable,       // the book's server cannot be reached: nothing written
  kUnknown,  // the server was lost after the commit was sent and cannot be asked: made or not
};

// The refusal of a name that is no regular file (files::odd_file()): which
// name and what it is, as a sentence.
std::string odd_file_message();

// The fatal error: the data files are closed and the fatal failure
// (base/failure.h) is thrown with the message; the program's top shows
// "FATAL ERROR---- " and the message at column 10, row 20 of a cleared
// screen and ends with status 1.
[[noreturn]] void FATAL_ERROR(std::string_view message,
                              const base::CodePlace& where = base::CodePlace::current());

// The matches of one scan, handed out one at a time (ListingBook::scan).
class ListingScan {
 public:
  virtual ~ListingScan() = default;
  // The next listing that may pass the scan's test (true, id and rec receive
  // it), or false when there is none left. Throws SetUnavailable; the scan
  // may then be asked again.
  virtual bool next(ListingId& id, INPUT_REC& rec) = 0;
  // The same without decoding: the listing's stored record, kept by the
  // scan until it is asked again, so that a screen decodes only the one it
  // shows.
  virtual bool next_stored(ListingId& id, const RecordBytes*& stored) = 0;
};

// The outcome of a check (ListingBook::check).
struct SetCheck {
  bool readable = true;               // false: the book cannot be read (a file missing, unopenable)
  std::vector<std::string> problems;  // sentences; empty when the book is sound
  int listings = 0;                   // listings stored (readable or not)
};

// One stored listing as the walk over the book hands it out.
struct StoredListing {
  ListingId id = 0;
  bool readable = false;  // its values unpack
  INPUT_REC rec;
  FIELD_VALUES values;  // when readable: as stored (the walk pads nothing)
  std::string problem;  // when not readable: the sentence that names it
};

// A listing the rebuild of the indexes cannot file: its code key belongs to
// an earlier listing (holder).
struct LeftOutListing {
  ListingId id = 0;
  ListingId holder = 0;
  INPUT_REC rec;
  FIELD_VALUES values;  // as stored (nothing padded)
};
// Asked inside the rebuild's change with the listings left out and the
// place for files beside the book (the folder's drive prefix): true when
// they are kept elsewhere, and the rebuild then removes them from the book.
using KeepLeftOut =
    std::function<bool(const std::string& beside, const std::vector<LeftOutListing>& left_out)>;

// What a rebuild of the indexes did.
struct IndexRebuild {
  bool done = false;
  std::vector<std::string> refusals;  // why nothing was done
  int indexed = 0;
  std::vector<std::string> kept;  // copies of the former indexes (the folder's NAME.old)
  bool busy = false;              // another desk held the book too long: nothing done
  // Changes an interrupted change left, completed first, and where a change
  // log of other files was set aside (as OpenReport's).
  int replayed = 0;
  std::string stale_log;
};

// How much of a book is at its place. kNone: nothing that can hold a
// listing (the folder: no REAL.DAT, whatever indexes lie there, since a
// creation puts REAL.DAT in place last); kPart: a part that may hold
// listings but not the whole (REAL.DAT without both indexes: the import
// refuses it, the rebuild mends it); kWhole: all of it.
enum class BookPresence { kNone, kPart, kWhole };

// most_listings() of a book without a limit.
inline constexpr std::int64_t kNoListingLimit = std::numeric_limits<std::int64_t>::max();

class ListingBook {
 public:
  virtual ~ListingBook() = default;

  // Opening, making and closing. The book is found by the configured data
  // drive (the folder prefix, "B:" or ""). open() recovers first when an
  // interrupted change is pending; make() makes an empty book, or with
  // keep_listings keeps the listings found (a book found MISSING with
  // LISTINGS) and makes the rest anew.
  virtual void open(const std::string& drive, OpenReport& report) = 0;
  virtual void make(const std::string& drive, bool keep_listings, CreateReport& report) = 0;
  virtual void close() = 0;
  virtual bool is_open() = 0;
  virtual bool read_only() = 0;
  // Holds the book steady for a run of reads, until close(): other desks'
  // changes wait for it (the folder's shared lock) and none is seen midway.
  // HELD, or why not (kGaveUp: the waiter gave up).
  virtual ACCESS hold() = 0;
  // True once the book has stopped (ACCESS::STOPPED).
  virtual bool stopped() = 0;
  // Asked while another desk holds the book, with the milliseconds waited
  // so far; false gives up.
  virtual void set_waiter(std::function<bool(int waited_ms)> waiter) = 0;

  // Changes, each one transaction (see above). Values are padded.
  // store: key 1 must be new; rec receives the packed values, id the handle.
  virtual ListingOutcome store(const FIELD_VALUES& values, INPUT_REC& rec, ListingId& id) = 0;
  // replace: listing id, read as as_read and filed under old_key1 and
  // old_key2, takes new values and rec's market data; a new key 1 must not
  // belong to another listing.
  virtual ListingOutcome replace(const std::string& old_key1, const std::string& old_key2,
                                 const INPUT_REC& as_read, const FIELD_VALUES& values,
                                 INPUT_REC& rec, ListingId id) = 0;
  // remove: listing id (values its padded values, as_read as it was read).
  virtual ListingOutcome remove(const FIELD_VALUES& values, const INPUT_REC& as_read,
                                ListingId id) = 0;

  // Reads. The listing filed under key 1 (folded): false when none.
  virtual bool find_by_code(const std::string& key1, ListingId& id, INPUT_REC& rec) = 0;
  // The second-field walk: the listing after (key, id) in key then handle
  // order (id 0: the first of key); key and id receive it. False at the end.
  virtual bool next_by_second(std::string& key, ListingId& id, INPUT_REC& rec) = 0;
  // Listing id as stored now: false when it is gone.
  virtual bool read(ListingId id, INPUT_REC& rec) = 0;
  // Listing id when it is still filed under key1: false otherwise.
  virtual bool read_if_filed(ListingId id, const std::string& key1, INPUT_REC& rec) = 0;
  // The full scan with this test, from the first listing on. The test is
  // kept by reference: it must outlive the scan.
  virtual std::unique_ptr<ListingScan> scan(const SearchTest& test) = 0;
  // Listings stored.
  virtual int count() = 0;
  // Free bytes where the book grows (the folder's drive), and the bytes
  // one more listing is reckoned to need per listing stored: an add
  // sequence goes on while the free bytes exceed that for every listing.
  virtual double free_bytes() = 0;
  virtual double room_per_listing() = 0;

  // Where the book is: the place given to make_listing_book() (the folder's
  // drive prefix, a database's connection) or, for listing_book(), the drive
  // of its last open() or make(). The services open and make it there.
  virtual const std::string& place() = 0;
  // How much of the book is at its place (nothing is opened).
  virtual BookPresence presence() = 0;
  // Removes a closed book that holds no listing, when no desk has it open
  // and no interrupted change is pending (an import that made the book and
  // stored nothing leaves the place as it found it). True when removed.
  virtual bool remove_if_empty() = 0;
  // Why the book stopped (the fault of the write that failed); NONE while
  // it runs.
  virtual files::Fault stop_reason() = 0;

  // The batch (see above). begin_batch: HELD, or why not, with the fault in
  // why (kInUse when the waiter gave up, the stop reason once stopped, the
  // failed write of a recovery). commit_batch: NONE when committed; otherwise
  // why not, and nothing of the batch is kept. NONE with stopped(): committed
  // and kept, but the book has stopped.
  virtual ACCESS begin_batch(files::Fault& why) = 0;
  virtual files::Fault commit_batch() = 0;
  virtual void cancel_batch() = 0;
  // The deferred stores of the open batch sent (see above): refused receives
  // the places, 0 for the batch's first store that gave DONE, of those whose
  // code key was on file already, each once (not again at the next send). NONE when sent; otherwise
  // why not, and the batch is to be cancelled. commit_batch() sends what is left first.
  virtual files::Fault send_batch(std::vector<int>& refused) {
    refused.clear();
    return files::Fault::kNone;
  }
  // True when the book's last change, batch or open failed because its
  // server could not be reached (ACCESS::kUnreachable); a book on no server
  // never does.
  virtual bool lost_server() { return false; }
  // True with lost_server() when the batch's commit was sent before the
  // server was lost and could not be asked since: the batch may or may not
  // have been kept.
  virtual bool commit_unknown() { return false; }

  // The walk (see above): visit is called for each stored listing, in handle
  // order. False, with the problems that say why, when the book cannot be
  // read at all (nothing is visited then).
  virtual bool walk_stored(const std::function<void(const StoredListing&)>& visit,
                           std::vector<std::string>& problems) = 0;
  // The check (see above). With keys_from_mask false the stored values give
  // the keys as they stand (no mask at hand); they are padded already when
  // the mask has not changed since they were stored. While the book is open
  // here it is held steady for the check.
  virtual void check(bool keys_from_mask, SetCheck& out) = 0;
  // The rebuild of the indexes (see above), on a closed book (it opens and
  // closes it itself), waiting for other desks through the waiter.
  virtual void rebuild_indexes(const KeepLeftOut& keep, IndexRebuild& out) = 0;
  // The form (see above): false when there is none; used receives its name.
  virtual bool install_form(std::string& used) = 0;
  // The bytes of the form's mask file, found as install_form finds it,
  // without installing it: false when there is none.
  virtual bool read_form(std::string& bytes) = 0;
  // The most listings the book can hold (see above).
  virtual std::int64_t most_listings() = 0;

  // What the screens show of the book in use: "" for the office folder
  // (whose screens say nothing of it), else a line naming the book.
  virtual std::string description() { return ""; }
  // After open(): true when the desk's own mask differed from the book's
  // form and the book's was installed in its place.
  virtual bool form_replaced() { return false; }
};

// The book in use. The engine is chosen once (again after a reset of the
// program's state): a book in PostgreSQL when KEYSTEAD_BOOK names one
// (platform/book_setting.h), else the office folder.
ListingBook& listing_book();
// The office folder's engine, whichever is in use.
ListingBook& folder_book();

// The desk's own mask as the program finds it at start: the bytes of
// RCUSTOM.MSK, else REAL.MSK, in the current folder, else the installed
// REAL.MSK, padded to a mask record; "" when there is none.
std::string desk_mask();

// The schema version this program's migrations reach on a database book.
int book_schema_version();

// Makes or upgrades the schema of the database book at conninfo; with a
// mask given (a mask file's bytes) and no form in the book yet, stores it as
// the book's form. from and to receive the versions before and after.
// False, with error, when the server cannot be reached or refuses.
bool upgrade_book_schema(const std::string& conninfo, const std::string& mask, int& from, int& to,
                         std::string& error);

// Which engine keeps a book, and where: the office folder at a drive prefix
// ("K:", or "" for the current folder), or a database at its connection.
enum class BookEngine { kFolder, kDatabase };
struct BookPlace {
  BookEngine engine = BookEngine::kFolder;
  std::string where;
};
// A book of its own at place, closed (see above); nullptr when no engine for
// it is built into this program.
std::unique_ptr<ListingBook> make_listing_book(const BookPlace& place);

}  // namespace storage
