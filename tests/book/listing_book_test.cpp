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
    CreateReport made;
    book().make(base::DATA_DRIVE, false, made);
    ASSERT_EQ(made.outcome, CreateOutcome::kCreated);
  }
  void TearDown() override {
    if (book().is_open()) {
      EXPECT_TRUE(check_data_files().empty());
      book().close();
    }
    harness::Test::TearDown();
  }
  static ListingBook& book() { return listing_book(); }
  static FIELD_VALUES listing(const std::string& code, const std::string& second) {
    return storage_test::listing(code, second);
  }
  ListingId store(const std::string& code, const std::string& second) {
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
    ListingId id = 0;
    EXPECT_EQ(book().store(listing(code, second), rec, id), ListingOutcome::kDone);
    return id;
  }
};

TEST_F(FolderBook, AHandleNoRecordNumberCanBeNamesNoListing) {
  const ListingId first = store("A1", "Elm");
  ASSERT_EQ(first, 1);
  INPUT_REC rec;
  ASSERT_TRUE(book().read(first, rec));
  const INPUT_REC as_read = rec;
  std::string key1, key2;
  make_listing_keys(listing("A1", "Elm"), key1, key2);
  // 65537 and -65535 are record 1 cut to 16 bits.
  for (const ListingId wide : {ListingId{65537}, ListingId{-65535}, ListingId{1} << 40}) {
    SCOPED_TRACE(wide);
    EXPECT_FALSE(book().read(wide, rec));
    EXPECT_FALSE(book().read_if_filed(wide, key1, rec));
    EXPECT_EQ(book().replace(key1, key2, as_read, listing("A1", "Oak"), rec, wide),
              ListingOutcome::kMismatch);
    EXPECT_EQ(book().remove(listing("A1", "Elm"), as_read, wide), ListingOutcome::kMismatch);
    std::string key = key2;
    ListingId after = wide;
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
  make_listing_keys(listing("", "Same"), key1, key2);

  std::vector<ListingId> walked;
  std::string key = key2;
  ListingId id = 0;
  INPUT_REC rec;
  while (book().next_by_second(key, id, rec) && key == key2) walked.push_back(id);
  EXPECT_EQ(walked, (std::vector<ListingId>{1, 2, 3}));

  // A test that any listing may pass: every one, in handle order, as stored.
  std::vector<ListingId> scanned;
  const SearchTest test = storage_test::any_listing_test();
  const auto scan = book().scan(test);
  while (scan->next(id, rec)) {
    INPUT_REC stored;
    ASSERT_TRUE(book().read(id, stored));
    EXPECT_EQ(rec.PACKED_ARRAY, stored.PACKED_ARRAY);
    scanned.push_back(id);
  }
  EXPECT_EQ(scanned, (std::vector<ListingId>{1, 2, 3, 4}));
}

// Codes by whether the book, opened again, finds them.
std::vector<std::string> found(ListingBook& book, const std::vector<std::string>& codes) {
  std::vector<std::string> out;
  for (const std::string& code : codes) {
    std::string key1, key2;
    FIELD_VALUES v;
    v[1] = code;
    PAD_FIELDS(v);
    make_listing_keys(v, key1, key2);
    ListingId id = 0;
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
    files::Fault why = files::Fault::kIoError;
    ASSERT_EQ(book().begin_batch(why), ACCESS::kHeld);
    EXPECT_EQ(why, files::Fault::kNone);
    store(c.codes[0], "Elm");
    store(c.codes[1], "Oak");
    // Refused inside the batch: nothing written, the batch goes on as it was.
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
    ListingId id = 0;
    EXPECT_EQ(book().store(listing(c.codes[1], "Ash"), rec, id), ListingOutcome::kCodeOnFile);
    if (c.commit)
      EXPECT_EQ(book().commit_batch(), files::Fault::kNone);
    else
      book().cancel_batch();
    listings += static_cast<int>(c.kept.size());
    book().close();
    OpenReport opened;
    book().open("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    EXPECT_EQ(found(book(), c.codes), c.kept);
    EXPECT_EQ(book().count(), listings);
    EXPECT_TRUE(check_data_files().empty());
  }
}

TEST_F(FolderBook, TheWalkHandsOutEveryStoredListingAndNamesTheUnreadable) {
  for (const char* code : {"W1", "W2", "W3"}) store(code, "Elm");
  book().close();
  // Record 2's packed values lose their lengths: they cannot be unpacked.
  std::string dat = read_file("REAL.DAT");
  dat.replace(2 * kInputRecSize + kOffsetPacked, 8, "xxxxxxxx");
  write_file("REAL.DAT", dat);

  struct Seen {
    ListingId id;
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
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].id, ListingId(i + 1));
  EXPECT_TRUE(seen[0].readable && seen[2].readable);
  EXPECT_EQ(seen[0].code, "W1");
  EXPECT_EQ(seen[2].code, "W3");
  EXPECT_FALSE(seen[1].readable);
  EXPECT_THAT(seen[1].code, ::testing::HasSubstr("record 2 is in use but its packed values"));

  SetCheck check;
  book().check(true, check);
  EXPECT_TRUE(check.readable);
  EXPECT_EQ(check.listings, 3);
  EXPECT_FALSE(check.problems.empty());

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
  CreateReport made;
  book().make("C:", false, made);
  ASSERT_EQ(made.outcome, CreateOutcome::kCreated);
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
  OpenReport opened;
  other->open("C:", opened);
  EXPECT_EQ(opened.outcome, OpenOutcome::kFailed);
  EXPECT_EQ(opened.fault, files::Fault::kInUse);
  CreateReport made;
  other->make("C:", false, made);
  EXPECT_EQ(made.outcome, CreateOutcome::kCannotCreate);
  EXPECT_EQ(made.fault, files::Fault::kInUse);
  files::Fault why = files::Fault::kNone;
  EXPECT_EQ(other->begin_batch(why), ACCESS::kFailed);
  EXPECT_EQ(why, files::Fault::kInUse);
  other->close();
  ASSERT_TRUE(book().is_open());
  store("O1", "Elm");
  book().close();
  // Once it is closed, the other opens the folder, and the screens' book waits.
  other->open("C:", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  EXPECT_EQ(found(*other, {"O1"}), std::vector<std::string>{"O1"});
  book().open("C:", opened);
  EXPECT_EQ(opened.outcome, OpenOutcome::kFailed);
  EXPECT_TRUE(other->is_open());
  other->close();
  EXPECT_FALSE(book().is_open());
  // A batch on a book with nothing open is refused, and nothing is begun.
  EXPECT_EQ(book().begin_batch(why), ACCESS::kFailed);
  EXPECT_EQ(why, files::Fault::kMissing);
  EXPECT_FALSE(in_set_change());
}

}  // namespace
