// The listing book kept in a PostgreSQL database: a brokerage's one book for
// every office, behind the same interface as the office folder
// (listing_book.h), through libpq (pg_connection.h).
//
// The schema (made and upgraded by upgrade_book_schema from the migrations
// kept in postgres_book.cpp, its version in keystead_book_schema):
//   listings      one row per listing: id (bigint, the order of adding, the
//                 listing's handle), the code and second field as stored
//                 (UTF-8) and as folded keys (bytea, the PC character set's
//                 capitals: a unique index on code_key, an index on
//                 (second_key, id)), the form's values as a UTF-8 text
//                 array, the price as numeric, the market data (texts as
//                 text; percentages and amounts as numeric and dates as date,
//                 each beside its text as typed), the record's reserved
//                 bytes, a version that every change raises, and the time
//                 and desk (user@host) of the last change.
//   listing_form  the book's form: the bytes of its mask file, one row.
//   change_tokens one row per recent change: its token (bigint, drawn from
//                 the table's sequence inside the change's transaction) and
//                 when it was made; rows older than a day are cleared.
//   and on listings the search columns and their indexes of
//   postgres_criteria.h (schema version 3).
//
// The scan is one statement: a cursor, in handle order, over the rows the
// criteria pushed into SQL (postgres_criteria.h) leave, fetched in growing
// blocks inside a read-only transaction that ends when the cursor is done
// or any other work comes to the connection; the same matching code
// (search_may_match) then decides on each row fetched. Rows fetched are one
// copy of the book; before one is handed out, the rest is dropped when this
// desk has changed the book since, or, when the caller comes back after a
// gap of more than a millisecond of the clock (calls closer together are
// one burst), when another desk's change has come (a change token drawn
// since the copy, or a transaction under way then that has ended); the
// scan then goes on after the last row handed out with a cursor declared
// anew. A caller back after a longer wait (a key press) also ends the
// cursor's transaction, so that none is left open across the next wait.
//
// Every change is one transaction; a serialization failure or deadlock is
// tried again, twice at most. A row or table another connection holds locked is
// waited for in steps of kLockStepMs, the waiter (set_waiter) asked after
// each whether to go on; when it gives up the change is kGaveUp (a read
// throws SetUnavailable with kGaveUp). A connection that is lost, refused or timed out
// makes the operation's outcome kUnreachable (reads throw SetUnavailable
// with ACCESS::kUnreachable) with nothing changed, and the next operation
// connects again. A connection that breaks after COMMIT was sent leaves the
// outcome open: the desk connects again and looks for the change's token,
// found meaning DONE and not found nothing changed; a server still out of
// reach makes it kUnknown (commit_unknown() for a batch).
//
// The desk keeps the rows it has read (postgres_cache.h: by handle, with
// the folded code's index, at most cache_rows() of them) and the walk by
// the second field's block of the next kWalkBlock rows, and serves a lookup
// by code, a recall by handle and a step of the walk from them. They are
// kept current by the server: a trigger on the listings (the notice
// migration) sends a notice with each statement that changes them, the
// desk LISTENs for it on its one connection, and before a read it would
// serve from what it keeps, once the millisecond clock has moved since it
// last looked (listing_book.h), it reads what the server has sent since,
// without a round trip, and gives up what the notices name; it also looks
// after every statement it sends. A new
// connection (after a lost one, a server restarted, a reconnect) starts
// with nothing kept, since the notices of the time between are lost. A
// replace or remove is still checked against the row on the server, so a
// kept row that is stale can never let a stale edit through; the row it
// refuses is given up at once. Inside a batch nothing kept is used, and
// when it ends everything kept is given up.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "book/listing_book.h"
#include "book/pg_connection.h"
#include "book/postgres_cache.h"

namespace storage {

class PostgresScan;

class PostgresBook final : public ListingBook {
 public:
  explicit PostgresBook(std::string conninfo);

  void open(const std::string& drive, OpenReport& report) override;
  void make(const std::string& drive, bool keep_listings, CreateReport& report) override;
  void close() override;
  bool is_open() override { return open_; }
  bool read_only() override { return false; }
  ACCESS hold() override;
  bool stopped() override { return false; }
  void set_waiter(std::function<bool(int waited_ms)> waiter) override {
    waiter_ = std::move(waiter);
  }

  ListingOutcome store(const FIELD_VALUES& values, INPUT_REC& rec, ListingId& id) override;
  ListingOutcome replace(const std::string& old_key1, const std::string& old_key2,
                         const INPUT_REC& as_read, const FIELD_VALUES& values, INPUT_REC& rec,
                         ListingId id) override;
  ListingOutcome remove(const FIELD_VALUES& values, const INPUT_REC& as_read,
                        ListingId id) override;

