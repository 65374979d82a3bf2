// The listing data file set: creating and opening it, mending a partial set,
// the add, edit and delete sequences and their consistency, a full file, the
// fatal error screen, and durability when the program is killed.
#include "book/data_file_set.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/configuration.h"
#include "base/failure.h"
#include "base/screen_mask.h"
#include "book/folder_check.h"
#include "engine/index_tree.h"
#include "engine/transaction.h"
#include "listings/set_messages.h"
#include "platform/drives.h"
#include "services/set_check.h"
#include "support/harness.h"
#include "support/storage_support.h"
#include "support/stored_listing.h"
#include "ui/text_windows.h"

namespace {

using namespace storage;

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& p : v) s += p + "\n";
  return s;
}

class DataFileSet : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    base::DATA_DRIVE = "C:";
    base::MASK_FIELD_COUNT = 3;
    base::MASK_FIELDS[1].LEN = 12;  // the listing code: longer than its key
    base::MASK_FIELDS[2].LEN = 20;
    base::MASK_FIELDS[3].LEN = 13;
  }
  void TearDown() override {
    if (data_files_open()) {
      EXPECT_TRUE(check_data_files().empty()) << joined(check_data_files());
      CLOSE_DATA_FILES();
    }
    harness::Test::TearDown();
  }
  static FIELD_VALUES listing(const std::string& code, const std::string& second,
                              const std::string& price = "100") {
    FIELD_VALUES v;
    v[1] = code;
    v[2] = second;
    v[3] = price;
    PAD_FIELDS(v);
    return v;
  }
  ListingOutcome store(const std::string& code, const std::string& second,
                       std::int16_t* R = nullptr) {
    FIELD_VALUES v = listing(code, second);
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
    std::int16_t r = 0;
    auto outcome = store_new_listing(v, rec, r);
    if (R) *R = r;
    return outcome;
  }
  // Records found under key 2, in index order.
  // Keys as the listing screens form them from typed values.
  static std::string key1_of(const std::string& code) {
    std::string k1, k2;
    make_listing_keys(listing(code, ""), k1, k2);
    return k1;
  }
  static std::string key2_of(const std::string& second) {
    std::string k1, k2;
    make_listing_keys(listing("", second), k1, k2);
    return k2;
  }
  std::vector<int> second_entries(const std::string& second) {
    std::vector<int> out;
    std::string k = key2_of(second);
    std::int16_t R;
    FIND_KEY(SECOND_INDEX, R, k);
    std::string want = k;
    while (OK && k == want) {
      out.push_back(R);
      NEXT_KEY(SECOND_INDEX, R, k);
    }
    return out;
  }
  std::int16_t code_record(const std::string& code) {
    std::string k = key1_of(code);
    std::int16_t R = -1;
    FIND_KEY(CODE_INDEX, R, k);
    return OK ? R : -1;
  }
};

TEST_F(DataFileSet, FirstStartAsksAndCreatesThreeHeaderOnlyFiles) {
  EXPECT_EQ(run([] { listings::open_listing_files(); }), harness::kScriptEnded);
  EXPECT_EQ(row(24), "Create new data files? (Y/N)");
  ASSERT_GE(kb.tones.size(), 2u);  // the message box's two tones
  EXPECT_EQ(kb.tones[0].hz, 100);
  EXPECT_EQ(kb.tones[0].duration_ms, 100);
  EXPECT_EQ(kb.tones[1].hz, 440);
  EXPECT_FALSE(file_exists("REAL.DAT"));

  keys("y");
  EXPECT_EQ(run([] { listings::open_listing_files(); }), 0);
  ASSERT_TRUE(data_files_open());
  EXPECT_EQ(read_file("REAL.DAT").size(), 1770u);
  EXPECT_EQ(read_file("REAL.IN1").size(), 363u);
  EXPECT_EQ(read_file("REAL.IN2").size(), 483u);
  EXPECT_EQ(row(24), "");
}

TEST_F(DataFileSet, DecliningEndsWithStatusZeroAndWritesNothing) {
  keys("N");
  EXPECT_EQ(run([] { listings::open_listing_files(); }), 0);
  EXPECT_FALSE(data_files_open());
  for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) EXPECT_FALSE(file_exists(f)) << f;
  // With the listing file present, nothing in it changes either.
  CREATE_DATA_FILES(base::DATA_DRIVE);
  store("A1", "X");
  CLOSE_DATA_FILES();
  std::string before = read_file("REAL.DAT");
  std::filesystem::remove("REAL.IN2");
  keys("N");
  EXPECT_EQ(run([] { listings::open_listing_files(); }), 0);
  EXPECT_EQ(read_file("REAL.DAT"), before);
  EXPECT_FALSE(file_exists("REAL.IN2"));
}

