// The listing book in PostgreSQL (postgres_book.h) at work on the whole book,
// for the tools and the services: the batch of many changes as one
// transaction, its stores sent together by COPY; the walk over every row in
// handle order; the check of the book's rules; the rebuild (nothing to do:
// the server keeps its indexes with its rows); the book's form; and how much
// of the book is at its connection.
//
// A batch locks the listings table against other sessions' changes (SHARE
// ROW EXCLUSIVE: reads go on, changes wait), as the folder's batch holds its
// lock, so that the code keys it finds free stay free until it commits. Its
// stores go into one COPY as they come, inside a savepoint, so that the
// server files each row while the next are made; the COPY is ended (and the
// server waited for) only when the batch is sent or committed, before
// another change or a read inside the batch, or after kCopyRows rows. The
// unique index on the code keys is the check against the book: when it
// refuses a row, the COPY is undone to its savepoint, one statement finds
// which of its code keys are on file, and its rows are sent again without
// those stores, which send_batch names. The rows of the open COPY are kept
// until it ends, for that. After such a refusal more are likely (a file
// imported again), so the next rows are gathered and looked up before they
// are sent, the old way, until a lookup finds no key on file.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/screen_mask.h"
#include "book/postgres_book.h"
#include "book/postgres_criteria.h"
#include "book/postgres_rows.h"
#include "platform/book_setting.h"

