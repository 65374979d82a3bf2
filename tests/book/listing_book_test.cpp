// The listing book over the office folder: its handles are the engine's own,
// so a handle a record number cannot be names no listing (never a record it
// would wrap to), and the walk and the scan hand out what the folder holds.
#include "book/listing_book.h"

#include <string>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "book/data_file_set.h"
#include "book/folder_check.h"
#include "services/set_check.h"
#include "support/harness.h"
#include "support/storage_support.h"

namespace {

using namespace storage;

class FolderBook : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    base::DATA_DRIVE = "C:";
    base::MASK_FIELD_COUNT = 3;
    base::MASK_FIELDS[1].LEN = 12;
    base::MASK_FIELDS[2].LEN = 20;
    base::MASK_FIELDS[3].LEN = 13;
    CREATE_REPORT made;
    book().make(base::DATA_DRIVE, false, made);
    ASSERT_EQ(made.OUTCOME, CREATE_OUTCOME::CREATED);
  }
  void TearDown() override {
    if (book().is_open()) {
      EXPECT_TRUE(CHECK_DATA_FILES().empty());
      book().close();
    }
    harness::Test::TearDown();
  }
  static ListingBook& book() { return LISTING_BOOK(); }
  static FIELD_VALUES listing(const std::string& code, const std::string& second) {
    FIELD_VALUES v;
    v[1] = code;
    v[2] = second;
    v[3] = "100";
    PAD_FIELDS(v);
    return v;
  }
  LISTING_ID store(const std::string& code, const std::string& second) {
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
    LISTING_ID id = 0;
    EXPECT_EQ(book().store(listing(code, second), rec, id), LISTING_OUTCOME::DONE);
    return id;
  }
};

TEST_F(FolderBook, AHandleNoRecordNumberCanBeNamesNoListing) {
  const LISTING_ID first = store("A1", "Elm");
  ASSERT_EQ(first, 1);
  INPUT_REC rec;
  ASSERT_TRUE(book().read(first, rec));
  const INPUT_REC as_read = rec;
  std::string key1, key2;
  LISTING_KEYS(listing("A1", "Elm"), key1, key2);
  // 65537 and -65535 are record 1 cut to 16 bits.
  for (const LISTING_ID wide : {LISTING_ID{65537}, LISTING_ID{-65535}, LISTING_ID{1} << 40}) {
    SCOPED_TRACE(wide);
    EXPECT_FALSE(book().read(wide, rec));
    EXPECT_FALSE(book().read_if_filed(wide, key1, rec));
    EXPECT_EQ(book().replace(key1, key2, as_read, listing("A1", "Oak"), rec, wide),
              LISTING_OUTCOME::MISMATCH);
    EXPECT_EQ(book().remove(listing("A1", "Elm"), as_read, wide), LISTING_OUTCOME::MISMATCH);
    std::string key = key2;
    LISTING_ID after = wide;
    EXPECT_FALSE(book().next_by_second(key, after, rec));
  }
  EXPECT_EQ(book().count(), 1);
  ASSERT_TRUE(book().read(first, rec));
  EXPECT_EQ(rec.PACKED_ARRAY, as_read.PACKED_ARRAY);
}

TEST_F(FolderBook, WalkAndScanHandOutTheListingsInOrder) {
  for (const char* code : {"W1", "W2", "W3"}) store(code, "Same");
  store("W4", "Other");
  std::string key1, key2;
  LISTING_KEYS(listing("", "Same"), key1, key2);

  std::vector<LISTING_ID> walked;
  std::string key = key2;
  LISTING_ID id = 0;
  INPUT_REC rec;
  while (book().next_by_second(key, id, rec) && key == key2) walked.push_back(id);
  EXPECT_EQ(walked, (std::vector<LISTING_ID>{1, 2, 3}));

  // A test that any listing may pass: every one, in handle order, as stored.
  INPUT_REC criteria;
  NORMALISE_MARKET(criteria);
  FIELD_VALUES blank{};
  PAD_FIELDS(blank);
  ASSERT_TRUE(CHPACK(blank, criteria));
  SEARCH_TEST test;
  PREPARE_SEARCH_TEST(criteria, 0, NO_PRICE_LIMIT, test);
  std::vector<LISTING_ID> scanned;
  const auto scan = book().scan(test);
  while (scan->next(id, rec)) {
    INPUT_REC stored;
    ASSERT_TRUE(book().read(id, stored));
    EXPECT_EQ(rec.PACKED_ARRAY, stored.PACKED_ARRAY);
    scanned.push_back(id);
  }
  EXPECT_EQ(scanned, (std::vector<LISTING_ID>{1, 2, 3, 4}));
}

}  // namespace