TEST_F(DataFileSet, NamesArePrefixedWithTheDataDrive) {
  std::filesystem::create_directory("b");
  drives::map_drive('B', dir + "/b");
  base::DATA_DRIVE = "B:";
  CREATE_DATA_FILES(base::DATA_DRIVE);
  EXPECT_EQ(LISTING_FILE.file.name, "B:REAL.DAT");
  EXPECT_EQ(CODE_INDEX.file.name, "B:REAL.IN1");
  EXPECT_EQ(SECOND_INDEX.file.name, "B:REAL.IN2");
  CLOSE_DATA_FILES();
  for (const char* f : {"b/REAL.DAT", "b/REAL.IN1", "b/REAL.IN2"}) EXPECT_TRUE(file_exists(f)) << f;
  EXPECT_FALSE(file_exists("REAL.DAT"));
}

// A listing file with listings but a missing index: the same message and
// question, and Y keeps the listings, rebuilding the indexes from them.
TEST_F(DataFileSet, PartialSetIsRebuiltNotWiped) {
  for (const char* missing : {"REAL.IN1", "REAL.IN2"}) {
    SCOPED_TRACE(missing);
    CREATE_DATA_FILES(base::DATA_DRIVE);
    for (int i = 1; i <= 40; ++i) store("C" + std::to_string(i), i % 3 ? "Main St" : "Elm");
    std::int16_t R;
    INPUT_REC rec;
    FIELD_VALUES gone = listing("C7", "Main St");
    R = code_record("C7");
    ASSERT_EQ(remove_listing(gone, stored_rec(R), R), ListingOutcome::kDone);
    CLOSE_DATA_FILES();
    std::string dat = read_file("REAL.DAT");
    std::filesystem::remove(missing);

    screen::reset();
    keys("Y");
    EXPECT_EQ(run([] { listings::open_listing_files(); }), 0);
    ASSERT_TRUE(data_files_open());
    EXPECT_EQ(read_file("REAL.DAT"), dat) << "the listings stay as they were";
    EXPECT_EQ(USED_RECS(LISTING_FILE), 39);
    EXPECT_EQ(code_record("C7"), -1);
    for (int i = 1; i <= 40; ++i) {
      if (i == 7) continue;
      EXPECT_GT(code_record("c" + std::to_string(i)), 0) << i;
    }
    EXPECT_EQ(second_entries("ELM").size(), 13u);
    EXPECT_TRUE(check_data_files().empty()) << joined(check_data_files());
    (void)rec;
    CLOSE_DATA_FILES();
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) std::filesystem::remove(f);
  }
}

// A listing that cannot be unpacked stops the mending before any index is
// made: the set stays as it was (the index still missing, so the question
// comes again), instead of indexes that miss every listing after that one.
TEST_F(DataFileSet, PartialSetWithAnUnreadableListingIsLeftAsItWas) {
  for (const char* missing : {"REAL.IN1", "REAL.IN2"}) {
    SCOPED_TRACE(missing);
    CREATE_DATA_FILES(base::DATA_DRIVE);
    for (const char* code : {"U1", "U2", "U3"}) store(code, "Unpack");
    CLOSE_DATA_FILES();
    std::string dat = read_file("REAL.DAT");
    dat[2 * kDataRecLen + kOffsetPacked] = 'x';  // record 2: its first length is no number
    write_file("REAL.DAT", dat);
    std::filesystem::remove(missing);
    const char* kept = std::string(missing) == "REAL.IN1" ? "REAL.IN2" : "REAL.IN1";
    std::string kept_bytes = read_file(kept);

    screen::reset();
    keys("Y");
    EXPECT_EQ(run([] { listings::open_listing_files(); }), 1);
    EXPECT_EQ(row(20), "         FATAL ERROR---- ERROR IN UNPACK");
    EXPECT_FALSE(data_files_open());
    EXPECT_TRUE(read_file("REAL.DAT") == dat) << "REAL.DAT was written";
    EXPECT_TRUE(read_file(kept) == kept_bytes) << kept << " was written";
    EXPECT_FALSE(file_exists(missing));
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) std::filesystem::remove(f);
  }
}

