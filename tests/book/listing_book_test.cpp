// The listing book over the office folder: its handles are the engine's own,
// so a handle a record number cannot be names no listing (never a record it
// would wrap to); the walk and the scan hand out what the folder holds; a
// batch keeps its changes together or none; the walk over what is stored
// names the records that cannot be unpacked; and one folder book is open at
// a time.
#include "book/listing_book.h"

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "book/data_file_set.h"
#include "book/folder_check.h"
#include "engine/transaction.h"
#include "platform/files.h"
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

// Codes by whether the book, opened again, finds them.
std::vector<std::string> found(ListingBook& book, const std::vector<std::string>& codes) {
  std::vector<std::string> out;
  for (const std::string& code : codes) {
    std::string key1, key2;
    FIELD_VALUES v;
    v[1] = code;
    PAD_FIELDS(v);
    LISTING_KEYS(v, key1, key2);
    LISTING_ID id = 0;
    INPUT_REC rec;
    if (book.find_by_code(key1, id, rec)) out.push_back(code);
  }
  return out;
}

TEST_F(FolderBook, ABatchKeepsItsChangesTogetherOrNone) {
  struct Case {
    const char* name;
    bool commit;
    std::vector<std::string> codes;  // stored in the batch, the second one twice
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"committed", true, {"C1", "C2"}, {"C1", "C2"}},
      {"cancelled", false, {"X1", "X2"}, {}},
  };
  int listings = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files::Fault why = files::Fault::IO_ERROR;
    ASSERT_EQ(book().begin_batch(why), ACCESS::HELD);
    EXPECT_EQ(why, files::Fault::NONE);
    store(c.codes[0], "Elm");
    store(c.codes[1], "Oak");
    // Refused inside the batch: nothing written, the batch goes on as it was.
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
    LISTING_ID id = 0;
    EXPECT_EQ(book().store(listing(c.codes[1], "Ash"), rec, id), LISTING_OUTCOME::CODE_ON_FILE);
    if (c.commit)
      EXPECT_EQ(book().commit_batch(), files::Fault::NONE);
    else
      book().cancel_batch();
    listings += static_cast<int>(c.kept.size());
    book().close();
    OPEN_REPORT opened;
    book().open("C:", opened);
    ASSERT_EQ(opened.OUTCOME, OPEN_OUTCOME::OPENED);
    EXPECT_EQ(found(book(), c.codes), c.kept);
    EXPECT_EQ(book().count(), listings);
    EXPECT_TRUE(CHECK_DATA_FILES().empty());
  }
}

TEST_F(FolderBook, TheWalkHandsOutEveryStoredListingAndNamesTheUnreadable) {
  for (const char* code : {"W1", "W2", "W3"}) store(code, "Elm");
  book().close();
  // Record 2's packed values lose their lengths: they cannot be unpacked.
  std::string dat = read_file("REAL.DAT");
  dat.replace(2 * INPUT_REC_SIZE + OFFSET_PACKED, 8, "xxxxxxxx");
  write_file("REAL.DAT", dat);

  struct Seen {
    LISTING_ID id;
    bool readable;
    std::string code;
  };
  std::vector<Seen> seen;
  std::vector<std::string> problems;
  ASSERT_TRUE(book().walk_stored(
      [&](const StoredListing& l) {
        seen.push_back({l.id, l.readable, l.readable ? l.values[1].substr(0, 2) : l.problem});
      },
      problems));
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].id, LISTING_ID(i + 1));
  EXPECT_TRUE(seen[0].readable && seen[2].readable);
  EXPECT_EQ(seen[0].code, "W1");
  EXPECT_EQ(seen[2].code, "W3");
  EXPECT_FALSE(seen[1].readable);
  EXPECT_THAT(seen[1].code, ::testing::HasSubstr("record 2 is in use but its packed values"));

  SET_CHECK check;
  book().check(true, check);
  EXPECT_TRUE(check.READABLE);
  EXPECT_EQ(check.LISTINGS, 3);
  EXPECT_FALSE(check.PROBLEMS.empty());

  // Without REAL.DAT there is nothing to walk, and the problems say why.
  files::remove("C:REAL.DAT");
  seen.clear();
  EXPECT_FALSE(book().walk_stored(
      [&](const StoredListing& l) {
        seen.push_back({l.id, true, ""});
      },
      problems));
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(problems.empty());
}

