// PostgreSQL's client library is loaded the first time a book on a server is
// opened. Where it cannot be (not installed, or without a function the book
// calls), a book on a server is refused as one whose server is out of reach,
// the user is told which library is missing, and the office folder works as
// ever; once the library is there again, the next connection loads it.
#include <gmock/gmock.h>

#include <cstdlib>
#include <string>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "book/listing_book.h"
#include "book/pg_connection.h"
#include "book/postgres_book.h"
#include "platform/shared_library.h"
#include "support/harness.h"
#include "support/storage_support.h"

namespace {

using namespace storage;
using ::testing::HasSubstr;

constexpr const char* kMissingMessage =
    "The PostgreSQL client library libpq.so.5 could not be loaded";
// A server that is not there: what it says only the loaded library can tell.
constexpr const char* kNowhere = "host=/nonexistent dbname=x";

class ClientLibrary : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    base::DATA_DRIVE = "C:";
    storage_test::small_mask();
  }
};

TEST_F(ClientLibrary, WithoutItABookOnAServerIsRefusedAndTheFolderServes) {
  struct Case {
    const char* why;
    const char* library;  // loaded in place of libpq.so.5
    const char* problem;  // what the connection's error names
    const char* code;     // the listing the folder takes meanwhile
  };
  const Case cases[] = {
      {"no such library", "libkeystead-absent.so.0", "libkeystead-absent.so.0", "A1"},
      {"a library without libpq's functions", "libc.so.6", "libpq.so.5 has no PQbackendPID", "A2"},
  };
  const std::string server =
      std::getenv("KEYSTEAD_TEST_BOOK") ? std::getenv("KEYSTEAD_TEST_BOOK") : kNowhere;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    platform::redirect_library(pg::kClientLibrary, c.library);

    pg::Connection db;
    EXPECT_FALSE(db.connect(server));
    EXPECT_EQ(db.failure(), pg::Failure::kUnreachable);
    EXPECT_THAT(db.error(), HasSubstr("the PostgreSQL client library could not be loaded"));
    EXPECT_THAT(db.error(), HasSubstr(c.problem));
    EXPECT_FALSE(db.run("SELECT 1"));
    EXPECT_EQ(db.failure(), pg::Failure::kUnreachable);

    PostgresBook book(server);
    OpenReport opened;
    book.open("", opened);
    EXPECT_EQ(opened.outcome, OpenOutcome::kUnreachable);
    EXPECT_FALSE(book.is_open());
    CreateReport made;
    book.make("", false, made);
    EXPECT_EQ(made.outcome, CreateOutcome::kUnreachable);
    EXPECT_EQ(unreachable_message(), kMissingMessage);

    // The office folder needs nothing of it.
    ListingBook& folder = folder_book();
    folder.make(base::DATA_DRIVE, true, made);
    ASSERT_EQ(made.outcome, CreateOutcome::kCreated);
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
    ListingId id = 0;
    EXPECT_EQ(folder.store(storage_test::listing(c.code, "SMITH"), rec, id), ListingOutcome::kDone);
    folder.close();
    folder.open(base::DATA_DRIVE, opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    std::string key1, key2;
    make_listing_keys(storage_test::listing(c.code, "SMITH"), key1, key2);
    EXPECT_TRUE(folder.find_by_code(key1, id, rec));
    folder.close();
  }

  // The library back: the next connection loads it, and a server out of
  // reach is told as such again.
  platform::redirect_library(pg::kClientLibrary, "");
  pg::Connection db;
  EXPECT_FALSE(db.connect(kNowhere));
  EXPECT_EQ(db.failure(), pg::Failure::kUnreachable);
  EXPECT_THAT(db.error(), ::testing::Not(HasSubstr("could not be loaded")));
  EXPECT_EQ(pg::client_library_problem(), "");
  EXPECT_EQ(unreachable_message(), kUnreachableMessage);
}

}  // namespace
