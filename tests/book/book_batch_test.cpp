// The book in PostgreSQL's batch: its stores sent into one COPY as they
// come, a code twice in the batch refused at once and a code already on file
// named when the batch is sent (and not stored), also once rows after it
// reached the server; a row sent by COPY the same as one a store writes; a
// read inside a batch seeing its stores; the batch kept whole on commit or
// not at all on cancel (a replace made inside it too), other sessions'
// changes waiting while it is open; and the walk over every row in handle
// order, reading a row that is no listing as unreadable.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/screen_mask.h"
#include "book/listing_book.h"
#include "book/pg_connection.h"
#include "book/postgres_book.h"
#include "support/harness.h"
#include "support/postgres_support.h"
#include "support/storage_support.h"

namespace {

using namespace storage;

using storage_test::listing;

class BookBatch : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    SKIP_WITHOUT_POSTGRES();
    storage_test::small_mask();
    conninfo = pg_test::fresh_book();
    book = pg_test::made_book(conninfo);
    ASSERT_NE(book, nullptr);
  }
  void TearDown() override {
    book.reset();
    harness::Test::TearDown();
  }
  ListingOutcome store(const std::string& code, ListingId* id = nullptr) {
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
    ListingId made = 0;
    const ListingOutcome outcome = book->store(listing(code, "Elm"), rec, made);
    if (id) *id = made;
    return outcome;
  }
  // The codes on the server, in handle order.
  std::string codes() {
    return pg_test::query(conninfo,
                          "SELECT coalesce(string_agg(rtrim(code), ',' ORDER BY id), '') FROM "
                          "listings");
  }

  std::string conninfo;
  std::unique_ptr<PostgresBook> book;
};

TEST_F(BookBatch, StoresAreSentTogetherAndACodeOnFileIsNamedBySend) {
  ASSERT_EQ(store("A1"), ListingOutcome::kDone);
  files::Fault why = files::Fault::kNone;
  ASSERT_EQ(book->begin_batch(why), ACCESS::kHeld);
  ListingId id = 7;
  EXPECT_EQ(store("B2", &id), ListingOutcome::kDone);
  EXPECT_EQ(id, 0);                                     // kept back: no handle yet
  EXPECT_EQ(store("a1"), ListingOutcome::kDone);        // on file: named when sent
  EXPECT_EQ(store("b2"), ListingOutcome::kCodeOnFile);  // twice in the batch
  EXPECT_EQ(store("C3"), ListingOutcome::kDone);
  EXPECT_EQ(codes(), "A1");  // nothing sent yet
  std::vector<int> refused;
  EXPECT_EQ(book->send_batch(refused), files::Fault::kNone);
  EXPECT_EQ(refused, std::vector<int>{1});
  EXPECT_EQ(codes(), "A1");  // sent, not committed: other sessions see nothing
  EXPECT_EQ(book->send_batch(refused), files::Fault::kNone);
  EXPECT_TRUE(refused.empty());  // each refusal is named once
  EXPECT_EQ(book->commit_batch(), files::Fault::kNone);
  EXPECT_EQ(codes(), "A1,B2,C3");
}