  bool find_by_code(const std::string& key1, ListingId& id, INPUT_REC& rec) override;
  bool next_by_second(std::string& key, ListingId& id, INPUT_REC& rec) override;
  bool read(ListingId id, INPUT_REC& rec) override;
  bool read_if_filed(ListingId id, const std::string& key1, INPUT_REC& rec) override;
  std::unique_ptr<ListingScan> scan(const SearchTest& test) override;
  int count() override;
  double free_bytes() override;
  double room_per_listing() override { return 0; }
  std::string description() override;
  bool form_replaced() override { return form_replaced_; }

  // The offline work on the book (postgres_offline.cpp).
  const std::string& place() override { return conninfo_; }
  BookPresence presence() override;
  // The tables an import made stay, empty: an empty book is what init makes.
  bool remove_if_empty() override { return false; }
  files::Fault stop_reason() override { return files::Fault::kNone; }
  ACCESS begin_batch(files::Fault& why) override;
  files::Fault send_batch(std::vector<int>& refused) override;
  files::Fault commit_batch() override;
  void cancel_batch() override;
  bool lost_server() override { return lost_server_; }
  bool commit_unknown() override { return commit_unknown_; }
  bool walk_stored(const std::function<void(const StoredListing&)>& visit,
                   std::vector<std::string>& problems) override;
  void check(bool keys_from_mask, SetCheck& out) override;
  void rebuild_indexes(const KeepLeftOut& keep, IndexRebuild& out) override;
  bool install_form(std::string& used) override;
  bool read_form(std::string& bytes) override;
  std::int64_t most_listings() override { return kNoListingLimit; }

  // Test hooks: the server process of this desk's connection (0 when none),
  // and a function run inside every change after its writes, before it
  // commits.
  int server_process() const { return db_.backend_pid(); }
  void set_change_hook(std::function<void()> hook) { change_hook_ = std::move(hook); }
  // Rows the scans have fetched from the server so far.
  long rows_scanned() const { return rows_scanned_; }
  // Rows the lookups, recalls and walk steps have fetched from the server
  // so far (what they served from the rows kept is not counted).
  long rows_read() const { return rows_read_; }
  // The socket the server's notices arrive on (-1 without a connection).
  int notice_socket() const { return db_.socket(); }

  // The most rows the desk keeps (KEYSTEAD_BOOK_ROWS, else
  // RowCache::kDefaultRows, unless set here; 0 keeps none), the rows kept
  // now and the memory they take.
  void set_cache_rows(std::size_t rows) { cache_.set_limit(rows); }
  std::size_t cache_rows() const { return cache_.limit(); }
  std::size_t rows_kept() const { return cache_.size(); }
  std::size_t bytes_kept() const { return cache_.bytes(); }

  // The most rows a batch's COPY takes before it is ended (and its rows'
  // code keys checked), and rows the walk fetches at a time.
  static constexpr int kCopyRows = 5000;
  // The bytes of COPY rows gathered before they are handed to libpq.
  static constexpr std::size_t kCopyPiece = 16 * 1024;
  static constexpr int kWalkBatch = 5000;
  // Rows a scan fetches at a time: the first block, then twice as many at
  // each fetch up to the last figure; and the rows the walk by the second
  // field reads ahead.
  static constexpr int kScanFirstBlock = 500;
  static constexpr int kScanBlock = 8000;
  static constexpr int kWalkBlock = 100;
  // The steps in which a lock held by another connection is waited for, and
  // how long without a waiter.
  static constexpr int kLockStepMs = 250;
  static constexpr int kDefaultWaitMs = 30000;
  // One change token in this many clears the old ones.
  static constexpr long long kPruneEvery = 1000;