namespace storage {
namespace {

using namespace book_rows;

std::string num(long long n) { return std::to_string(n); }

// A text in double quotes, as UTF-8.
std::string quoted(std::string_view pc) { return "\"" + utf8_of(pc) + "\""; }

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Bytes as an element of a bytea array literal's text.
std::string hex_of(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\\x";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The sentence for a row whose values cannot be made a listing.
std::string unreadable_sentence(ListingId id, const std::string& why) {
  return "The book's listing " + num(id) + ": " + why + ".";
}

// The columns the walk and the check read: id, the values, the reserved
// bytes, the keys, the price, then each market field's text and (for a
// number or a date) its typed column.
const std::string& walk_columns() {
  static const std::string kCols = [] {
    std::string s = "id, field_values, reserved, code_key, second_key, price::float8";
    for (const MarketField& f : kMarketFields) {
      s += ", " + text_column_of(f);
      if (f.kind == MarketKind::kDate) s += ", " + column_of(f) + "::text";
      if (f.kind == MarketKind::kPercent || f.kind == MarketKind::kAmount)
        s += ", " + column_of(f) + "::float8";
    }
    return s;
  }();
  return kCols;
}

// Row r of a walk's rows as a stored listing: false, with the problem set,
// when its values are no listing's (not the form's number of texts, or too
// long together for the listing record).
bool walk_listing(const pg::Rows& rows, int r, StoredListing& l) {
  l = StoredListing{};
  l.id = rows.number(r, 0);
  std::vector<std::string> texts;
  if (!pg::parse_array(rows.text(r, 1), texts) || texts.size() != kMaxFields) {
    l.problem = unreadable_sentence(
        l.id, "its values are not the form's " + num(kMaxFields) + " texts, so it cannot be read");
    return false;
  }
  for (std::size_t k = 0; k < texts.size(); ++k) l.values[k + 1] = pc_of(texts[k]);
  const std::string reserved = rows.bytes(r, 2);
  std::memcpy(l.rec.reserved.data(), reserved.data(),
              std::min(reserved.size(), l.rec.reserved.size()));
  int c = 6;
  for (const MarketField& f : kMarketFields) {
    l.rec.*f.member = pc_of(rows.text(r, c++));
    if (f.kind != MarketKind::kText) ++c;
  }
  if (!CHPACK(l.values, l.rec)) {
    l.problem = unreadable_sentence(l.id, "its values are too long for a listing record");
    return false;
  }
  l.readable = true;
  return true;
}

// Whether a typed column's text (NULL: "") agrees with what its text reads
// as.
bool same_number(const pg::Rows& rows, int r, int c, std::string_view text) {
  const pg::Param want = number_param(text);
  if (!want.value || rows.is_null(r, c)) return !want.value && rows.is_null(r, c);
  return std::stod(*want.value) == std::stod(rows.text(r, c));
}
bool same_date(const pg::Rows& rows, int r, int c, std::string_view text) {
  const pg::Param want = date_param(text);
  if (!want.value || rows.is_null(r, c)) return !want.value && rows.is_null(r, c);
  return *want.value == rows.text(r, c);
}

}  // namespace

BookPresence PostgresBook::presence() {
  // A book whose server cannot be reached is taken as there: opening it
  // then says that the server is out of reach.
  if (!ensure_connected()) return BookPresence::kWhole;
  pg::Rows rows;
  if (!db_.run("SELECT to_regclass('keystead_book_schema') IS NOT NULL", {}, rows))
    return BookPresence::kWhole;
  return rows.text(0, 0) == "t" ? BookPresence::kWhole : BookPresence::kNone;
}

// --- the batch -----------------------------------------------------------

ACCESS PostgresBook::begin_batch(files::Fault& why) {
  why = files::Fault::kNone;
  lost_server_ = false;
  if (in_batch_) return ACCESS::kHeld;
  for (int waited = 0;;) {
    if (!ensure_connected()) {
      lost_server_ = true;
      why = files::Fault::kIoError;
      return ACCESS::kUnreachable;
    }
    if (!db_.run("BEGIN") && !(reconnected() && db_.run("BEGIN"))) break;
    if (db_.run("LOCK TABLE listings IN SHARE ROW EXCLUSIVE MODE")) {
      in_batch_ = true;
      ++changes_;
      batch_failed_ = false;
      batch_stores_ = 0;
      refused_.clear();
      return ACCESS::kHeld;
    }
    const pg::Failure failure = db_.failure();
    if (db_.connected()) db_.run("ROLLBACK");
    if (failure == pg::Failure::kLocked) {
      if (wait_for_lock(failure, waited)) continue;
      why = files::Fault::kInUse;
      return ACCESS::kGaveUp;
    }
    db_.run("SELECT 1");  // the failure of the statement is the one said
    break;
  }
  lost_server_ = db_.failure() == pg::Failure::kUnreachable || !db_.connected();
  why = files::Fault::kIoError;
  return lost_server_ ? ACCESS::kUnreachable : ACCESS::kFailed;
}

ListingOutcome PostgresBook::batch_change(const std::function<ListingOutcome()>& body) {
  if (batch_failed_) return ListingOutcome::kWriteError;
  // Deferred stores go first, so that the change sees them.
  if (send_deferred() != files::Fault::kNone)
    return lost_server_ ? ListingOutcome::kUnreachable : ListingOutcome::kWriteError;
  if (!db_.run("SAVEPOINT listing_change")) {
    batch_failed_ = true;
    return failed_statement();
  }
  const ListingOutcome outcome = body();
  if (outcome == ListingOutcome::kDone) {
    if (change_hook_) change_hook_();
    if (db_.run("RELEASE SAVEPOINT listing_change")) return outcome;
    batch_failed_ = true;
    return failed_statement();
  }
  const pg::Failure failure = db_.failure();
  // A refusal leaves the batch as it was; a lost connection loses it.
  if (!db_.connected() || !db_.run("ROLLBACK TO SAVEPOINT listing_change")) {
    batch_failed_ = true;
    if (failure == pg::Failure::kUnreachable) return ListingOutcome::kUnreachable;
  }
  return outcome;
}

ListingOutcome PostgresBook::defer_store(const FIELD_VALUES& values, INPUT_REC& rec,
                                         ListingId& id) {
  lost_server_ = false;
  if (batch_failed_) return ListingOutcome::kWriteError;
  INPUT_REC packed = rec;
  packed.PACKED_ARRAY.fill(0);
  if (!CHPACK(values, packed)) return ListingOutcome::kTooLong;
  std::string key1, key2;
  make_listing_keys(values, key1, key2);
  if (copy_key_set_.count(key1) > 0) return ListingOutcome::kCodeOnFile;
  const auto broke = [this] {
    batch_broke();
    return lost_server_ ? ListingOutcome::kUnreachable : ListingOutcome::kWriteError;
  };
  if (!look_first_ && !db_.in_copy() && !open_copy()) return broke();
  append_copy_row(copy_rows_, values, packed, key1, key2, desk());
  copy_ends_.push_back(copy_rows_.size());
  copy_key_set_.insert(key1);
  copy_keys_.push_back(std::move(key1));
  copy_places_.push_back(batch_stores_++);
  rec = packed;
  id = 0;
  if (db_.in_copy() && copy_rows_.size() - unsent_ >= kCopyPiece && !put_unsent()) return broke();
  if (static_cast<int>(copy_keys_.size()) >= kCopyRows && send_deferred() != files::Fault::kNone)
    return lost_server_ ? ListingOutcome::kUnreachable : ListingOutcome::kWriteError;
  return ListingOutcome::kDone;
}

const std::string& PostgresBook::desk() {
  if (desk_.empty()) desk_ = platform::desk_name();
  return desk_;
}

namespace {

const std::string& copy_sql() {
  static const std::string kSql = [] {
    std::string cols;
    for (const std::string& c : written_columns()) cols += (cols.empty() ? "" : ", ") + c;
    return "COPY listings (" + cols + ") FROM STDIN";
  }();
  return kSql;
}

}  // namespace

bool PostgresBook::open_copy() {
  return db_.run("SAVEPOINT listing_copy") && db_.copy_begin(copy_sql());
}

bool PostgresBook::put_unsent() {
  const bool sent =
      db_.copy_put(std::string_view(copy_rows_).substr(unsent_, copy_rows_.size() - unsent_));
  unsent_ = copy_rows_.size();
  return sent;
}

void PostgresBook::clear_copy() {
  copy_rows_.clear();
  copy_ends_.clear();
  copy_keys_.clear();
  copy_key_set_.clear();
  copy_places_.clear();
  unsent_ = 0;
}

files::Fault PostgresBook::batch_broke() {
  batch_failed_ = true;
  const pg::Failure failure = db_.failure();
  if (db_.in_copy()) db_.copy_cancel();
  lost_server_ = failure == pg::Failure::kUnreachable || !db_.connected();
  clear_copy();
  return files::Fault::kIoError;
}

files::Fault PostgresBook::send_deferred() {
  if (batch_failed_) return files::Fault::kIoError;
  if (db_.in_copy()) {
    const bool put = put_unsent();
    const bool ended = db_.copy_end();
    if (ended && put) {
      if (!db_.run("RELEASE SAVEPOINT listing_copy")) return batch_broke();
      clear_copy();
      return files::Fault::kNone;
    }
    if (!put || db_.failure() != pg::Failure::kTaken) return batch_broke();
    // A code key on file: the COPY is undone, and its rows are sent again
    // below once their keys have been looked up.
    if (!db_.run("ROLLBACK TO SAVEPOINT listing_copy") ||
        !db_.run("RELEASE SAVEPOINT listing_copy"))
      return batch_broke();
  }
  if (copy_keys_.empty()) return files::Fault::kNone;
  // The rows' code keys looked up, and the rows whose keys are free sent.
  std::vector<std::string> hex;
  hex.reserve(copy_keys_.size());
  for (const std::string& k : copy_keys_) hex.push_back(hex_of(k));
  pg::Rows rows;
  if (!db_.run("SELECT code_key FROM listings WHERE code_key = ANY($1::bytea[])",
               {pg::Param::text(pg::array_literal(hex))}, rows))
    return batch_broke();
  std::unordered_set<std::string> taken;
  for (int r = 0; r < rows.count(); ++r) taken.insert(rows.bytes(r, 0));
  std::string data;
  data.reserve(copy_rows_.size());
  for (std::size_t i = 0, from = 0; i < copy_keys_.size(); from = copy_ends_[i++]) {
    if (taken.count(copy_keys_[i]) > 0)
      refused_.push_back(copy_places_[i]);
    else
      data.append(copy_rows_, from, copy_ends_[i] - from);
  }
  // Where keys were on file, more may follow (a file imported again): the
  // next rows are looked up before they are sent, until a lookup finds none.
  look_first_ = !taken.empty();
  if (!data.empty() && !db_.copy_in(copy_sql(), data)) return batch_broke();
  clear_copy();
  return files::Fault::kNone;
}

files::Fault PostgresBook::send_batch(std::vector<int>& refused) {
  refused.clear();
  if (!in_batch_) return files::Fault::kNone;
  const files::Fault why = send_deferred();
  refused.swap(refused_);
  refused_.clear();
  return why;
}

files::Fault PostgresBook::commit_batch() {
  if (!in_batch_) return files::Fault::kNone;
  lost_server_ = false;
  commit_unknown_ = false;
  files::Fault why = send_deferred();
  long long token = 0;
  if (why == files::Fault::kNone && !(mark_change(token) && db_.commit())) {
    why = files::Fault::kIoError;
    lost_server_ = db_.failure() == pg::Failure::kUnreachable || !db_.connected();
    // A commit whose connection broke may have been kept: the token says.
    if (token != 0 && db_.failure() == pg::Failure::kUnreachable) {
      const ListingOutcome kept = commit_outcome(token);
      if (kept == ListingOutcome::kDone) why = files::Fault::kNone;
      lost_server_ = kept != ListingOutcome::kDone;
      commit_unknown_ = kept == ListingOutcome::kUnknown;
    }
  }
  if (why != files::Fault::kNone && db_.connected()) db_.run("ROLLBACK");
  end_batch();
  return why;
}

void PostgresBook::cancel_batch() {
  if (!in_batch_) return;
  if (db_.in_copy()) db_.copy_cancel();
  if (db_.connected()) db_.run("ROLLBACK");
  end_batch();
}

void PostgresBook::end_batch() {
  in_batch_ = false;
  batch_failed_ = false;
  batch_stores_ = 0;
  clear_copy();
  refused_.clear();
  // What this desk knew of the listings may have been rolled back.
  seen_.clear();
  cache_.clear();
}

// --- the walk and the check ------------------------------------------------

bool PostgresBook::walk_stored(const std::function<void(const StoredListing&)>& visit,
                               std::vector<std::string>& problems) {
  lost_server_ = false;
  auto unreachable = [&] {
    lost_server_ = true;
    problems.push_back(unreachable_message() + ".");
    return false;
  };
  if (!ensure_connected()) return unreachable();
  // One snapshot for the whole walk, unless it runs inside a batch (whose
  // stores sent so far it then sees).
  const bool own = !in_batch_;
  if (send_deferred() != files::Fault::kNone) {
    if (lost_server_) return unreachable();
    problems.push_back("The book cannot be read: " + trimmed(db_.error()));
    return false;
  }
  if (own && !db_.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY") &&
      !(reconnected() && db_.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")))
    return unreachable();
  auto end = [&](bool ok) {
    if (own && db_.connected()) db_.run(ok ? "COMMIT" : "ROLLBACK");
    return ok;
  };
  pg::Rows rows;
  if (!db_.run("SELECT to_regclass('listings') IS NOT NULL", {}, rows)) {
    end(false);
    return unreachable();
  }
  if (rows.text(0, 0) != "t") {
    problems.push_back(
        "The book has no listing tables; \"keystead-files init --book\" makes them.");
    return end(false);
  }
  StoredListing l;
  for (ListingId after = 0;;) {
    if (!db_.run("SELECT " + walk_columns() + " FROM listings WHERE id > $1 ORDER BY id LIMIT " +
                     std::to_string(kWalkBatch),
                 {id_param(after)}, rows)) {
      const bool lost = db_.failure() == pg::Failure::kUnreachable || !db_.connected();
      if (!lost) problems.push_back("The book cannot be read: " + trimmed(db_.error()));
      end(false);
      return lost ? unreachable() : false;
    }
    for (int r = 0; r < rows.count(); ++r) {
      walk_listing(rows, r, l);
      visit(l);
      after = l.id;
    }
    if (rows.count() < kWalkBatch) break;
  }
  return end(true);
}

void PostgresBook::check(bool keys_from_mask, SetCheck& out) {
  out = SetCheck{};
  lost_server_ = false;
  auto unreadable = [&out](std::string sentence) {
    out.readable = false;
    out.problems.push_back(std::move(sentence));
  };
  if (!ensure_connected()) {
    lost_server_ = true;
    return unreadable(unreachable_message() + ".");
  }
  pg::Rows rows;
  const bool own = !in_batch_;
  if (send_deferred() != files::Fault::kNone) {
    if (lost_server_) return unreadable(unreachable_message() + ".");
    return unreadable("The book cannot be read: " + trimmed(db_.error()));
  }
  if (own && !db_.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY") &&
      !(reconnected() && db_.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"))) {
    lost_server_ = true;
    return unreadable(unreachable_message() + ".");
  }
  struct End {
    PostgresBook& book;
    bool own;
    ~End() {
      if (own && book.db_.connected()) book.db_.run("ROLLBACK");
    }
  } end{*this, own};
  auto failed = [&] {
    if (db_.failure() == pg::Failure::kUnreachable || !db_.connected()) {
      lost_server_ = true;
      return unreadable(unreachable_message() + ".");
    }
    unreadable("The book cannot be read: " + trimmed(db_.error()));
  };

  // The schema: this program's version.
  if (!db_.run("SELECT to_regclass('keystead_book_schema') IS NOT NULL", {}, rows)) return failed();
  if (rows.text(0, 0) != "t")
    return unreadable("The book has no listing tables; \"keystead-files init --book\" makes them.");
  if (!db_.run("SELECT coalesce(max(version), 0) FROM keystead_book_schema", {}, rows))
    return failed();
  if (rows.number(0, 0) != book_schema_version())
    return unreadable("The book's tables are at schema version " + rows.text(0, 0) +
                      "; this program reads version " + num(book_schema_version()) +
                      " (\"keystead-files init --book\" upgrades them).");

  // In SQL: the indexes there and usable, the code key unique.
  if (!db_.run("SELECT c.relname, x.indisunique, x.indisvalid AND x.indisready FROM pg_index x "
               "JOIN pg_class c ON c.oid = x.indexrelid WHERE x.indrelid = 'listings'::regclass",
               {}, rows))
    return failed();
  for (const book_rows::BookIndex& want : book_rows::book_indexes()) {
    int at = -1;
    for (int r = 0; r < rows.count(); ++r)
      if (rows.text(r, 0) == want.name) at = r;
    if (at < 0)
      out.problems.push_back(std::string("The book's index ") + want.name + " (" + want.what +
                             ") is missing; every listing is to be filed in it.");
    else if (rows.text(at, 2) != "t")
      out.problems.push_back(std::string("The book's index ") + want.name + " (" + want.what +
                             ") is not valid; REINDEX INDEX " + want.name + " makes it anew.");
    else if (want.unique && rows.text(at, 1) != "t")
      out.problems.push_back(std::string("The book's index ") + want.name + " (" + want.what +
                             ") is not unique; no two listings may share a code key.");
  }
  // In SQL: the triggers that make the search columns there and enabled;
  // without them a row added or changed by other means could be kept out of
  // the scans that ask for it.
  if (!db_.run("SELECT tgname FROM pg_trigger WHERE tgrelid = 'listings'::regclass "
               "AND tgenabled <> 'D' AND NOT tgisinternal",
               {}, rows))
    return failed();
  for (const book_rows::BookColumn& want : book_rows::search_triggers()) {
    bool there = false;
    for (int r = 0; r < rows.count(); ++r) there |= rows.text(r, 0) == want.name;
    if (!there)
      out.problems.push_back(std::string("The book's trigger ") + want.name + " (" + want.what +
                             ") is missing or disabled; the searches could pass over listings "
                             "written by other means.");
  }
  // In SQL: no two rows with one stored code key (the unique index's rule,
  // for a book whose index is missing), and the code and second field
  // columns the same as the form's first two values.
  if (!db_.run("SELECT min(id), max(id), code_key FROM listings GROUP BY code_key "
               "HAVING count(*) > 1 ORDER BY min(id)",
               {}, rows))
    return failed();
  for (int r = 0; r < rows.count(); ++r)
    out.problems.push_back("The book's listings " + rows.text(r, 0) + " and " + rows.text(r, 1) +
                           " have the same listing code key " + quoted(rows.bytes(r, 2)) +
                           "; no two listings may share one.");
  if (!db_.run("SELECT id FROM listings WHERE code IS DISTINCT FROM field_values[1] "
               "OR second_field IS DISTINCT FROM field_values[2] ORDER BY id",
               {}, rows))
    return failed();
  for (int r = 0; r < rows.count(); ++r)
    out.problems.push_back(unreadable_sentence(
        rows.number(r, 0), "its code or second_field column is not its first or second value"));

  // Row by row, by the rules the program's own code holds: the values make a
  // listing, its keys are the folded values (padded to the form's lengths
  // with keys_from_mask), and each typed column reads as its text.
  std::vector<std::pair<std::string, ListingId>> codes;
  std::vector<std::pair<ListingId, std::string>> sentences;
  StoredListing l;
  for (ListingId after = 0;;) {
    if (!db_.run("SELECT " + walk_columns() +
                     ", search_keys, form_shape FROM listings WHERE id > $1 ORDER BY id LIMIT " +
                     std::to_string(kWalkBatch),
                 {id_param(after)}, rows))
      return failed();
    for (int r = 0; r < rows.count(); ++r) {
      ++out.listings;
      after = rows.number(r, 0);
      if (!walk_listing(rows, r, l)) {
        sentences.emplace_back(l.id, l.problem);
        continue;
      }
      FIELD_VALUES values = l.values;
      if (keys_from_mask) PAD_FIELDS(values);
      std::string key1, key2;
      make_listing_keys(values, key1, key2);
      const std::string who = "The book's listing " + num(l.id) + " (listing code " +
                              quoted(trimmed(l.values[1])) + ")";
      if (rows.bytes(r, 3) != key1)
        sentences.emplace_back(l.id, who + " is filed under the code key " +
                                         quoted(rows.bytes(r, 3)) + ", but its key is " +
                                         quoted(key1) + ".");
      if (rows.bytes(r, 4) != key2)
        sentences.emplace_back(l.id, who + " is filed under the second key " +
                                         quoted(rows.bytes(r, 4)) + ", but its key is " +
                                         quoted(key2) + ".");
      codes.emplace_back(std::move(key1), l.id);
      if (!same_number(rows, r, 5, l.values[kPriceValue]))
        sentences.emplace_back(l.id, who + ": its price column is not what its price " +
                                         quoted(trimmed(l.values[kPriceValue])) + " reads as.");
      int c = 6;
      for (const MarketField& f : kMarketFields) {
        const std::string& text = l.rec.*f.member;
        ++c;
        if (f.kind == MarketKind::kText) continue;
        const bool same = f.kind == MarketKind::kDate ? same_date(rows, r, c, text)
                                                      : same_number(rows, r, c, text);
        if (!same)
          sentences.emplace_back(l.id, who + ": its " + column_of(f) + " column is not what " +
                                           quoted(trimmed(text)) + " reads as.");
        ++c;
      }
      // The search columns, as this desk would write them.
      std::vector<std::string> keys;
      if (rows.is_null(r, c) || !pg::parse_array(rows.text(r, c), keys) ||
          keys != book_rows::search_keys_of(l.values, l.rec) || rows.is_null(r, c + 1) ||
          rows.text(r, c + 1) != book_rows::form_shape_of(l.values))
        sentences.emplace_back(l.id, who +
                                         ": its search columns are not what its values make, "
                                         "so searches could pass over it (an UPDATE of the row "
                                         "makes them anew).");
    }
    if (rows.count() < kWalkBatch) break;
  }
  // Keys made from the values that two listings share (the form's lengths
  // changed since they were stored), named at each listing after the first.
  name_shared_codes(codes, [&](ListingId first, ListingId other, const std::string& key) {
    sentences.emplace_back(other, "The book's listings " + num(first) + " and " + num(other) +
                                      " have the same listing code key " + quoted(key) +
                                      "; no two listings may share one.");
  });
  std::stable_sort(sentences.begin(), sentences.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& s : sentences) out.problems.push_back(std::move(s.second));
}

void PostgresBook::rebuild_indexes(const KeepLeftOut&, IndexRebuild& out) {
  // The server writes its indexes with the rows in every transaction, so
  // there is nothing to make anew; the count says what they file.
  out = IndexRebuild{};
  try {
    out.indexed = count();
    out.done = true;
  } catch (const SetUnavailable& u) {
    lost_server_ = u.why == ACCESS::kUnreachable;
    out.busy = u.why == ACCESS::kGaveUp;
    out.refusals.push_back(lost_server_ ? unreachable_message() + "."
                                        : "The book cannot be read now.");
  }
  close();
}

bool PostgresBook::read_form(std::string& bytes) {
  bytes.clear();
  if (!ensure_connected()) {
    lost_server_ = true;
    return false;
  }
  pg::Rows rows;
  if (!db_.run("SELECT mask FROM listing_form", {}, rows) || rows.count() == 0) return false;
  bytes = rows.bytes(0, 0);
  return true;
}

bool PostgresBook::install_form(std::string& used) {
  used.clear();
  std::string bytes;
  if (!read_form(bytes)) return false;
  const std::string mask = padded_mask(bytes);
  if (!base::install_mask(reinterpret_cast<const std::uint8_t*>(mask.data()), mask.size()))
    return false;
  used = "the book's form";
  return true;
}

}  // namespace storage