TEST_F(DataFileSet, EmptyListingFileWithMissingIndexIsCreatedAfresh) {
  CREATE_DATA_FILES(base::DATA_DRIVE);
  CLOSE_DATA_FILES();
  std::filesystem::remove("REAL.IN1");
  keys("Y");
  EXPECT_EQ(run([] { listings::open_listing_files(); }), 0);
  EXPECT_TRUE(data_files_open());
  EXPECT_EQ(read_file("REAL.IN1").size(), 363u);
  EXPECT_EQ(read_file("REAL.DAT").size(), 1770u);
}

TEST_F(DataFileSet, ListingCodesAreUniqueIgnoringCaseAndAfterTenCharacters) {
  CREATE_DATA_FILES(base::DATA_DRIVE);
  struct Case {
    const char* code;
    ListingOutcome want;
  };
  const Case cases[] = {
      {"ab123", ListingOutcome::kDone},
      {"AB123", ListingOutcome::kCodeOnFile},  // differs only in case
      {"LONGCODE12", ListingOutcome::kDone},
      {"LONGCODE12X", ListingOutcome::kCodeOnFile},  // differs after the tenth character
      {"longcode12Y", ListingOutcome::kCodeOnFile},
      {"AB1234", ListingOutcome::kDone},
  };
  for (const Case& c : cases) EXPECT_EQ(store(c.code, "Oak"), c.want) << c.code;
  EXPECT_EQ(USED_RECS(LISTING_FILE), 3);
  EXPECT_EQ(second_entries("OAK"), (std::vector<int>{1, 2, 3}));
}

// Changes inside an outer change (an import batch): a nested rollback
// spoils the outer change, whose commit then fails and keeps nothing; a
// nested refusal, which wrote nothing, leaves the outer change to commit.
TEST_F(DataFileSet, ANestedRollbackUndoesTheOuterChangeAndARefusalDoesNot) {
  CREATE_DATA_FILES(base::DATA_DRIVE);
  ASSERT_EQ(store("K1", "Kept"), ListingOutcome::kDone);

  ASSERT_EQ(begin_change(), ACCESS::kHeld);
  EXPECT_EQ(store("A1", "Outer"), ListingOutcome::kDone);
  ASSERT_EQ(begin_change(), ACCESS::kHeld);
  EXPECT_EQ(store("B1", "Inner"), ListingOutcome::kDone);
  rollback_change();
  EXPECT_NE(commit_change(), files::Fault::kNone);
  EXPECT_FALSE(in_set_change());
  EXPECT_EQ(code_record("A1"), -1);
  EXPECT_EQ(code_record("B1"), -1);
  EXPECT_EQ(USED_RECS(LISTING_FILE), 1);

  ASSERT_EQ(begin_change(), ACCESS::kHeld);
  EXPECT_EQ(store("A2", "Outer"), ListingOutcome::kDone);
  EXPECT_EQ(store("K1", "Taken"), ListingOutcome::kCodeOnFile);
  EXPECT_EQ(commit_change(), files::Fault::kNone);
  EXPECT_NE(code_record("A2"), -1);
  EXPECT_EQ(USED_RECS(LISTING_FILE), 2);
}

