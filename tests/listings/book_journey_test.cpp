// The listing screens on a brokerage's book in PostgreSQL (KEYSTEAD_BOOK):
// the main journey of adding, finding, editing and deleting a listing, the
// menu naming the book, the server lost in the middle of an add with the
// form kept filled for another try, a desk whose own mask differs from the
// book's form, and a desk without PostgreSQL's client library.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/screen_mask.h"
#include "book/postgres_book.h"
#include "listings/listing_fixture.h"
#include "listings/listing_menu.h"
#include "listings/set_messages.h"
#include "platform/book_setting.h"
#include "platform/keyboard.h"
#include "platform/shared_library.h"
#include "support/postgres_support.h"

namespace {

using listtest::Listing;

constexpr int kTab = 9, kCutRest = 25;

class BookJourney : public listtest::ListingTest {
 protected:
  void SetUp() override {
    ListingTest::SetUp();
    SKIP_WITHOUT_POSTGRES();
    storage::CLOSE_DATA_FILES();
    conninfo = pg_test::fresh_book();
    int from = 0, to = 0;
    std::string error;
    ASSERT_TRUE(storage::upgrade_book_schema(conninfo, "", from, to, error)) << error;
    platform::set_book_setting(conninfo);
    book = dynamic_cast<storage::PostgresBook*>(&storage::listing_book());
    ASSERT_NE(book, nullptr);
  }
  int run_services() {
    return run([] { listings::LISTING_SERVICES(); });
  }
  // The listings as the server holds them: "code:second field;" in handle
  // order, trailing blanks removed.
  std::string in_book() {
    std::string s = pg_test::query(
        conninfo,
        "SELECT coalesce(string_agg(rtrim(code) || ':' || rtrim(second_field), ';' ORDER BY id), "
        "'') FROM listings");
    return s;
  }