 private:
  friend class PostgresScan;
  // Connects when there is no connection; false when the server cannot be
  // reached.
  bool ensure_connected();
  // After a statement that found the connection dead: connected afresh.
  bool reconnected();
  // After a statement that waited kLockStepMs for another connection's lock
  // (failure kLocked): whether to wait on, as the waiter says (by default
  // up to kDefaultWaitMs); waited_ms counts the time waited.
  bool wait_for_lock(pg::Failure failure, int& waited_ms);
  // One read statement; throws SetUnavailable when it cannot be made.
  void read_rows(const std::string& sql, const std::vector<pg::Param>& params, pg::Rows& rows);
  // The listing of row r of a read's rows (id and version noted).
  void row_listing(const pg::Rows& rows, int r, ListingId& id, INPUT_REC& rec);
  // The version and record of listing id as this desk has read it.
  void note_seen(ListingId id, long long version, const RecordBytes& bytes);
  // LISTEN for the listings' notices on the connection (listening_ says
  // whether it does).
  void start_listening();
  // The notices the server has sent since the last look applied to what
  // is kept; false when nothing listens or the connection is found lost
  // (everything kept is given up).
  bool take_notices();
  // Whether the rows kept may serve a read now: the notices are taken in
  // first once the millisecond clock has moved since the last look. False
  // while nothing is listening, inside a batch, and when the connection is
  // found lost.
  bool cache_current();
  // Row r of a read of cached_columns(): decoded into id and rec, and kept.
  RowCache::Row keep_row(const pg::Rows& rows, int r, ListingId& id, INPUT_REC& rec);
  // The listing of handle id, from what the desk keeps or else the server;
  // with key1, only while it is filed under that code key.
  bool read_row(ListingId id, const std::string* key1, INPUT_REC& rec);
  // This desk's edit or delete of listing id made or refused: what is kept
  // of it, and the walk's block, are given up.
  void forget_kept(ListingId id);
  // A kept row handed out as a read's result.
  void serve(const RowCache::Row& row, ListingId& id, INPUT_REC& rec);
  // One change: body returns its outcome. Outside a batch a transaction of
  // its own (run_change: DONE commits, conflicts are tried again); inside,
  // a savepoint of the batch's transaction, released when DONE and rolled
  // back to otherwise. lost_server_ says afterwards whether the server was
  // out of reach.
  ListingOutcome change(const std::function<ListingOutcome()>& body);
  ListingOutcome run_change(const std::function<ListingOutcome()>& body);
  ListingOutcome batch_change(const std::function<ListingOutcome()>& body);
  // A store inside a batch: checked and sent into the batch's open COPY.
  ListingOutcome defer_store(const FIELD_VALUES& values, INPUT_REC& rec, ListingId& id);
  // The batch's COPY begun, inside a savepoint of its own; false when it
  // cannot be.
  bool open_copy();
  // The rows made since the last piece handed to libpq.
  bool put_unsent();
  // The batch's open COPY ended: when the server refused it for a code key
  // on file, it is undone to its savepoint and sent again without the
  // stores whose code keys are on file, which are noted in refused_ (so are
  // rows gathered while look_first_, before they are sent). NONE when its
  // rows are in the batch (or there were none).
  files::Fault send_deferred();
  // The batch failed: its COPY, if open, ended; the server's reach noted.
  files::Fault batch_broke();
  // The rows of the batch's COPY forgotten.
  void clear_copy();
  // The desk's name (user@host) for the rows' changed_by, found once.
  const std::string& desk();
  // The batch's transaction ended (COMMIT or ROLLBACK already run).
  void end_batch();
  ListingOutcome failed_statement();
  // The change's token added to its transaction, just before its COMMIT
  // (now and then clearing old tokens); false, token 0, when it failed.
  bool mark_change(long long& token);
  // The outcome of a change whose COMMIT was sent with token when the
  // connection broke, asked on a new connection: DONE when the server kept
  // it, kUnreachable when it did not, kUnknown when it cannot be asked.
  ListingOutcome commit_outcome(long long token);
  // Whether listing id, locked and read again now, is still as_read.
  ListingOutcome still_as_read(ListingId id, const INPUT_REC& as_read);
  bool install_book_form();
  // The open transaction of a scan's cursor ended (committed), when it is
  // scan's or, for nullptr, whichever scan's.
  void end_scan(PostgresScan* scan);

  std::string conninfo_;
  pg::Connection db_;
  bool open_ = false;
  bool form_replaced_ = false;
  std::string database_ = "PostgreSQL";  // the database's name, once connected
  std::function<bool(int waited_ms)> waiter_;
  std::function<void()> change_hook_;
  long rows_scanned_ = 0;
  long rows_read_ = 0;
  RowCache cache_;
  bool listening_ = false;
  std::int64_t looked_ms_ = -1;  // the clock when the notices were last taken in
  std::vector<std::string> notices_;
  std::vector<std::string> texts_;  // a row's values as read, reused row after row
  // Changes this desk has begun (a scan's rows fetched before one are
  // dropped), and the scan whose cursor's transaction is open.
  long long changes_ = 0;
  PostgresScan* scan_open_ = nullptr;
  // The version of each listing as this desk last read it, with the record
  // it read: a replace or remove of that record is refused when the row's
  // version has moved since, even if its contents were put back.
  struct Seen {
    long long version = 0;
    RecordBytes bytes{};
  };
  std::unordered_map<ListingId, Seen> seen_;

  // The open batch: whether it has failed (it can then only be cancelled),
  // its stores so far, and the places among them refused so far. Its open
  // COPY's rows, as COPY lines one after another (each line's end noted),
  // with their code keys and places: kept until the COPY ends, so that it
  // can be sent again without a store whose code key is on file; unsent_
  // is where the rows not yet handed to libpq begin.
  bool in_batch_ = false;
  bool batch_failed_ = false;
  bool lost_server_ = false;
  bool commit_unknown_ = false;
  int batch_stores_ = 0;
  std::vector<int> refused_;
  std::string copy_rows_;
  std::vector<std::size_t> copy_ends_;
  std::vector<std::string> copy_keys_;
  std::unordered_set<std::string> copy_key_set_;
  std::vector<int> copy_places_;
  std::size_t unsent_ = 0;
  // A COPY met a code key on file: the rows are looked up before they are
  // sent until a lookup finds none on file.
  bool look_first_ = false;
  std::string desk_;
};

}  // namespace storage
