// The listing book: the one interface through which the listing screens and
// the tools keep the office's listings, whatever engine holds them. Today's
// engines are the office folder (data_file_set.h: REAL.DAT with its two
// indexes, the change log and the lock file) and a brokerage's book in a
// PostgreSQL database (postgres_book.h), chosen once (LISTING_BOOK()).
//
// What every engine promises:
//   - A listing's handle (LISTING_ID) is the engine's own: a record number
//     in the folder, a row id in a database. Above the engine it is only
//     kept and handed back, never assumed to be small or 16 bits wide; 0 is
//     no listing.
//   - Listing codes are unique after folding: key 1 is value 1 upper-cased
//     and cut to CODE_KEY_LENGTH characters (LISTING_KEYS), and no two
//     listings share it. Key 2 (value 2 folded the same way, cut to
//     SECOND_KEY_LENGTH) may repeat.
//   - Every store, replace and remove is one transaction: it is kept whole
//     or not at all, also when the program or the machine stops midway.
//   - A replace or remove names the listing as it was read (as_read). When
//     another desk has changed or removed it since, nothing is written and
//     the outcome is CHANGED_ELSEWHERE.
//   - The walk by the second field goes in key order and, within a key, in
//     handle order, and finds its place again from (key, handle) at every
//     step, so changes made at other desks between two steps neither skip
//     nor repeat a listing.
//   - The scan hands out, in handle order, the listings that may pass a
//     search test (search_match.h, SEARCH_MAY_MATCH), each as it is stored
//     now: never one older than the last change this desk could know of.
//     The caller tests each again in full before showing it.
//   - A read that cannot be made now (another desk holds the book and the
//     waiter gave up, a recovery this desk cannot make, the book stopped,
//     the book's server out of reach) throws SET_UNAVAILABLE.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "book/listing_record.h"
#include "book/search_match.h"
#include "platform/files.h"

namespace storage {

// A listing's handle in the engine that holds it; 0 is none.
using LISTING_ID = std::int64_t;

// The folded keys' widths.
constexpr int CODE_KEY_LENGTH = 10;
constexpr int SECOND_KEY_LENGTH = 15;

// Key 1 and key 2 of a listing whose values have been padded (PAD_FIELDS):
// values 1 and 2 upper-cased, cut to 10 and 15 characters.
void LISTING_KEYS(const FIELD_VALUES& values, std::string& key1, std::string& key2);
// The same from the two values alone (padded already).
void LISTING_KEYS(std::string_view value1, std::string_view value2, std::string& key1,
                  std::string& key2);

// Whether the book can be used now. STOPPED: its files could not be written
// to the disk; this desk changes and reads nothing more of it until the
// program starts again (what it committed is kept by the change log, which
// the next opener replays).
// kUnreachable: the book's server cannot be reached now (the connection was
// lost or refused, or a statement timed out); the next operation connects
// again.
enum class ACCESS { HELD, GAVE_UP, NEEDS_RECOVERY, FAILED, STOPPED, kUnreachable };

// What the user is told, in the listing screens and the tools alike, once
// the book has stopped.
inline constexpr const char* STOPPED_MESSAGE =
    "The listing files could not be written to the disk; nothing more is changed until the "
    "program is started again";

// What the user is told when the book's server cannot be reached, in the
// listing screens and the tools alike.
inline constexpr const char* kUnreachableMessage =
    "The listing book's server cannot be reached; nothing was changed";

// Thrown by the book's reads when it cannot be read now (the waiter gave up,
// an interrupted change needs a recovery this desk cannot make, or the book
// stopped).
struct SET_UNAVAILABLE {
  ACCESS WHY;
};

// Opening the set. The data folder is named by its drive prefix ("B:", or
// "" for the current folder); the file names are the prefix followed by
// REAL.DAT, REAL.IN1 and REAL.IN2, with REAL.LOG and REAL.LCK beside them
// (change_log.h, set_lock.h). Storage decides; the listing screens say what
// happened and ask what to do.
enum class OPEN_OUTCOME {
  OPENED,          // open for reading and changing
  READ_ONLY,       // open for searching and browsing only: the files cannot be written
  MISSING,         // one of the three files is missing: nothing is open
  NEEDS_RECOVERY,  // an interrupted change is in the log and this desk cannot write: nothing open
  GAVE_UP,         // another desk held the set and the waiter gave up: nothing open
  FAILED,          // the files cannot be read or recovered: nothing open (FAULT says why)
  kUnreachable,    // the book's server cannot be reached: nothing open
};
struct OPEN_REPORT {
  OPEN_OUTCOME OUTCOME = OPEN_OUTCOME::FAILED;
  int REPLAYED = 0;       // committed changes the recovery wrote again
  bool LISTINGS = false;  // MISSING: REAL.DAT is there and holds listings
  // A change log left by other files (a backup restored over the folder),
  // never applied: the name it is kept under (REAL.LOG.stale, or REAL.LOG
  // itself where the folder cannot be written); empty when there was none.
  std::string STALE_LOG;
  files::Fault FAULT = files::Fault::NONE;
};

enum class CREATE_OUTCOME {
  CREATED,        // three empty files, open
  REBUILT,        // REAL.DAT kept with its listings, both indexes made anew from it; open
  CANNOT_CREATE,  // the folder is missing or cannot be written: nothing open (FAULT)
  UNREADABLE,     // REAL.DAT holds a listing that cannot be unpacked: nothing changed
  GAVE_UP,
  kUnreachable,  // the book's server cannot be reached: nothing open
};
struct CREATE_REPORT {
  CREATE_OUTCOME OUTCOME = CREATE_OUTCOME::CANNOT_CREATE;
  files::Fault FAULT = files::Fault::NONE;
  bool FOUND = false;  // CREATED: another desk had made the set meanwhile; opened as it is
  // REBUILT: committed changes of a change log beside the kept REAL.DAT,
  // completed into it before the indexes were made; or the name a log of
  // another REAL.DAT is kept under, never applied (as OPEN_REPORT's).
  int REPLAYED = 0;
  std::string STALE_LOG;
};

enum class LISTING_OUTCOME {
  DONE,               // stored, replaced or removed, and committed
  CODE_ON_FILE,       // key 1 belongs to another listing: nothing written
  FILE_FULL,          // REAL.DAT cannot take another record: nothing written
  TOO_LONG,           // the values do not fit the packed area: nothing written
  MISMATCH,           // the indexes do not lead to this record: nothing changed
  CHANGED_ELSEWHERE,  // the listing was changed or deleted at another desk since it was read
  DISK_FULL,          // a write failed: the disk is full; nothing of the change was kept
  TOO_LARGE,          // a write failed: the file-size limit; nothing kept
  WRITE_ERROR,        // a write failed: an I/O error; nothing kept
  READ_ONLY,          // the set is open for reading only: nothing written
  GAVE_UP,            // another desk held the set and the waiter gave up: nothing written
  STOPPED,            // the book has stopped (ACCESS::STOPPED): nothing written
  kUnreachable,       // the book's server cannot be reached: nothing written
};

// The refusal of a name that is no regular file (files::odd_file()): which
// name and what it is, as a sentence.
std::string ODD_FILE_MESSAGE();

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
  // it), or false when there is none left. Throws SET_UNAVAILABLE; the scan
  // may then be asked again.
  virtual bool next(LISTING_ID& id, INPUT_REC& rec) = 0;
};