// A change holds every record it writes until its commit: many listings in
// one change read back each as stored while it is open, none of them once it
// is rolled back (the records it held are forgotten, and the next change's
// writes to the same record numbers are its own), and all of them after a
// commit and a new opening of the set.
TEST_F(DataFileSet, AChangeOfManyListingsHoldsEachUntilItEnds) {
  constexpr int kListings = 200;  // their records fill several of the change's blocks
  auto code = [](int i) { return "M" + std::to_string(i); };
  auto second = [](int i) { return "Second " + std::to_string(i); };
  auto store_many = [&](int from, int to) {
    for (int i = from; i < to; ++i) ASSERT_EQ(store(code(i), second(i)), ListingOutcome::kDone);
  };
  auto filed = [&](int i) {
    const std::int16_t R = code_record(code(i));
    INPUT_REC rec;
    FIELD_VALUES values;
    std::int16_t status = 0;
    return R > 0 && second_entries(second(i)) == std::vector<int>{R} && read_stored(R, rec) &&
           INPUNPACK(rec, values, status) && values[2] == listing(code(i), second(i))[2];
  };
  CREATE_DATA_FILES(base::DATA_DRIVE);

  ASSERT_EQ(begin_change(), ACCESS::kHeld);
  store_many(0, kListings);
  for (int i = 0; i < kListings; ++i) EXPECT_TRUE(filed(i)) << code(i);
  rollback_change();
  for (int i = 0; i < kListings; ++i) EXPECT_EQ(code_record(code(i)), -1) << code(i);
  EXPECT_EQ(USED_RECS(LISTING_FILE), 0);

  ASSERT_EQ(begin_change(), ACCESS::kHeld);
  store_many(kListings, kListings + 3);
  ASSERT_EQ(commit_change(), files::Fault::kNone);
  ASSERT_EQ(begin_change(), ACCESS::kHeld);
  store_many(0, kListings);
  ASSERT_EQ(commit_change(), files::Fault::kNone);

  CLOSE_DATA_FILES();
  OpenReport opened;
  OPEN_DATA_FILES(base::DATA_DRIVE, opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  EXPECT_EQ(USED_RECS(LISTING_FILE), kListings + 3);
  for (int i = 0; i < kListings + 3; ++i) EXPECT_TRUE(filed(i)) << code(i);
}

TEST_F(DataFileSet, SharedSecondFieldIsFiledInRecordOrder) {
  CREATE_DATA_FILES(base::DATA_DRIVE);
  for (const char* code : {"A", "B", "C", "D"}) store(code, "Same street");
  // Free record 2, and the next listing reuses it.
  ASSERT_EQ(remove_listing(listing("B", "Same street"), stored_rec(2), 2), ListingOutcome::kDone);
  std::int16_t R;
  store("E", "same STREET", &R);
  EXPECT_EQ(R, 2);
  EXPECT_EQ(second_entries("SAME STREET"), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(DataFileSet, EditReindexesOnlyTheKeysThatChanged) {
  CREATE_DATA_FILES(base::DATA_DRIVE);
  std::int16_t R;
  store("H1", "Hill", &R);
  store("H2", "Hill");
  std::string k1, k2;
  FIELD_VALUES v = listing("H1", "Hill");
  make_listing_keys(v, k1, k2);
  INPUT_REC rec;
  read_listing(R, rec);
  rec.SELLING_PRICE = "250000";

  // Only field 2 changes: REAL.IN1 keeps its bytes.
  sync_index(CODE_INDEX);
  std::string in1 = read_file("REAL.IN1");
  ASSERT_EQ(replace_listing(k1, k2, stored_rec(R), listing("H1", "Valley"), rec, R),
            ListingOutcome::kDone);
  EXPECT_EQ(read_file("REAL.IN1"), in1);
  EXPECT_EQ(second_entries("HILL"), (std::vector<int>{2}));
  EXPECT_EQ(second_entries("VALLEY"), (std::vector<int>{R}));
  INPUT_REC back;
  read_listing(R, back);
  EXPECT_EQ(back.SELLING_PRICE, "250000");

  // A new code that another listing holds is refused; nothing is written.
  std::string dat = read_file("REAL.DAT");
  EXPECT_EQ(replace_listing(k1, key2_of("Valley"), stored_rec(R), listing("h2", "Valley"), rec, R),
            ListingOutcome::kCodeOnFile);
  EXPECT_EQ(read_file("REAL.DAT"), dat);
  // A free one moves the listing.
  ASSERT_EQ(replace_listing(k1, key2_of("Valley"), stored_rec(R), listing("h9", "Valley"), rec, R),
            ListingOutcome::kDone);
  EXPECT_EQ(code_record("H1"), -1);
  EXPECT_EQ(code_record("H9"), R);
}

TEST_F(DataFileSet, DeleteNeedsBothIndexesToAgree) {
  CREATE_DATA_FILES(base::DATA_DRIVE);
  for (const char* code : {"D1", "D2", "D3"}) store(code, "Pine");
  std::string dat = read_file("REAL.DAT");
  // The wrong record number, or keys that lead elsewhere, change nothing.
  EXPECT_EQ(remove_listing(listing("D1", "Pine"), stored_rec(2), 2), ListingOutcome::kMismatch);
  EXPECT_EQ(remove_listing(listing("D1", "Cedar"), stored_rec(1), 1), ListingOutcome::kMismatch);
  EXPECT_EQ(remove_listing(listing("D9", "Pine"), stored_rec(1), 1), ListingOutcome::kMismatch);
  EXPECT_EQ(read_file("REAL.DAT"), dat);
  EXPECT_EQ(USED_RECS(LISTING_FILE), 3);
  // The entry of record 3 is found among the listings sharing "PINE".
  EXPECT_EQ(remove_listing(listing("D3", "Pine"), stored_rec(3), 3), ListingOutcome::kDone);
  EXPECT_EQ(second_entries("PINE"), (std::vector<int>{1, 2}));
  EXPECT_EQ(USED_RECS(LISTING_FILE), 2);
}

TEST_F(DataFileSet, CheckOfTheOpenSetNamesEachBrokenRule) {
  CREATE_DATA_FILES(base::DATA_DRIVE);
  for (const char* code : {"K1", "K2"}) store(code, "Pine");
  ASSERT_TRUE(check_data_files().empty()) << joined(check_data_files());
  // Changes made behind the data file set's back, in the cached pages only.
  std::int16_t R = 1;
  std::string k = key1_of("K1");
  DELETE_KEY(CODE_INDEX, R, k);
  R = 2;
  k = key2_of("Oak");
  ADD_KEY(SECOND_INDEX, R, k);
  const std::string found = joined(check_data_files());
  EXPECT_NE(found.find("C:REAL.IN1: record 1 (listing code \"K1\") has no entry"),
            std::string::npos)
      << found;
  EXPECT_NE(found.find("C:REAL.IN2: record 2 is filed under \"OAK"), std::string::npos) << found;
  EXPECT_NE(found.find("C:REAL.IN2: record 2 (listing code \"K2\") has 2 entries"),
            std::string::npos)
      << found;
  CLOSE_DATA_FILES();
}

TEST_F(DataFileSet, FullListingFileRefusesTheAddAndStoresNothing) {
  CREATE_DATA_FILES(base::DATA_DRIVE);
  store("F1", "Full");
  std::string in1 = read_file("REAL.IN1"), in2 = read_file("REAL.IN2"), dat = read_file("REAL.DAT");
  LISTING_FILE.RECORD_COUNT = kMaxRecords;  // as if 32 766 listings were stored
  kb.tones.clear();
  EXPECT_EQ(store("F2", "Full"), ListingOutcome::kFileFull);
  EXPECT_EQ(code_record("F2"), -1);
  EXPECT_EQ(read_file("REAL.IN1"), in1);
  EXPECT_EQ(read_file("REAL.IN2"), in2);
  EXPECT_EQ(read_file("REAL.DAT"), dat);
  LISTING_FILE.RECORD_COUNT = 2;

  platform::run_shutdown_hooks();  // SIGTERM right after the refusal
  EXPECT_FALSE(data_files_open()) << "a refused add is no abort: the files are closed";
}

TEST_F(DataFileSet, FatalErrorClosesTheFilesAndEndsWithStatusOne) {
  CREATE_DATA_FILES(base::DATA_DRIVE);
  store("Z1", "Zed");
  base::DATA_DRIVE = "C:";
  double bytes = 0;
  DISK_FREE(bytes, 0);
  EXPECT_GT(bytes, 0);
  EXPECT_EQ(run([&] { DISK_FREE(bytes, 17); }), 1);  // Q: maps nowhere
  harness::Expected e;
  e.put(10, 20, "FATAL ERROR---- ERROR 7-- BAD DRIVE");
  expect_screen(e);
  EXPECT_FALSE(data_files_open());
  std::string dat = read_file("REAL.DAT");
  EXPECT_EQ(storage_test::le16(dat, 6), 2) << "closed: the header records the file's length";
}

// The fatal error is thrown, not drawn: the files are closed first, and the
// value carries the message and the place that raised it.
TEST_F(DataFileSet, FatalErrorIsThrownWithItsMessageAndDrawsNothing) {
  CREATE_DATA_FILES(base::DATA_DRIVE);
  double bytes = 0;
  try {
    DISK_FREE(bytes, 17);
    ADD_FAILURE() << "no fatal error";
  } catch (const base::Failure& f) {
    EXPECT_EQ(f.kind, base::Failure::Kind::kFatal);
    EXPECT_EQ(f.reason, "ERROR 7-- BAD DRIVE");
    EXPECT_TRUE(base::failure_line(f).starts_with(
        "FATAL ERROR---- ERROR 7-- BAD DRIVE (data_file_set.cpp:"))
        << base::failure_line(f);
  }
  EXPECT_FALSE(data_files_open());
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(row(y), "") << "row " << y;
}

// SIGTERM and SIGHUP reach the program as the shutdown hooks; an open set is
// then closed as a clean exit closes it. After the keyed-file abort report the
// hook leaves the files alone.
TEST_F(DataFileSet, ShutdownClosesAnOpenSetButNotAfterAnAbort) {
  CREATE_DATA_FILES(base::DATA_DRIVE);
  store("S1", "Street");
  store("S2", "Street");
  platform::run_shutdown_hooks();
  EXPECT_FALSE(data_files_open());
  EXPECT_EQ(storage_test::le16(read_file("REAL.DAT"), 6), 3)
      << "closed: the header records the file's length";
  listings::open_listing_files();
  ASSERT_TRUE(data_files_open());
  EXPECT_EQ(second_entries("Street").size(), 2u);

  INPUT_REC rec;
  EXPECT_EQ(run([&] { read_listing(9, rec); }), 1);  // the abort report
  platform::run_shutdown_hooks();
  EXPECT_TRUE(data_files_open());
}

TEST_F(DataFileSet, IndexEntryOutsideTheListingFileIsDamage) {
  CREATE_DATA_FILES(base::DATA_DRIVE);
  store("R1", "Road");
  INPUT_REC rec;
  EXPECT_EQ(run([&] { read_listing(9, rec); }), 1);
  EXPECT_EQ(row(2), "KEYED-access I/O error 154");
  EXPECT_EQ(row(3), "File C:REAL.DAT Record 9");
}

// A child process stores, edits and deletes listings and is killed with
// SIGKILL right after a change completes; every change it reported must be in
// the files, which open consistent.
TEST_F(DataFileSet, KilledRightAfterAChangeLosesNothing) {
  for (int stop_after : {1, 37, 120}) {
    SCOPED_TRACE(stop_after);
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) std::filesystem::remove(f);
    int done_pipe[2];
    ASSERT_EQ(pipe(done_pipe), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(done_pipe[0]);
      int status = run([&] {
        CREATE_DATA_FILES(base::DATA_DRIVE);
        for (int i = 1; i <= stop_after; ++i) {
          // Listing i is added; every fifth one is then edited, every seventh deleted.
          store("K" + std::to_string(i), "S" + std::to_string(i % 4));
          std::int16_t R = code_record("K" + std::to_string(i));
          std::string k1, k2;
          make_listing_keys(listing("K" + std::to_string(i), "S" + std::to_string(i % 4)), k1, k2);
          if (i % 5 == 0) {
            INPUT_REC rec;
            read_listing(R, rec);
            replace_listing(k1, k2, stored_rec(R), listing("K" + std::to_string(i), "EDITED"), rec,
                            R);
          }
          if (i % 7 == 0) {
            FIELD_VALUES v = listing("K" + std::to_string(i),
                                     i % 5 == 0 ? "EDITED" : "S" + std::to_string(i % 4));
            remove_listing(v, stored_rec(R), R);
          }
        }
      });
      char c = status == 0 ? 'k' : 'x';
      if (write(done_pipe[1], &c, 1) != 1) _exit(2);
      pause();  // killed here: no close has run
      _exit(3);
    }
    close(done_pipe[1]);
    char c = 0;
    ASSERT_EQ(read(done_pipe[0], &c, 1), 1);
    close(done_pipe[0]);
    kill(child, SIGKILL);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ASSERT_EQ(c, 'k');
    ASSERT_TRUE(WIFSIGNALED(wstatus));

    // The files alone lag the log until a checkpoint (small changes are
    // written in place by it): the next opener, alone, replays the log and
    // checkpoints, and the files on disk are then whole.
    EXPECT_EQ(run([] { listings::open_listing_files(); }), 0);
    ASSERT_TRUE(data_files_open());
    EXPECT_TRUE(check_data_file("C:REAL.DAT", 1770).problems.empty());
    auto in1 = check_index_file("C:REAL.IN1", 10, false);
    EXPECT_TRUE(in1.problems.empty()) << storage_test::joined(in1);
    auto in2 = check_index_file("C:REAL.IN2", 15, true);
    EXPECT_TRUE(in2.problems.empty()) << storage_test::joined(in2);
    EXPECT_TRUE(check_data_files().empty()) << joined(check_data_files());
    int kept = 0;
    for (int i = 1; i <= stop_after; ++i) {
      bool deleted = i % 7 == 0;
      std::int16_t R = code_record("K" + std::to_string(i));
      EXPECT_EQ(R > 0, !deleted) << i;
      if (!deleted) ++kept;
      if (!deleted && i % 5 == 0) {
        auto e = second_entries("EDITED");
        EXPECT_NE(std::find(e.begin(), e.end(), R), e.end()) << i;
      }
    }
    EXPECT_EQ(USED_RECS(LISTING_FILE), kept);
    CLOSE_DATA_FILES();
  }
}

}  // namespace
