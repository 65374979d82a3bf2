// The rows a desk keeps of a book in PostgreSQL (postgres_cache.h) and how
// the server keeps them current: the notices read alone (what each says is
// given up), then against the real server: lookups, recalls and the walk
// served from what is kept; after an administrator's statements the desk's
// lookups and walk are the server's, and only the rows named are fetched
// again; a killed connection and a restarted server leave nothing kept; the
// bound on the rows kept; and a kept row that went stale unheard still
// cannot carry a stale edit or delete through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "book/listing_book.h"
#include "book/pg_connection.h"
#include "book/postgres_book.h"
#include "book/postgres_cache.h"
#include "platform/timing.h"
#include "support/harness.h"
#include "support/postgres_support.h"
#include "support/storage_support.h"

namespace {

using namespace storage;
using storage_test::listing;

// --- the notices, read alone ----------------------------------------------

RowCache::Row row(ListingId id, const std::string& code, const std::string& second) {
  RowCache::Row r;
  r.id = id;
  r.version = 1;
  r.code_key = code;
  r.second_key = second;
  return r;
}

TEST(RowCacheNotices, EachNoticeGivesUpWhatItNamesAndNoMore) {
  struct Case {
    const char* why;
    std::string payload;
    std::vector<ListingId> kept;
    bool block_kept;
  };
  // Rows 1, 2, 3 under the second keys A, B, C; the block holds 1 and 2
  // (from the start, not to the end of the book): its keys reach to B.
  const Case cases[] = {
      {"everything", "*", {}, false},
      {"listings added", "+", {1, 2, 3}, false},
      {"a row outside the block changed", "3", {1, 2}, true},
      {"a row of the block changed", "2", {1, 3}, false},
      {"a row moved to a key within the block", "3:42", {1, 2}, false},
      {"a row moved to a key past the block", "3:43", {1, 2}, true},
      {"several rows", "1,3", {2}, false},
      {"a handle that cannot be read", "x1", {}, false},
      {"an odd key", "3:4", {}, false},
      {"an empty notice", "", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RowCache cache;
    cache.keep(row(1, "K1", "A"));
    cache.keep(row(2, "K2", "B"));
    cache.keep(row(3, "K3", "C"));
    cache.keep_block("", 0, {row(1, "K1", "A"), row(2, "K2", "B")}, false);
    cache.apply_notice(c.payload);
    std::vector<ListingId> kept;
    for (ListingId id : {1, 2, 3})
      if (cache.by_id(id) != nullptr) kept.push_back(id);
    EXPECT_EQ(kept, c.kept);
    const RowCache::Row* next = nullptr;
    EXPECT_EQ(cache.step_in_block("", 0, next), c.block_kept);
  }
}

TEST(RowCacheNotices, TheBlockAnswersOnlyTheStepsItReaches) {
  RowCache cache;
  cache.keep(row(2, "K2", "A"));
  cache.keep(row(5, "K5", "B"));
  cache.keep_block("A", 1, {row(2, "K2", "A"), row(5, "K5", "B")}, false);
  struct Case {
    const char* why;
    std::string key;
    ListingId id;
    bool answered;
    ListingId next;
  };
  const Case cases[] = {
      {"before the block's start", "A", 0, false, 0},
      {"at its start", "A", 1, true, 2},
      {"between its rows", "A", 3, true, 5},
      {"at its last row, the book going on", "B", 5, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const RowCache::Row* next = nullptr;
    EXPECT_EQ(cache.step_in_block(c.key, c.id, next), c.answered);
    EXPECT_EQ(next ? next->id : 0, c.next);
  }
  cache.forget(5);
  const RowCache::Row* gone = nullptr;
  EXPECT_FALSE(cache.step_in_block("A", 3, gone)) << "the next row is no longer kept";
  // A second block from where the first ends, to the end of the book.
  cache.keep(row(7, "K7", "C"));
  cache.keep_block("B", 5, {row(7, "K7", "C")}, true);
  const RowCache::Row* next7 = nullptr;
  EXPECT_TRUE(cache.step_in_block("B", 5, next7));
  EXPECT_EQ(next7 ? next7->id : 0, 7);
  const RowCache::Row sentinel;
  const RowCache::Row* next = &sentinel;
  EXPECT_TRUE(cache.step_in_block("C", 7, next)) << "a block to the end of the book ends the walk";
  EXPECT_EQ(next, nullptr);
}

TEST(RowCacheNotices, ACodeIsKeptByOneRowAndTheLimitGivesUpTheLeastUsed) {
  RowCache cache(2);
  cache.keep(row(1, "K1", "A"));
  cache.keep(row(2, "K1", "B"));  // K1 recoded onto row 2 since row 1 was read
  EXPECT_EQ(cache.by_id(1), nullptr);
  ASSERT_NE(cache.by_code("K1"), nullptr);
  EXPECT_EQ(cache.by_code("K1")->id, 2);
  cache.keep(row(3, "K3", "C"));
  cache.by_id(2);  // used: row 3 is now the least recently used
  cache.keep(row(4, "K4", "D"));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_NE(cache.by_id(2), nullptr);
  EXPECT_EQ(cache.by_id(3), nullptr);
  EXPECT_EQ(cache.by_code("K3"), nullptr);
  cache.set_limit(0);
  EXPECT_EQ(cache.size(), 0u);
  cache.keep(row(5, "K5", "E"));
  EXPECT_EQ(cache.size(), 0u) << "a limit of 0 keeps nothing";
}

// KEYSTEAD_BOOK_ROWS sets the bound of a book made after it; what is no
// count leaves the default.
TEST(RowCacheNotices, KeysteadBookRowsSetsTheBound) {
  struct Case {
    const char* value;  // nullptr: unset
    std::size_t rows;
  };
  const Case cases[] = {
      {nullptr, RowCache::kDefaultRows},
      {"500", 500},
      {"0", 0},
      {"", RowCache::kDefaultRows},
      {"-3", RowCache::kDefaultRows},
      {"12k", RowCache::kDefaultRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value != nullptr)
      setenv("KEYSTEAD_BOOK_ROWS", c.value, 1);
    else
      unsetenv("KEYSTEAD_BOOK_ROWS");
    EXPECT_EQ(PostgresBook("host=/nonexistent").cache_rows(), c.rows);
  }
  unsetenv("KEYSTEAD_BOOK_ROWS");
}

// --- against the server -----------------------------------------------------

constexpr int kRows = 250;

std::string code_at(int i) { return "C" + std::to_string(1000 + i); }
// Ten second fields of 25 listings each: S0 to S9.
std::string second_at(int i) { return "S" + std::to_string(i % 10); }

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string key1(const std::string& code) {
  std::string k1, k2;
  make_listing_keys(listing(code, ""), k1, k2);
  return k1;
}

// "code/second/price" of a listing.
std::string text_of(const INPUT_REC& rec) {
  FIELD_VALUES v;
  std::int16_t status = 0;
  if (!INPUNPACK(rec, v, status)) return "?";
  return trimmed(v[1]) + "/" + trimmed(v[2]) + "/" + trimmed(v[3]);
}

class BookCache : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    SKIP_WITHOUT_POSTGRES();
    storage_test::small_mask();
  }
  void TearDown() override {
    book.reset();
    harness::Test::TearDown();
  }
  // A book of kRows listings at conninfo, open.
  void open_book(const std::string& conninfo) {
    conninfo_ = conninfo;
    book = pg_test::made_book(conninfo);
    ASSERT_NE(book, nullptr);
    files::Fault why = files::Fault::kNone;
    ASSERT_EQ(book->begin_batch(why), ACCESS::kHeld);
    for (int i = 0; i < kRows; ++i) {
      INPUT_REC rec;
      NORMALISE_MARKET(rec);
      ListingId id = 0;
      ASSERT_EQ(book->store(listing(code_at(i), second_at(i)), rec, id), ListingOutcome::kDone);
    }
    ASSERT_EQ(book->commit_batch(), files::Fault::kNone);
  }
  bool sql(const std::string& statements) {
    std::string error;
    const bool ok = pg_test::run_sql(conninfo_, statements, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  // Another desk's change has been made: its notice has come to this desk's
  // socket, and the clock moves on a millisecond (as at a key press), so
  // that the next read takes it in.
  void heard() {
    EXPECT_TRUE(pg_test::await_readable(book->notice_socket()));
    timing::delay(1);
  }

  // Every listing looked up by code at this desk, and as the server holds
  // them: "code/second/price" of each found, in the codes' order.
  std::vector<std::string> codes() {
    std::vector<std::string> all;
    for (int i = 0; i < kRows; ++i) all.push_back(code_at(i));
    all.push_back("N1");
    return all;
  }
  std::string looked_up() {
    std::string out;
    for (const std::string& code : codes()) {
      ListingId id = 0;
      INPUT_REC rec;
      if (book->find_by_code(key1(code), id, rec)) out += text_of(rec) + ";";
    }
    return out;
  }
  std::string on_server_by_code() {
    std::string out;
    for (const std::string& code : codes())
      if (const std::string s = pg_test::query(
              conninfo_,
              "SELECT rtrim(field_values[1]) || '/' || rtrim(field_values[2]) || '/' "
              "|| rtrim(field_values[3]) FROM listings WHERE code_key = '" +
                  key1(code) + "'::bytea");
          !s.empty())
        out += s + ";";
    return out;
  }
  // The walk by the second field from (key, id) on at this desk (steps: at
  // most so many), and the server's rows after (key, id) in its order.
  std::string walked(std::string& key, ListingId& id, int steps = 1 << 30) {
    std::string out;
    INPUT_REC rec;
    for (int s = 0; s < steps && book->next_by_second(key, id, rec); ++s) out += text_of(rec) + ";";
    return out;
  }
  std::string on_server_after(const std::string& key, ListingId id) {
    std::string hex;
    for (unsigned char c : key) {
      static constexpr char kHex[] = "0123456789abcdef";
      hex += kHex[c >> 4];
      hex += kHex[c & 15];
    }
    return pg_test::query(
        conninfo_,
        "SELECT coalesce(string_agg(rtrim(field_values[1]) || '/' || rtrim(field_values[2]) || "
        "'/' || rtrim(field_values[3]) || ';', '' ORDER BY second_key, id), '') FROM listings "
        "WHERE (second_key, id) > ('\\x" +
            hex + "'::bytea, " + std::to_string(id) + ")");
  }

  std::string conninfo_;
  std::unique_ptr<PostgresBook> book;
};

TEST_F(BookCache, KeptRowsServeLookupsRecallsAndTheWalkWithoutAskingTheServer) {
  open_book(pg_test::fresh_book());
  const std::string first = looked_up();
  EXPECT_EQ(first, on_server_by_code());
  long before = book->rows_read();
  EXPECT_EQ(looked_up(), first);
  EXPECT_EQ(book->rows_read(), before) << "every lookup came from the rows kept";

  ListingId id = 0;
  INPUT_REC rec;
  ASSERT_TRUE(book->find_by_code(key1(code_at(7)), id, rec));
  EXPECT_TRUE(book->read(id, rec));
  EXPECT_TRUE(book->read_if_filed(id, key1(code_at(7)), rec));
  EXPECT_FALSE(book->read_if_filed(id, key1(code_at(8)), rec));
  EXPECT_EQ(text_of(rec), code_at(7) + "/" + second_at(7) + "/100");
  EXPECT_EQ(book->rows_read(), before);

  // The walk reads kWalkBlock rows at a time, and the second walk none.
  std::string key;
  id = 0;
  before = book->rows_read();
  const std::string walk = walked(key, id);
  EXPECT_EQ(walk, on_server_after("", 0));
  EXPECT_EQ(book->rows_read() - before, kRows);
  key.clear();
  id = 0;
  before = book->rows_read();
  EXPECT_EQ(walked(key, id), walk);
  EXPECT_EQ(book->rows_read(), before);
  EXPECT_GT(book->bytes_kept(), book->rows_kept() * sizeof(RecordBytes));
}

// The notices are taken in once the clock has moved a millisecond: reads in
// one burst are one copy of what the desk keeps, and the first read after
// (as after a key press) shows the change.
TEST_F(BookCache, ReadsWithinOneMillisecondAreOneCopyAndTheNextShowsTheChange) {
  open_book(pg_test::fresh_book());
  ListingId id = 0;
  INPUT_REC rec;
  ASSERT_TRUE(book->find_by_code(key1(code_at(3)), id, rec));
  sql("UPDATE listings SET field_values[3] = '444' WHERE id = " + std::to_string(id));
  ASSERT_TRUE(pg_test::await_readable(book->notice_socket()));
  ASSERT_TRUE(book->find_by_code(key1(code_at(3)), id, rec));
  EXPECT_EQ(text_of(rec), code_at(3) + "/" + second_at(3) + "/100");
  timing::delay(1);
  ASSERT_TRUE(book->find_by_code(key1(code_at(3)), id, rec));
  EXPECT_EQ(text_of(rec), code_at(3) + "/" + second_at(3) + "/444");
}

// An administrator's statements at the server, each after this desk has
// looked up every listing and walked ten steps: the desk's lookups and the
// rest of its walk are then the server's, and its lookups fetch again only
// the rows the notice named.
TEST_F(BookCache, AfterAnAdministratorsStatementsLookupsAndTheWalkAreTheServers) {
  struct Case {
    const char* why;
    std::string sql;
    long fetched_again;  // rows the lookups of every code fetch again
  };
  const Case cases[] = {
      // The walk has taken ten steps of S0 (handles 1, 11, ... 91); its block
      // holds S0 to S3.
      {"one listing's price, in the block",
       "UPDATE listings SET field_values[3] = '777' WHERE id = 2", 1},
      {"one listing's price, past the block",
       "UPDATE listings SET field_values[3] = '777' WHERE id = 5", 1},
      {"one listing removed", "DELETE FROM listings WHERE id = 12", 0},
      {"a listing added",
       "INSERT INTO listings (code, second_field, code_key, second_key, field_values) "
       "SELECT 'N1', second_field, 'N1        '::bytea, second_key, "
       "ARRAY['N1        '] || field_values[2:] FROM listings WHERE id = 1",
       1},
      {"every listing's price", "UPDATE listings SET field_values[3] = '1'", kRows},
      {"a listing moved into the walk's place",
       "UPDATE listings SET second_field = 'S0', second_key = 'S0             '::bytea, "
       "field_values[2] = 'S0             ' WHERE id = 250",
       1},
      {"a listing the walk read ahead moved away",
       "UPDATE listings SET second_field = 'S9', second_key = 'S9             '::bytea, "
       "field_values[2] = 'S9             ' WHERE id = 111",
       1},
      {"the book emptied", "TRUNCATE listings", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    open_book(pg_test::fresh_book());
    looked_up();
    std::string key;
    ListingId id = 0;
    walked(key, id, 10);
    sql(c.sql);
    heard();
    const long before = book->rows_read();
    EXPECT_EQ(looked_up(), on_server_by_code());
    EXPECT_EQ(book->rows_read() - before, c.fetched_again);
    const std::string rest_on_server = on_server_after(key, id);
    EXPECT_EQ(walked(key, id), rest_on_server);
  }
}

// Whatever breaks the connection may have lost notices: nothing the desk
// kept is used after it. The administrator's change is made while the desk
// is cut off, so no notice of it can reach the desk.
TEST_F(BookCache, AKilledConnectionOrARestartedServerLeavesNothingKept) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "the server restarted" : "the connection killed");
    std::unique_ptr<pg_test::PrivateServer> server;
    if (restart) {
      server = std::make_unique<pg_test::PrivateServer>();
      ASSERT_TRUE(server->ok());
      open_book(server->conninfo());
    } else {
      open_book(pg_test::fresh_book());
    }
    looked_up();
    std::string key;
    ListingId id = 0;
    walked(key, id);
    if (restart) {
      ASSERT_TRUE(server->halt());
      ASSERT_TRUE(server->resume());
    } else {
      sql("SELECT pg_terminate_backend(" + std::to_string(book->server_process()) + ")");
      // The server's last word to the desk (FATAL) is there: the desk's
      // server process has gone.
      EXPECT_TRUE(pg_test::await_readable(book->notice_socket()));
    }
    sql("UPDATE listings SET field_values[3] = '555' WHERE id IN (3, 4)");
    // A key press later the desk adds a listing, which meets the lost
    // connection first and connects again.
    timing::delay(1);
    INPUT_REC added;
    NORMALISE_MARKET(added);
    ListingId made = 0;
    ASSERT_EQ(book->store(listing("N1", "S5"), added, made), ListingOutcome::kDone);
    EXPECT_EQ(looked_up(), on_server_by_code());
    key.clear();
    id = 0;
    EXPECT_EQ(walked(key, id), on_server_after("", 0));
    book.reset();
  }
}

TEST_F(BookCache, TheRowsKeptStayWithinTheirBound) {
  open_book(pg_test::fresh_book());
  EXPECT_EQ(book->cache_rows(), RowCache::kDefaultRows);
  book->set_cache_rows(10);
  ListingId id = 0;
  INPUT_REC rec;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(book->find_by_code(key1(code_at(i)), id, rec));
  EXPECT_EQ(book->rows_kept(), 10u);
  EXPECT_LE(book->bytes_kept(), 10 * RowCache::kRowBytes);
  long before = book->rows_read();
  for (int i = 40; i < 50; ++i) ASSERT_TRUE(book->find_by_code(key1(code_at(i)), id, rec));
  EXPECT_EQ(book->rows_read(), before) << "the ten used last are kept";
  ASSERT_TRUE(book->find_by_code(key1(code_at(0)), id, rec));
  EXPECT_EQ(book->rows_read(), before + 1) << "the first was given up";

  // Nothing kept: every read asks the server, and the walk one row a step.
  book->set_cache_rows(0);
  EXPECT_EQ(book->rows_kept(), 0u);
  before = book->rows_read();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(book->find_by_code(key1(code_at(1)), id, rec));
  std::string key;
  id = 0;
  walked(key, id, 5);
  EXPECT_EQ(book->rows_read() - before, 3 + 5);
  EXPECT_EQ(book->rows_kept(), 0u);
}

// A kept row that went stale without a notice (the administrator turned the
// notices off for the statement) is still served, as the desk cannot know;
// an edit or delete of it is refused by the row on the server, and the row
// is read afresh after.
TEST_F(BookCache, AStaleKeptRowNeverLetsAStaleEditOrDeleteThrough) {
  struct Case {
    const char* why;
    std::string change;
    bool deleting;
  };
  const Case cases[] = {
      {"contents changed, then edited here", "SET field_values[3] = '888'", false},
      {"contents changed, then deleted here", "SET field_values[3] = '888'", true},
      {"only the version moved, then edited here", "SET version = version + 1", false},
      {"only the version moved, then deleted here", "SET version = version + 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    open_book(pg_test::fresh_book());
    ListingId id = 0;
    INPUT_REC as_read;
    ASSERT_TRUE(book->find_by_code(key1(code_at(3)), id, as_read));
    const long before = book->rows_read();
    ASSERT_TRUE(book->find_by_code(key1(code_at(3)), id, as_read));
    ASSERT_EQ(book->rows_read(), before) << "the edit starts from the kept row";
    sql("ALTER TABLE listings DISABLE TRIGGER USER; UPDATE listings " + c.change +
        " WHERE id = " + std::to_string(id) + "; ALTER TABLE listings ENABLE TRIGGER USER");
    INPUT_REC rec;
    ASSERT_TRUE(book->read(id, rec));
    EXPECT_EQ(text_of(rec), text_of(as_read)) << "unheard, the kept row is served";
    INPUT_REC out = as_read;
    const ListingOutcome o =
        c.deleting
            ? book->remove(listing(code_at(3), second_at(3)), as_read, id)
            : book->replace(key1(code_at(3)), "", as_read, listing(code_at(3), "Oak"), out, id);
    EXPECT_EQ(o, ListingOutcome::kChangedElsewhere);
    ASSERT_TRUE(book->read(id, rec));
    EXPECT_EQ(text_of(rec),
              pg_test::query(conninfo_,
                             "SELECT rtrim(field_values[1]) || '/' || "
                             "rtrim(field_values[2]) || '/' || rtrim(field_values[3]) "
                             "FROM listings WHERE id = " +
                                 std::to_string(id)));
    EXPECT_EQ(book->rows_read(), before + 1) << "the refused row was read afresh";
  }
}

}  // namespace