class ListingBook {
 public:
  virtual ~ListingBook() = default;

  // Opening, making and closing. The book is found by the configured data
  // drive (the folder prefix, "B:" or ""). open() recovers first when an
  // interrupted change is pending; make() makes an empty book, or with
  // keep_listings keeps the listings found (a book found MISSING with
  // LISTINGS) and makes the rest anew.
  virtual void open(const std::string& drive, OPEN_REPORT& report) = 0;
  virtual void make(const std::string& drive, bool keep_listings, CREATE_REPORT& report) = 0;
  virtual void close() = 0;
  virtual bool is_open() = 0;
  virtual bool read_only() = 0;
  // Holds the book steady for a run of reads, until close(): other desks'
  // changes wait for it (the folder's shared lock) and none is seen midway.
  // HELD, or why not (GAVE_UP: the waiter gave up).
  virtual ACCESS hold() = 0;
  // True once the book has stopped (ACCESS::STOPPED).
  virtual bool stopped() = 0;
  // Asked while another desk holds the book, with the milliseconds waited
  // so far; false gives up.
  virtual void set_waiter(std::function<bool(int waited_ms)> waiter) = 0;

  // Changes, each one transaction (see above). Values are padded.
  // store: key 1 must be new; rec receives the packed values, id the handle.
  virtual LISTING_OUTCOME store(const FIELD_VALUES& values, INPUT_REC& rec, LISTING_ID& id) = 0;
  // replace: listing id, read as as_read and filed under old_key1 and
  // old_key2, takes new values and rec's market data; a new key 1 must not
  // belong to another listing.
  virtual LISTING_OUTCOME replace(const std::string& old_key1, const std::string& old_key2,
                                  const INPUT_REC& as_read, const FIELD_VALUES& values,
                                  INPUT_REC& rec, LISTING_ID id) = 0;
  // remove: listing id (values its padded values, as_read as it was read).
  virtual LISTING_OUTCOME remove(const FIELD_VALUES& values, const INPUT_REC& as_read,
                                 LISTING_ID id) = 0;

  // Reads. The listing filed under key 1 (folded): false when none.
  virtual bool find_by_code(const std::string& key1, LISTING_ID& id, INPUT_REC& rec) = 0;
  // The second-field walk: the listing after (key, id) in key then handle
  // order (id 0: the first of key); key and id receive it. False at the end.
  virtual bool next_by_second(std::string& key, LISTING_ID& id, INPUT_REC& rec) = 0;
  // Listing id as stored now: false when it is gone.
  virtual bool read(LISTING_ID id, INPUT_REC& rec) = 0;
  // Listing id when it is still filed under key1: false otherwise.
  virtual bool read_if_filed(LISTING_ID id, const std::string& key1, INPUT_REC& rec) = 0;
  // The full scan with this test, from the first listing on. The test is
  // kept by reference: it must outlive the scan.
  virtual std::unique_ptr<ListingScan> scan(const SEARCH_TEST& test) = 0;
  // Listings stored.
  virtual int count() = 0;
  // Free bytes where the book grows (the folder's drive), and the bytes
  // one more listing is reckoned to need per listing stored: an add
  // sequence goes on while the free bytes exceed that for every listing.
  virtual double free_bytes() = 0;
  virtual double room_per_listing() = 0;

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
ListingBook& LISTING_BOOK();
// The office folder's engine, whichever is in use.
ListingBook& folder_book();

}  // namespace storage
