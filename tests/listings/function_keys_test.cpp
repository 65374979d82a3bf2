// Function-key filing and recall: the table and the row-23 note, refused keys,
// recall of an empty key and of a listing deleted since it was filed, and a
// new visit of listing services starting with every key empty.
#include "listings/function_keys.h"

#include <gtest/gtest.h>

#include "listings/listing_fixture.h"
#include "listings/listing_menu.h"
#include "platform/keyboard.h"

namespace {

using listtest::Listing;

class FunctionKeys : public listtest::ListingTest {};

TEST_F(FunctionKeys, FilingTwiceUnderOneKeyKeepsTheSecond) {
  ext(keyboard::kF3).ext(keyboard::kF3).ext(keyboard::kF10);
  EXPECT_EQ(run([] {
              listings::FAST_FILE(5);
              listings::FAST_FILE(7);
              listings::FAST_FILE(9);
            }),
            0);
  EXPECT_EQ(listings::FKEY_TABLE[3], 7);
  EXPECT_EQ(listings::FKEY_TABLE[10], 9);
  EXPECT_EQ(listings::FKEY_FILED, 1);
  // The number of key k starts in column 2k + 6.
  harness::Expected e;
  e.put(1, 23, "Filed-").put(11, 23, " 3 ").put(25, 23, " 10 ");
  e.put(1, 24, "Push a function key (F1 thru F10) for fast file or `Q` to quit");
  expect_screen(e);
}

TEST_F(FunctionKeys, OnlyF1ToF10OrQAreTaken) {
  struct Case {
    const char* label;
    std::vector<int> codes;  // one key
  };
  const Case refused[] = {
      {"letter", {'x'}},  {"Enter", {13}},    {"F11", {27, 133}},
      {"F12", {27, 134}}, {"Home", {27, 71}}, {"lone Esc", {27}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.label);
    messages.clear();
    if (c.codes.size() == 2)
      ext(c.codes[1]);
    else
      key(c.codes[0]);
    keys("q");
    EXPECT_EQ(run([] { listings::FAST_FILE(4); }), 0);
    EXPECT_EQ(message_texts(), std::vector<std::string>{listings::kFkeyRefusedMessage});
    EXPECT_EQ(listings::FKEY_FILED, 0);
    EXPECT_EQ(listings::FKEY_TABLE, (decltype(listings::FKEY_TABLE){}));
  }
}

TEST_F(FunctionKeys, RecallShowsTheFiledListingOnTheForm) {
  Listing one{.code = "R1", .owner = "OWNER", .price = "5", .name = "N"};
  std::int16_t R = store(one);
  listings::file_under(6, R);
  ext(keyboard::kF6);
  EXPECT_EQ(run([] {
              listings::DRAW_MASK();
              listings::FAST_RECALL();
            }),
            0);
  expect_screen(form_with(one).put(
      1, 24, "Push a function key (F1 thru F10) for fast recall or `Q` to quit"));
}

TEST_F(FunctionKeys, RecallOfAKeyThatHoldsNoListing) {
  // An empty key; a key whose listing has been deleted since; a key naming a
  // record beyond the file. Each gives the message and leaves the screen.
  std::int16_t kept = store({.code = "K1"});
  std::int16_t gone = store({.code = "G1"});
  storage::FIELD_VALUES v{};
  v[1] = "G1";
  storage::PAD_FIELDS(v);
  ASSERT_EQ(storage::remove_listing(v, storage::stored_rec(gone), gone),
            storage::ListingOutcome::kDone);
  listings::file_under(1, kept);
  listings::file_under(2, gone);
  listings::file_under(3, 999);
  expect_sound_files();
  for (int k : {4, 2, 3}) {
    SCOPED_TRACE(k);
    messages.clear();
    ext(keyboard::kF1 + k - 1);
    EXPECT_EQ(run([] {
                listings::DRAW_MASK();
                listings::FAST_RECALL();
              }),
              0);
    EXPECT_EQ(message_texts(), std::vector<std::string>{listings::kFkeyEmptyMessage});
    expect_screen(mask_screen().put(
        1, 24, "Push a function key (F1 thru F10) for fast recall or `Q` to quit"));
  }
}

TEST_F(FunctionKeys, DeletingAListingEmptiesTheKeysThatHeldIt) {
  store({.code = "A1"});
  std::int16_t R = store({.code = "B2"});
  listings::file_under(2, R);
  listings::file_under(5, R);
  listings::file_under(7, 1);
  keys("B2").ext(keyboard::kEnd).keys("YDC");
  EXPECT_EQ(run_search(listings::kDeleteMode), 0);
  // The freed record may hold another listing later; the keys forgot it.
  EXPECT_EQ(listings::FKEY_TABLE[2], 0);
  EXPECT_EQ(listings::FKEY_TABLE[5], 0);
  EXPECT_EQ(listings::FKEY_TABLE[7], 1);
  expect_sound_files();
}

TEST_F(FunctionKeys, ANewVisitStartsWithEveryKeyEmpty) {
  store({.code = "A1"});
  store({.code = "B2"});
  storage::CLOSE_DATA_FILES();
  // First visit: a full scan, A1 filed under F2, Q, back to the menu, R.
  keys("S").ext(keyboard::kEnd).keys("F").ext(keyboard::kF2).keys("Q").keys("R");
  ASSERT_EQ(run([] { listings::LISTING_SERVICES(); }), 0);
  EXPECT_EQ(listings::FKEY_TABLE[2], 1);
  // Second visit: recalling F2 at the first scan prompt finds nothing.
  messages.clear();
  keys("S").ext(keyboard::kEnd).keys("R").ext(keyboard::kF2).keys("Q").keys("R");
  ASSERT_EQ(run([] { listings::LISTING_SERVICES(); }), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{listings::kFkeyEmptyMessage});
  EXPECT_EQ(listings::FKEY_TABLE, (decltype(listings::FKEY_TABLE){}));
}

TEST_F(FunctionKeys, TheMenuForgetsThatAListingWasFiled) {
  // Filed during one search: the next search's end prompt offers no recall.
  store({.code = "A1"});
  storage::CLOSE_DATA_FILES();
  keys("S").ext(keyboard::kEnd).keys("F").ext(keyboard::kF2).keys("N").keys("C");
  keys("S").ext(keyboard::kEnd).keys("N");
  EXPECT_EQ(run([] { listings::LISTING_SERVICES(); }), harness::kScriptEnded);
  EXPECT_EQ(row(24), "No more entries, push (C) to continue, F1 for mkt.");
  EXPECT_EQ(listings::FKEY_TABLE[2], 1);  // the key itself still holds A1
}

}  // namespace
