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
// stores are kept back, kCopyRows at most, and sent by one COPY into the
// table after one statement has found which of their code keys are on file
// already: those stores are left out and named by send_batch.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/screen_mask.h"
#include "book/postgres_book.h"
#include "book/postgres_criteria.h"
#include "book/postgres_rows.h"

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

// One change's parameters as a line of COPY's text format.
std::string copy_line(const std::vector<pg::Param>& params) {
  std::string line;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) line += '\t';
    const pg::Param& p = params[i];
    if (!p.value)
      line += "\\N";
    else if (p.binary)
      pg::append_copy_bytes(line, *p.value);
    else
      pg::append_copy_text(line, *p.value);
  }
  line += '\n';
  return line;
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
  if (std::find(deferred_keys_.begin(), deferred_keys_.end(), key1) != deferred_keys_.end())
    return ListingOutcome::kCodeOnFile;
  deferred_lines_.push_back(copy_line(change_params(values, packed)));
  deferred_keys_.push_back(std::move(key1));
  deferred_places_.push_back(batch_stores_++);
  rec = packed;
  id = 0;
  if (static_cast<int>(deferred_lines_.size()) >= kCopyRows &&
      send_deferred() != files::Fault::kNone)
    return lost_server_ ? ListingOutcome::kUnreachable : ListingOutcome::kWriteError;
  return ListingOutcome::kDone;
}

files::Fault PostgresBook::send_deferred() {
  if (batch_failed_) return files::Fault::kIoError;
  if (deferred_lines_.empty()) return files::Fault::kNone;
  auto failed = [this] {
    batch_failed_ = true;
    lost_server_ = db_.failure() == pg::Failure::kUnreachable || !db_.connected();
    deferred_lines_.clear();
    deferred_keys_.clear();
    deferred_places_.clear();
    return files::Fault::kIoError;
  };
  std::vector<std::string> hex;
  hex.reserve(deferred_keys_.size());
  for (const std::string& k : deferred_keys_) hex.push_back(hex_of(k));
  pg::Rows rows;
  if (!db_.run("SELECT code_key FROM listings WHERE code_key = ANY($1::bytea[])",
               {pg::Param::text(pg::array_literal(hex))}, rows))
    return failed();
  std::unordered_set<std::string> taken;
  for (int r = 0; r < rows.count(); ++r) taken.insert(rows.bytes(r, 0));
  std::string data;
  std::size_t size = 0;
  for (const std::string& line : deferred_lines_) size += line.size();
  data.reserve(size);
  for (std::size_t i = 0; i < deferred_lines_.size(); ++i) {
    if (taken.count(deferred_keys_[i]) > 0)
      refused_.push_back(deferred_places_[i]);
    else
      data += deferred_lines_[i];
  }
  std::string cols;
  for (const std::string& c : written_columns()) cols += (cols.empty() ? "" : ", ") + c;
  if (!data.empty() && !db_.copy_in("COPY listings (" + cols + ") FROM STDIN", data))
    return failed();
  deferred_lines_.clear();
  deferred_keys_.clear();
  deferred_places_.clear();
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
  if (db_.connected()) db_.run("ROLLBACK");
  end_batch();
}

void PostgresBook::end_batch() {
  in_batch_ = false;
  batch_failed_ = false;
  batch_stores_ = 0;
  deferred_lines_.clear();
  deferred_keys_.clear();
  deferred_places_.clear();
  refused_.clear();
  // What this desk knew of the listings may have been rolled back.
  seen_.clear();
}

// --- the walk and the check ------------------------------------------------

bool PostgresBook::walk_stored(const std::function<void(const StoredListing&)>& visit,
                               std::vector<std::string>& problems) {
  lost_server_ = false;
  auto unreachable = [&] {
    lost_server_ = true;
    problems.push_back(std::string(kUnreachableMessage) + ".");
    return false;
  };
  if (!ensure_connected()) return unreachable();
  // One snapshot for the whole walk, unless it runs inside a batch.
  const bool own = !in_batch_;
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
    return unreadable(std::string(kUnreachableMessage) + ".");
  }
  pg::Rows rows;
  const bool own = !in_batch_;
  if (own && !db_.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY") &&
      !(reconnected() && db_.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"))) {
    lost_server_ = true;
    return unreadable(std::string(kUnreachableMessage) + ".");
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
      return unreadable(std::string(kUnreachableMessage) + ".");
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
  std::sort(codes.begin(), codes.end());
  for (std::size_t i = 1, first = 0; i < codes.size(); ++i) {
    if (codes[i].first != codes[first].first) {
      first = i;
      continue;
    }
    sentences.emplace_back(codes[i].second,
                           "The book's listings " + num(codes[first].second) + " and " +
                               num(codes[i].second) + " have the same listing code key " +
                               quoted(codes[i].first) + "; no two listings may share one.");
  }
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
    out.refusals.push_back(lost_server_ ? std::string(kUnreachableMessage) + "."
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