TEST_F(FolderBook, ItsPresenceIsThatOfItsThreeFiles) {
  store("P1", "Elm");
  book().close();
  EXPECT_EQ(book().place(), "C:");
  const char* const names[] = {"REAL.DAT", "REAL.IN1", "REAL.IN2"};
  std::map<std::string, std::string> bytes;
  for (const char* name : names) bytes[name] = read_file(name);
  struct Case {
    std::vector<std::string> files;
    BookPresence want;
  };
  const Case cases[] = {
      {{"REAL.DAT", "REAL.IN1", "REAL.IN2"}, BookPresence::kWhole},
      {{"REAL.DAT"}, BookPresence::kPart},
      {{"REAL.DAT", "REAL.IN2"}, BookPresence::kPart},
      // A creation puts REAL.DAT in place last: indexes alone hold nothing.
      {{"REAL.IN1", "REAL.IN2"}, BookPresence::kNone},
      {{}, BookPresence::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    for (const char* name : names) files::remove(std::string("C:") + name);
    for (const std::string& name : c.files) write_file(name, bytes[name]);
    EXPECT_EQ(book().presence(), c.want);
  }
}

TEST_F(FolderBook, OnlyABookThatHoldsNothingIsRemoved) {
  book().close();
  EXPECT_TRUE(book().remove_if_empty());
  EXPECT_EQ(book().presence(), BookPresence::kNone);
  CREATE_REPORT made;
  book().make("C:", false, made);
  ASSERT_EQ(made.OUTCOME, CREATE_OUTCOME::CREATED);
  store("R1", "Elm");
  book().close();
  EXPECT_FALSE(book().remove_if_empty());
  EXPECT_EQ(book().presence(), BookPresence::kWhole);
}

TEST_F(FolderBook, OneFolderBookIsOpenAtATime) {
  const std::unique_ptr<ListingBook> other = make_listing_book({BookEngine::kFolder, "C:"});
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->place(), "C:");
  EXPECT_EQ(other->most_listings(), 32766);
  // The screens' book has the folder open: the other is refused, and its
  // close leaves the folder open.
  OPEN_REPORT opened;
  other->open("C:", opened);
  EXPECT_EQ(opened.OUTCOME, OPEN_OUTCOME::FAILED);
  EXPECT_EQ(opened.FAULT, files::Fault::IN_USE);
  CREATE_REPORT made;
  other->make("C:", false, made);
  EXPECT_EQ(made.OUTCOME, CREATE_OUTCOME::CANNOT_CREATE);
  EXPECT_EQ(made.FAULT, files::Fault::IN_USE);
  files::Fault why = files::Fault::NONE;
  EXPECT_EQ(other->begin_batch(why), ACCESS::FAILED);
  EXPECT_EQ(why, files::Fault::IN_USE);
  other->close();
  ASSERT_TRUE(book().is_open());
  store("O1", "Elm");
  book().close();
  // Once it is closed, the other opens the folder, and the screens' book waits.
  other->open("C:", opened);
  ASSERT_EQ(opened.OUTCOME, OPEN_OUTCOME::OPENED);
  EXPECT_EQ(found(*other, {"O1"}), std::vector<std::string>{"O1"});
  book().open("C:", opened);
  EXPECT_EQ(opened.OUTCOME, OPEN_OUTCOME::FAILED);
  EXPECT_TRUE(other->is_open());
  other->close();
  EXPECT_FALSE(book().is_open());
  // A batch on a book with nothing open is refused, and nothing is begun.
  EXPECT_EQ(book().begin_batch(why), ACCESS::FAILED);
  EXPECT_EQ(why, files::Fault::MISSING);
  EXPECT_FALSE(IN_SET_CHANGE());
}

}  // namespace