  std::string conninfo;
  storage::PostgresBook* book = nullptr;
};

TEST_F(BookJourney, AddFindEditAndDeleteOnTheBook) {
  // Add a1 with its market data.
  keys("A").keys("a1").key(kTab).keys("SMITH").key(kTab).keys("$125,000");
  ext(keyboard::kF1).keys("P").ext(keyboard::kEnd).ext(keyboard::kEnd).keys("n");
  // Find it by its code, in other letters: the one listing, then the end.
  keys("S").keys("A1").ext(keyboard::kEnd).keys("C");
  // Edit its second field.
  keys("E").keys("A1").ext(keyboard::kEnd);
  key(kTab).key(kCutRest).keys("ADAMS").ext(keyboard::kEnd).keys("C");
  ASSERT_EQ(run_services(), harness::kScriptEnded) << ::testing::PrintToString(message_texts());
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(message_texts());
  EXPECT_EQ(in_book(), "a1:ADAMS");
  EXPECT_EQ(pg_test::query(conninfo, "SELECT sale_status || ' ' || price FROM listings"),
            "P 125000");
  EXPECT_EQ(pg_test::query(conninfo, "SELECT version FROM listings"), "2");

  // Delete it, asked twice.
  keys("D").keys("a1").ext(keyboard::kEnd).keys("yd").keys("C").keys("R");
  ASSERT_EQ(run_services(), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{listings::kDeletedMessage});
  EXPECT_EQ(in_book(), "");
}

TEST_F(BookJourney, TheMenuNamesTheBookInUse) {
  EXPECT_EQ(run_services(), harness::kScriptEnded);
  EXPECT_EQ(row(8).substr(5), "   Listings are kept in the shared book " +
                                  pg_test::query(conninfo, "SELECT current_database()") +
                                  " (PostgreSQL)");
}

TEST_F(BookJourney, AServerLostInTheMiddleOfAnAddKeepsTheFormFilledForAnotherTry) {
  bool killed = false;
  book->set_change_hook([&] {
    if (killed) return;
    killed = true;
    pg_test::query(pg_test::server(), "SELECT pg_terminate_backend(" +
                                          std::to_string(book->server_process()) + ", 10000)");
  });
  keys("A").keys("B2").key(kTab).keys("JONES").key(kTab).keys("90000").ext(keyboard::kEnd);
  // The message, then the form again with what was typed: End stores it.
  ext(keyboard::kEnd).keys("n").keys("R");
  ASSERT_EQ(run_services(), 0);
  EXPECT_TRUE(killed);
  EXPECT_EQ(message_texts(), std::vector<std::string>{storage::kUnreachableMessage});
  expect_box_screen(0, with_box(form_with({.code = "B2", .owner = "JONES", .price = "90000"}),
                                storage::kUnreachableMessage));
  EXPECT_EQ(in_book(), "B2:JONES");
}

TEST_F(BookJourney, AServerLostInTheMiddleOfAnEditKeepsTheEditedFormForAnotherTry) {
  storage::FIELD_VALUES v{};
  v[1] = "A1";
  v[2] = "SMITH";
  v[3] = "100000";
  storage::PAD_FIELDS(v);
  storage::INPUT_REC rec{};
  storage::NORMALISE_MARKET(rec);
  storage::ListingId id = 0;
  storage::OpenReport opened;
  book->open("", opened);
  ASSERT_EQ(book->store(v, rec, id), storage::ListingOutcome::kDone);
  book->close();
  bool killed = false;
  book->set_change_hook([&] {
    if (killed) return;
    killed = true;
    pg_test::query(pg_test::server(), "SELECT pg_terminate_backend(" +
                                          std::to_string(book->server_process()) + ", 10000)");
  });
  keys("E").keys("A1").ext(keyboard::kEnd);
  key(kTab).key(kCutRest).keys("ADAMS").ext(keyboard::kEnd);
  // The message, then the form again as edited: End stores it.
  ext(keyboard::kEnd).keys("C").keys("R");
  ASSERT_EQ(run_services(), 0);
  EXPECT_TRUE(killed);
  EXPECT_EQ(message_texts(), std::vector<std::string>{storage::kUnreachableMessage});
  expect_box_screen(0, with_box(form_with({.code = "A1", .owner = "ADAMS", .price = "100000"}),
                                storage::kUnreachableMessage));
  EXPECT_EQ(in_book(), "A1:ADAMS");
}

TEST_F(BookJourney, ADeskWhoseMaskDiffersIsToldAndUsesTheBooksForm) {
  base::MaskImage theirs{}, mine{};
  std::string error;
  ASSERT_TRUE(
      base::mask_from_text(" BOOK FORM\n Code:10      Street:15\n Price:09\n", theirs, error))
      << error;
  ASSERT_TRUE(base::mask_from_text(" DESK FORM\n Code:10\n", mine, error)) << error;
  {
    std::ofstream out("RCUSTOM.MSK", std::ios::binary);
    out.write(reinterpret_cast<const char*>(mine.data()), mine.size());
  }
  ASSERT_TRUE(pg_test::run_sql(conninfo, "DELETE FROM listing_form"));
  int from = 0, to = 0;
  ASSERT_TRUE(storage::upgrade_book_schema(
      conninfo, std::string(reinterpret_cast<const char*>(theirs.data()), theirs.size()), from, to,
      error))
      << error;
  keys("R");
  ASSERT_EQ(run_services(), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{listings::kBookFormMessage});
  EXPECT_EQ(base::MASK_FIELD_COUNT, 3);
  EXPECT_EQ(base::MASK_TEXT[1], " BOOK FORM");
}

// Without the client library the listing menu is not reached: the box names
// the library, and the office folder's files are left as they were. No
// server is needed: nothing gets as far as asking one.
class WithoutClientLibrary : public listtest::ListingTest {};

TEST_F(WithoutClientLibrary, TheBoxNamesItAndNothingOpens) {
  store({.code = "A1", .owner = "SMITH"});
  storage::CLOSE_DATA_FILES();
  platform::redirect_library(pg::kClientLibrary, "libkeystead-absent.so.0");
  platform::set_book_setting("host=/nonexistent dbname=x");
  ASSERT_NE(dynamic_cast<storage::PostgresBook*>(&storage::listing_book()), nullptr);
  EXPECT_EQ(run([] { listings::LISTING_SERVICES(); }), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{
                                 "The PostgreSQL client library libpq.so.5 could not be loaded"});
  EXPECT_FALSE(storage::listing_book().is_open());
  EXPECT_EQ(stored(), (std::vector<std::pair<int, std::string>>{{1, "A1"}}));
}

}  // namespace
