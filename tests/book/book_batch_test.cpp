// The book in PostgreSQL's batch: its stores kept back and sent together,
// a code twice in the batch refused at once and a code already on file named
// when the batch is sent (and not stored), the batch kept whole on commit or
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
    base::MASK_FIELD_COUNT = 3;
    base::MASK_FIELDS[1].LEN = 10;
    base::MASK_FIELDS[2].LEN = 15;
    base::MASK_FIELDS[3].LEN = 9;
    conninfo = pg_test::fresh_book();
    book = std::make_unique<PostgresBook>(conninfo);
    CreateReport made;
    book->make("", false, made);
    ASSERT_EQ(made.outcome, CreateOutcome::kCreated);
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