// Codes on file met by a batch whose rows went to the server as they came
// (far more than one piece of the COPY): each store holding one is named by
// send and left out, the rows around it stored, in the order they came.
TEST_F(BookBatch, CodesOnFileAreNamedAlsoOnceLaterRowsWereSent) {
  struct Case {
    const char* why;
    int rows;                        // stored in the batch as N0, N1, ...
    std::vector<std::string> first;  // stored before the batch
    std::vector<int> refused;
  };
  const Case cases[] = {
      {"one code on file in the middle", 400, {"N200"}, {200}},
      {"the first and the last on file", 400, {"N0", "N399"}, {0, 399}},
      {"every code on file", 300, {}, {}},
      {"a code of an earlier COPY of the same batch",
       PostgresBook::kCopyRows + 20,
       {},
       {PostgresBook::kCopyRows + 10}},
      // After a COPY that met one, the next rows are looked up before they
      // are sent, until a lookup finds none.
      {"codes on file in two COPYs, then none",
       3 * PostgresBook::kCopyRows,
       {"N10", "N" + std::to_string(PostgresBook::kCopyRows + 10)},
       {10, PostgresBook::kCopyRows + 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    conninfo = pg_test::fresh_book();
    book = pg_test::made_book(conninfo);
    ASSERT_NE(book, nullptr);
    const bool all_on_file = c.first.empty() && c.refused.empty();
    std::vector<int> refused = c.refused;
    if (all_on_file) {
      for (int i = 0; i < c.rows; ++i) {
        ASSERT_EQ(store("N" + std::to_string(i)), ListingOutcome::kDone);
        refused.push_back(i);
      }
    }
    for (const std::string& code : c.first) ASSERT_EQ(store(code), ListingOutcome::kDone);
    files::Fault why = files::Fault::kNone;
    ASSERT_EQ(book->begin_batch(why), ACCESS::kHeld);
    for (int i = 0; i < c.rows; ++i) {
      // The last case's store 10 after the first COPY repeats the batch's
      // first code, which the server holds by then.
      const int n = i == PostgresBook::kCopyRows + 10 ? 0 : i;
      ASSERT_EQ(store("n" + std::to_string(n)), ListingOutcome::kDone) << i;
    }
    std::vector<int> named;
    ASSERT_EQ(book->send_batch(named), files::Fault::kNone);
    EXPECT_EQ(named, refused);
    ASSERT_EQ(book->commit_batch(), files::Fault::kNone);
    const int stored = static_cast<int>(all_on_file ? 0 : c.first.size()) + c.rows -
                       static_cast<int>(refused.size()) + (all_on_file ? c.rows : 0);
    EXPECT_EQ(pg_test::query(conninfo,
                             "SELECT count(*) || '/' || count(DISTINCT code_key) FROM "
                             "listings"),
              std::to_string(stored) + "/" + std::to_string(stored));
    if (!all_on_file && c.rows < PostgresBook::kCopyRows) {
      // The batch's rows in the order they came, after the ones before it.
      EXPECT_EQ(pg_test::query(conninfo,
                               "SELECT string_agg(rtrim(code), ',' ORDER BY id) FROM (SELECT * "
                               "FROM listings ORDER BY id OFFSET " +
                                   std::to_string(c.first.size()) + " LIMIT 3) t"),
                refused.front() == 0 ? "n1,n2,n3" : "n0,n1,n2");
    }
  }
}

// A listing sent by the batch's COPY is stored as a store outside a batch
// stores it: every column the same (its handle and time aside), for values
// that COPY's and the array's escapes touch, PC characters outside ASCII,
// and numbers and dates read or not.
TEST_F(BookBatch, ARowSentByCopyIsTheRowAStoreWrites) {
  struct Case {
    const char* code;
    const char* second;
    const char* price;
    const char* buyer;     // a text of the market data
    const char* agent1;    // a percentage
    const char* listed;    // a date
    const char* residual;  // an amount
  };
  const Case cases[] = {
      {"Q1", "say \"hi\"", "100", "O'Neil", "6", "01/02/03", "1500"},
      {"Q2", "back\\slash\\", "1,250.50", "C:\\tmp", "x", "13/45/99", "abc"},
      {"Q3", "caf\x82 \x9c\xe1", " 7 ", "\x01\x7f\x80", "2.5", "12/31/79", ""},
      {"Q4\"", "{a,b}\t", "", "", "", "", "-3"},
      {"Q5", "", "abc", "\xff", "0", "1/2/2003", "0"},
  };
  const auto stored_rows = [](const std::string& on) {
    return pg_test::query(on,
                          "SELECT string_agg((to_jsonb(l) - 'id' - 'changed_at')::text, "
                          "E'\\n' ORDER BY code_key) FROM listings l");
  };
  auto store_all = [&](bool in_batch) {
    files::Fault why = files::Fault::kNone;
    if (in_batch) {
      ASSERT_EQ(book->begin_batch(why), ACCESS::kHeld);
    }
    for (const Case& c : cases) {
      FIELD_VALUES values = listing(c.code, c.second);
      values[3] = c.price;
      PAD_FIELDS(values);
      INPUT_REC rec;
      rec.BUYER = c.buyer;
      rec.AGENT_ONE_PCT = c.agent1;
      rec.LISTING_DATE = c.listed;
      rec.RESIDUALS = c.residual;
      rec.reserved[0] = 0x5c;
      rec.reserved[5] = 0x09;
      ListingId id = 0;
      EXPECT_EQ(book->store(values, rec, id), ListingOutcome::kDone) << c.code;
    }
    if (in_batch) {
      std::vector<int> refused;
      ASSERT_EQ(book->send_batch(refused), files::Fault::kNone);
      EXPECT_TRUE(refused.empty());
      ASSERT_EQ(book->commit_batch(), files::Fault::kNone);
    }
  };
  store_all(false);
  const std::string one_by_one = stored_rows(conninfo);
  conninfo = pg_test::fresh_book();
  book = pg_test::made_book(conninfo);
  ASSERT_NE(book, nullptr);
  store_all(true);
  EXPECT_NE(one_by_one.find("caf\xc3\xa9"), std::string::npos) << one_by_one;
  EXPECT_EQ(stored_rows(conninfo), one_by_one);
}

// A read or the walk inside a batch whose COPY is open ends the COPY first
// and sees the batch's stores; the batch goes on after it.
TEST_F(BookBatch, AReadInsideABatchSeesItsStoresAndTheBatchGoesOn) {
  ASSERT_EQ(store("A1"), ListingOutcome::kDone);
  files::Fault why = files::Fault::kNone;
  ASSERT_EQ(book->begin_batch(why), ACCESS::kHeld);
  ASSERT_EQ(store("B2"), ListingOutcome::kDone);
  ASSERT_EQ(store("a1"), ListingOutcome::kDone);  // on file: named by the next send
  EXPECT_EQ(book->count(), 2);
  ListingId id = 0;
  INPUT_REC rec;
  std::string key1, key2;
  make_listing_keys(listing("B2", ""), key1, key2);
  EXPECT_TRUE(book->find_by_code(key1, id, rec));
  ASSERT_EQ(store("C3"), ListingOutcome::kDone);
  std::vector<std::string> seen, problems;
  ASSERT_TRUE(book->walk_stored(
      [&](const StoredListing& l) { seen.push_back(l.values[1].substr(0, 2)); }, problems));
  EXPECT_EQ(seen, (std::vector<std::string>{"A1", "B2", "C3"}));
  ASSERT_EQ(store("D4"), ListingOutcome::kDone);
  std::vector<int> refused;
  ASSERT_EQ(book->send_batch(refused), files::Fault::kNone);
  EXPECT_EQ(refused, std::vector<int>{1});
  ASSERT_EQ(book->commit_batch(), files::Fault::kNone);
  EXPECT_EQ(codes(), "A1,B2,C3,D4");
}

TEST_F(BookBatch, ACancelledBatchKeepsNothingAndOthersWaitWhileItIsOpen) {
  ListingId a1 = 0;
  ASSERT_EQ(store("A1", &a1), ListingOutcome::kDone);
  INPUT_REC as_read;
  ASSERT_TRUE(book->read(a1, as_read));
  files::Fault why = files::Fault::kNone;
  ASSERT_EQ(book->begin_batch(why), ACCESS::kHeld);
  for (int i = 0; i < PostgresBook::kCopyRows + 10; ++i)
    ASSERT_EQ(store("N" + std::to_string(i)), ListingOutcome::kDone);  // some sent by COPY
  INPUT_REC rec = as_read;
  EXPECT_EQ(book->replace("", "", as_read, listing("A1", "Oak"), rec, a1), ListingOutcome::kDone);
  // Another session's change waits for the batch (and gives up here).
  pg::Connection other;
  ASSERT_TRUE(other.connect(conninfo));
  ASSERT_TRUE(other.run("SET lock_timeout = 200"));
  EXPECT_FALSE(other.run("DELETE FROM listings"));
  EXPECT_EQ(other.failure(), pg::Failure::kLocked);
  book->cancel_batch();
  EXPECT_EQ(codes(), "A1");
  EXPECT_EQ(pg_test::query(conninfo, "SELECT rtrim(second_field) || version FROM listings"),
            "Elm1");
  EXPECT_TRUE(other.run("SELECT 1"));  // the lock went with the batch
}

TEST_F(BookBatch, TheWalkGoesInHandleOrderAndNamesARowThatIsNoListing) {
  for (const char* code : {"Z9", "A1", "M5"}) ASSERT_EQ(store(code), ListingOutcome::kDone);
  ASSERT_TRUE(pg_test::run_sql(
      conninfo, "UPDATE listings SET field_values = '{x}' WHERE rtrim(code) = 'A1'"));
  std::vector<std::string> seen, problems;
  ASSERT_TRUE(book->walk_stored(
      [&](const StoredListing& l) {
        std::string code = l.values[1];
        while (!code.empty() && code.back() == ' ') code.pop_back();
        seen.push_back(std::to_string(l.id) + (l.readable ? ":" + code : " " + l.problem));
      },
      problems));
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "1:Z9",
                      "2 The book's listing 2: its values are not the form's 75 texts, so it "
                      "cannot be read.",
                      "3:M5"}));
}

}  // namespace
