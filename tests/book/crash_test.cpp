// Crashes at every instant: a short scripted sequence of changes to the
// listing data file set (adds that split index pages, an edit that changes
// both keys, deletes that merge pages, an add that reuses a freed record, an
// import batch, a checkpoint among them) is cut at every write and every
// sync of the file twin, under each of its loss models. After each cut the
// set is opened again as the next desk would open it; it must recover,
// be sound by the checker, and hold exactly the listings before the change
// in flight or exactly those after it, so no completed change is lost. The
// same again with a page cache of three pages, so that index pages are
// pushed out in the middle of each change, while its writes are staged.
//
// Syncs that fail: each sync of a workload that passes several rounds of the
// log fails once (and, in a second pass, every sync from it on, a disk that
// has gone), as the kernel fails them after a writeback error, then the
// machine stops; the set opened again is sound and holds exactly the changes
// that were reported made. The same for an import, and for a recovery whose
// own writes or syncs fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "book/data_file_set.h"
#include "book/set_scan.h"
#include "engine/change_log.h"
#include "engine/committed_records.h"
#include "engine/set_lock.h"
#include "engine/transaction.h"
#include "platform/backend.h"
#include "services/set_check.h"
#include "services/set_exchange.h"
#include "services/set_rebuild.h"
#include "support/file_twin.h"
#include "support/harness.h"
#include "support/storage_support.h"
#include "support/stored_listing.h"

namespace {

// The checker's findings, a line each, for an assertion's message.
std::string problems_of(const storage::SetCheck& check) {
  std::string s;
  for (const std::string& p : check.problems) s += p + "\n";
  return s;
}

using namespace storage;
using files::FileTwin;

// The listings of the set as "record: code | second | price", in record order.
using Content = std::vector<std::string>;

class Crash : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    files::set_system(&twin);
    restart();
  }
  void TearDown() override {
    platform::reset_all_state();
    files::set_system(nullptr);
    harness::Test::TearDown();
  }

  // The program starting afresh: every state reset, the small mask, and a
  // log that checkpoints after a few changes; the page cache of
  // pages_in_cache pages.
  void restart() {
    platform::reset_all_state();
    set_cache_pages(pages_in_cache);
    base::DATA_DRIVE = "C:";
    storage_test::small_mask();
    change_log::checkpoint_bytes = 20000;
    // The import batch (fourteen new records) syncs them and leaves them out
    // of its frame; a single add keeps its record in the frame.
    change_log::direct_append_bytes = 4 * kDataRecLen;
    // A log that starts short, so that commits of the first round pass its
    // end and grow it ahead (each by writing zeros behind their frame).
    change_log::log_start_bytes = 4096;
  }

  static FIELD_VALUES listing(const std::string& code, const std::string& second,
                              const std::string& price) {
    FIELD_VALUES v;
    v[1] = code;
    v[2] = second;
    v[3] = price;
    PAD_FIELDS(v);
    return v;
  }
  static ListingOutcome add(const std::string& code, const std::string& second) {
    FIELD_VALUES v = listing(code, second, "100");
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
    std::int16_t R = 0;
    return store_new_listing(v, rec, R);
  }
  static std::int16_t record_of(const std::string& code) {
    std::int16_t R = 0;
    INPUT_REC rec;
    std::string k1, k2;
    make_listing_keys(listing(code, "", ""), k1, k2);
    return find_record_by_code(k1, R, rec) ? R : 0;
  }
  static FIELD_VALUES values_of(std::int16_t R) {
    FIELD_VALUES v;
    std::int16_t status = 0;
    EXPECT_TRUE(INPUNPACK(stored_rec(R), v, status));
    return v;
  }
  static ListingOutcome edit(const std::string& code, const std::string& new_code,
                             const std::string& new_second) {
    std::int16_t R = record_of(code);
    FIELD_VALUES old = values_of(R);
    std::string k1, k2;
    make_listing_keys(old, k1, k2);
    INPUT_REC rec = stored_rec(R);
    return replace_listing(k1, k2, stored_rec(R), listing(new_code, new_second, "250"), rec, R);
  }
  static ListingOutcome remove(const std::string& code) {
    std::int16_t R = record_of(code);
    return remove_listing(values_of(R), stored_rec(R), R);
  }
  static ListingOutcome batch(const std::vector<std::string>& codes) {
    switch (begin_change()) {
      case ACCESS::kHeld:
        break;
      case ACCESS::kStopped:
        return ListingOutcome::kStopped;
      default:
        return ListingOutcome::kGaveUp;
    }
    for (const std::string& c : codes)
      if (add(c, "BATCH " + c) != ListingOutcome::kDone) {
        rollback_change();
        return ListingOutcome::kWriteError;
      }
    return commit_change() == files::Fault::kNone ? ListingOutcome::kDone
                                                  : ListingOutcome::kWriteError;
  }

  // The base set: 24 listings, so that both indexes hold one full page and
  // the next add splits it. Closed cleanly.
  void make_base() {
    CREATE_DATA_FILES("C:");
    ASSERT_TRUE(data_files_open());
    for (int i = 0; i < 24; ++i) {
      std::string n = std::to_string(100 + i);
      ASSERT_EQ(add("B" + n, "STREET " + n), ListingOutcome::kDone);
    }
    CLOSE_DATA_FILES();
  }

  // The scripted changes, each one transaction.
  static std::vector<std::function<ListingOutcome()>> steps() {
    return {
        [] { return add("A1", "AVENUE 1"); },             // splits both roots
        [] { return edit("B105", "Z105", "ZED ROAD"); },  // both keys change
        [] { return remove("B101"); },                    // a leaf falls below 12:
        [] { return remove("B102"); },                    //   borrow, then merge
        [] { return add("C7", "COURT 7"); },              // reuses B102's record
        [] {
          std::vector<std::string> codes;
          for (int i = 1; i <= 14; ++i) codes.push_back("D" + std::to_string(i));
          return batch(codes);
        },  // an import batch: new listings synced ahead, new index pages in the frame
    };
  }
  static constexpr int kSteps = 6;

  // Opens the set, runs the steps and closes it; completed counts the steps
  // reported done. A cut ends the run with PowerCut. after_step, when given,
  // sees the set after each step.
  static void run_steps(int& completed, const std::function<void()>& after_step = nullptr) {
    completed = 0;
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    for (const auto& step : steps()) {
      ASSERT_EQ(step(), ListingOutcome::kDone);
      ++completed;
      if (after_step) after_step();
    }
    CLOSE_DATA_FILES();
  }

  static Content content() {
    SetCheck check;
    Content out;
    CheckResult data = check_data_file("C:REAL.DAT", kDataRecLen);
    std::vector<scan::Listing> listings;
    scan::read_listings("C:REAL.DAT", data, true, listings);
    for (const scan::Listing& l : listings)
      out.push_back(std::to_string(l.R) + ": " + l.key1 + "|" + l.key2 + "|" + l.values[3]);
    return out;
  }

  // The listings of the set without their record numbers, sorted: what a
  // change adds or removes, wherever it is stored.
  static std::set<std::string> listing_keys() {
    std::set<std::string> out;
    for (const std::string& line : content()) out.insert(line.substr(line.find(": ") + 2));
    return out;
  }

  // Opens the set as the next desk would (the program started afresh) and
  // returns its listings; the set must open, be sound, and be closed cleanly.
  std::set<std::string> reopened_listings() {
    restart();
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    EXPECT_EQ(opened.outcome, OpenOutcome::kOpened);
    CLOSE_DATA_FILES();
    SetCheck check;
    check_listing_set(*storage_test::folder_book("C:"), true, check);
    EXPECT_TRUE(check.readable);
    EXPECT_TRUE(check.problems.empty()) << problems_of(check);
    std::string log;
    EXPECT_FALSE(twin.contents("REAL.LOG", log));
    return listing_keys();
  }

  // Cuts the scripted steps at every event under each loss model (the test
  // below, with the cache as the fixture has it).
  void every_cut_leaves_the_set_before_or_after_the_change_in_flight();

  FileTwin twin;
  int pages_in_cache = kCacheSlots;
};

TEST_F(Crash, EveryCutLeavesTheSetBeforeOrAfterTheChangeInFlight) {
  every_cut_leaves_the_set_before_or_after_the_change_in_flight();
}

// Three pages serve trees of two levels (a split or a merge under the root
// holds three) and are fewer than the two indexes' pages, so the changes
// push pages out as they go: the page pushed out goes into the change's
// staged writes, not the file, and is read back from there.
TEST_F(Crash, EveryCutWithATinyPageCacheLeavesTheSetBeforeOrAfterTheChange) {
  pages_in_cache = 3;
  every_cut_leaves_the_set_before_or_after_the_change_in_flight();
  const int pages = check_index_file("C:REAL.IN1", kCodeKeyLength, false).pages +
                    check_index_file("C:REAL.IN2", kSecondKeyLength, true).pages;
  EXPECT_GT(pages, pages_in_cache + 2) << "the steps' pages do not fit in the cache";
}

// Where the file system takes no direct writes, each frame is written and
// then synced: the cuts meet both calls.
TEST_F(Crash, EveryCutWithoutDirectWritesLeavesTheSetBeforeOrAfterTheChange) {
  twin.direct_refused = true;
  every_cut_leaves_the_set_before_or_after_the_change_in_flight();
}

void Crash::every_cut_leaves_the_set_before_or_after_the_change_in_flight() {
  make_base();
  const auto base = twin.image();

  // The state before the steps and after each, from a run without a cut.
  std::vector<Content> states = {content()};
  restart();
  twin.restore(base);
  int completed = 0;
  // The commit path the cuts meet: frames that carry headers as their words
  // alone, and a log that grows ahead of its frames.
  bool part_images = false;
  std::int64_t longest_log = 0;
  // ... and changes whose records wait for the checkpoint, read meanwhile
  // from the committed records: the files lag the log between the two.
  bool waiting = false;
  // ... new records among them, which REAL.DAT does not yet hold.
  bool beyond_the_end = false;
  run_steps(completed, [&] {
    waiting = waiting || !committed::empty();
    std::string data;
    if (twin.contents("REAL.DAT", data))
      beyond_the_end =
          beyond_the_end ||
          data.size() < static_cast<std::size_t>(LISTING_FILE.RECORD_COUNT) * kDataRecLen;
    states.push_back(content());
    std::string log;
    if (!twin.contents("REAL.LOG", log)) return;
    longest_log = std::max<std::int64_t>(longest_log, static_cast<std::int64_t>(log.size()));
    for (const auto& frame : storage_test::log_content(log).frames)
      for (const auto& image : frame.images) part_images = part_images || image.part;
  });
  ASSERT_EQ(completed, kSteps);
  // Frames went to the disk in durable writes straight to it, unless the
  // file system has none.
  if (twin.direct_refused)
    EXPECT_EQ(twin.durable_writes, 0);
  else
    EXPECT_GT(twin.durable_writes, kSteps / 2);
  EXPECT_TRUE(part_images);
  EXPECT_GT(longest_log, change_log::log_start_bytes);
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(beyond_the_end);
  const int events = twin.events();
  ASSERT_GT(events, 40);
  ASSERT_EQ(states.size(), static_cast<std::size_t>(kSteps + 1));
  EXPECT_NE(states[5], states[4]);

  const struct {
    FileTwin::Loss loss;
    const char* name;
  } models[] = {{FileTwin::Loss::kSyncedOnly, "synced writes only"},
                {FileTwin::Loss::kSomeUnsynced, "some unsynced writes"},
                {FileTwin::Loss::kTornSectors, "torn sectors"}};
  int checked = 0;
  for (const auto& model : models) {
    for (int cut = 1; cut <= events; ++cut) {
      SCOPED_TRACE(std::string(model.name) + ", cut at event " + std::to_string(cut));
      restart();
      twin.restore(base);
      twin.cut_at = cut;
      int done = 0;
      bool was_cut = false;
      try {
        run_steps(done);
      } catch (const files::PowerCut&) {
        was_cut = true;
      }
      ASSERT_TRUE(was_cut);
      twin.crash(model.loss, static_cast<std::uint32_t>(cut * 7919));

      restart();
      OpenReport opened;
      OPEN_DATA_FILES("C:", opened);
      ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
      CLOSE_DATA_FILES();
      SetCheck check;
      check_listing_set(*storage_test::folder_book("C:"), true, check);
      ASSERT_TRUE(check.readable);
      ASSERT_TRUE(check.problems.empty()) << problems_of(check);
      const Content now = content();
      const bool before = now == states[static_cast<std::size_t>(done)];
      const bool after = done < kSteps && now == states[static_cast<std::size_t>(done + 1)];
      ASSERT_TRUE(before || after) << done << " steps were done";
      // A set closed cleanly holds the three files and an empty lock file.
      std::string log, lock;
      EXPECT_FALSE(twin.contents("REAL.LOG", log));
      EXPECT_TRUE(!twin.contents("REAL.LCK", lock) || lock.empty());
      ++checked;
    }
  }
  EXPECT_EQ(checked, 3 * events);
}

TEST_F(Crash, EveryCutOfADeskThatClosesBesideAnotherKeepsEveryChange) {
  // Another desk has the set open throughout (it holds presence), so this
  // one's close syncs the files and starts the log over instead of removing
  // it. The machine then stops at each write and sync, the other desk with
  // it; the next opener is alone.
  make_base();
  const auto base = twin.image();
  std::vector<Content> states = {content()};
  restart();
  twin.restore(base);
  twin.shared_elsewhere = {set_lock::kPresenceByte};
  int completed = 0;
  run_steps(completed, [&] { states.push_back(content()); });
  ASSERT_EQ(completed, kSteps);
  const int events = twin.events();
  {
    std::string log;
    ASSERT_TRUE(twin.contents("REAL.LOG", log)) << "the other desk keeps the log";
    const auto left = storage_test::log_content(log);
    EXPECT_TRUE(left.header);
    EXPECT_TRUE(left.frames.empty()) << "a new round, nothing beyond the sync";
  }

  for (FileTwin::Loss loss :
       {FileTwin::Loss::kSyncedOnly, FileTwin::Loss::kSomeUnsynced, FileTwin::Loss::kTornSectors}) {
    for (int cut = 1; cut <= events; ++cut) {
      SCOPED_TRACE("loss model " + std::to_string(static_cast<int>(loss)) + ", cut at event " +
                   std::to_string(cut));
      restart();
      twin.restore(base);
      twin.shared_elsewhere = {set_lock::kPresenceByte};
      twin.cut_at = cut;
      int done = 0;
      EXPECT_THROW(run_steps(done), files::PowerCut);
      twin.crash(loss, static_cast<std::uint32_t>(cut * 104729));
      twin.shared_elsewhere.clear();

      restart();
      OpenReport opened;
      OPEN_DATA_FILES("C:", opened);
      ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
      EXPECT_EQ(opened.stale_log, "");
      CLOSE_DATA_FILES();
      SetCheck check;
      check_listing_set(*storage_test::folder_book("C:"), true, check);
      ASSERT_TRUE(check.problems.empty()) << problems_of(check);
      const Content now = content();
      const bool before = now == states[static_cast<std::size_t>(done)];
      const bool after = done < kSteps && now == states[static_cast<std::size_t>(done + 1)];
      ASSERT_TRUE(before || after) << done << " steps were done";
    }
  }
}

// A rebuild that moves a listing out of REAL.DAT (its code key is another
// record's, so the indexes cannot hold it) is one change: cut at any write,
// rename or sync, under each loss model, the next opener finds the former
// indexes with every listing as it was, or the new ones, sound, with the
// listing moved out kept in LEFTOUT.CSV.
TEST_F(Crash, ARebuildCutAnywhereLeavesTheFormerIndexesOrTheNewOnes) {
  make_base();
  {
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    RecordBytes copy;
    GET_REC(LISTING_FILE, record_of("B100"), copy.data());
    ASSERT_EQ(begin_change(), ACCESS::kHeld);
    std::int16_t R = 0;
    ADD_REC(LISTING_FILE, R, copy.data());  // a second B100, in no index
    ASSERT_EQ(commit_change(), files::Fault::kNone);
    CLOSE_DATA_FILES();
  }
  const auto base = twin.image();
  const Content before = content();
  SetCheck unsound;
  check_listing_set(*storage_test::folder_book("C:"), true, unsound);
  ASSERT_FALSE(unsound.problems.empty());

  auto rebuild = [] {
    RebuildResult r;
    rebuild_listing_indexes(*storage_test::folder_book("C:"), r, [](int) { return false; });
    return r;
  };
  restart();
  twin.restore(base);
  const RebuildResult done = rebuild();
  ASSERT_TRUE(done.done);
  ASSERT_EQ(done.left_out_file, "C:LEFTOUT.CSV");
  const Content after = content();
  ASSERT_EQ(after.size() + 1, before.size());
  const int events = twin.events();

  const FileTwin::Loss models[] = {FileTwin::Loss::kSyncedOnly, FileTwin::Loss::kSomeUnsynced,
                                   FileTwin::Loss::kTornSectors};
  int old_sets = 0, new_sets = 0;
  for (FileTwin::Loss model : models) {
    for (int cut = 1; cut <= events; ++cut) {
      SCOPED_TRACE("loss model " + std::to_string(static_cast<int>(model)) + ", cut at event " +
                   std::to_string(cut));
      restart();
      twin.restore(base);
      twin.cut_at = cut;
      bool was_cut = false;
      try {
        rebuild();
      } catch (const files::PowerCut&) {
        was_cut = true;
      }
      ASSERT_TRUE(was_cut);
      twin.crash(model, static_cast<std::uint32_t>(cut * 104729));

      restart();
      OpenReport opened;
      OPEN_DATA_FILES("C:", opened);
      ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
      CLOSE_DATA_FILES();
      SetCheck check;
      check_listing_set(*storage_test::folder_book("C:"), true, check);
      ASSERT_TRUE(check.readable);
      const Content now = content();
      std::string moved;
      const bool as_before = now == before && check.problems == unsound.problems;
      const bool rebuilt = now == after && check.problems.empty() &&
                           twin.contents("LEFTOUT.CSV", moved) &&
                           moved.find("B100") != std::string::npos;
      ASSERT_TRUE(as_before || rebuilt) << problems_of(check);
      old_sets += as_before;
      new_sets += rebuilt;
    }
  }
  EXPECT_GT(old_sets, 0);
  EXPECT_GT(new_sets, 0);
}

// A rebuild over a set whose second index is missing writes new index files
// under temporary names and renames them into place before it moves the
// listing out. Cut anywhere, no listing is lost: the set opens, or is found
// missing an index, and a rebuild run again leaves it sound, the listing
// moved out kept in a LEFTOUT file.
TEST_F(Crash, ARebuildOfAMissingIndexCutAnywhereLosesNoListing) {
  make_base();
  {
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    RecordBytes copy;
    GET_REC(LISTING_FILE, record_of("B100"), copy.data());
    ASSERT_EQ(begin_change(), ACCESS::kHeld);
    std::int16_t R = 0;
    ADD_REC(LISTING_FILE, R, copy.data());
    ASSERT_EQ(commit_change(), files::Fault::kNone);
    CLOSE_DATA_FILES();
  }
  files::remove("C:REAL.IN2");
  const auto base = twin.image();
  auto rebuild = [] {
    RebuildResult r;
    rebuild_listing_indexes(*storage_test::folder_book("C:"), r, [](int) { return false; });
    return r;
  };
  restart();
  twin.restore(base);
  ASSERT_TRUE(rebuild().done);
  const Content after = content();
  const int events = twin.events();
  for (FileTwin::Loss model : {FileTwin::Loss::kSyncedOnly, FileTwin::Loss::kSomeUnsynced}) {
    for (int cut = 1; cut <= events; ++cut) {
      SCOPED_TRACE("loss model " + std::to_string(static_cast<int>(model)) + ", cut at event " +
                   std::to_string(cut));
      restart();
      twin.restore(base);
      twin.cut_at = cut;
      EXPECT_THROW(rebuild(), files::PowerCut);
      twin.crash(model, static_cast<std::uint32_t>(cut * 7));
      restart();
      const RebuildResult again = rebuild();
      std::string why;
      for (const std::string& p : again.refusals) why += p + "\n";
      ASSERT_TRUE(again.done) << why;
      SetCheck check;
      check_listing_set(*storage_test::folder_book("C:"), true, check);
      ASSERT_TRUE(check.problems.empty()) << problems_of(check);
      ASSERT_EQ(content(), after);
      std::string moved, moved_again;
      twin.contents("LEFTOUT.CSV", moved);
      twin.contents("LEFTOUT-2.CSV", moved_again);
      EXPECT_NE((moved + moved_again).find("B100"), std::string::npos);
    }
  }
}

// Making the files is one change as well: cut at any write, rename or sync,
// the folder holds either no REAL.DAT (the next desk is asked to create the
// files and makes a sound set over whatever was left) or the whole empty set.
TEST_F(Crash, MakingTheFilesCutAnywhereLeavesNoSetOrAWholeOne) {
  twin.restore({});
  CreateReport made;
  CREATE_DATA_FILES("C:", false, made);
  ASSERT_EQ(made.outcome, CreateOutcome::kCreated);
  CLOSE_DATA_FILES();
  const int events = twin.events();
  const FileTwin::Loss models[] = {FileTwin::Loss::kSyncedOnly, FileTwin::Loss::kSomeUnsynced,
                                   FileTwin::Loss::kTornSectors};
  for (FileTwin::Loss model : models) {
    for (int cut = 1; cut <= events; ++cut) {
      SCOPED_TRACE("loss model " + std::to_string(static_cast<int>(model)) + ", cut at event " +
                   std::to_string(cut));
      restart();
      twin.restore({});
      twin.cut_at = cut;
      bool was_cut = false;
      try {
        CREATE_DATA_FILES("C:", false, made);
        CLOSE_DATA_FILES();
      } catch (const files::PowerCut&) {
        was_cut = true;
      }
      ASSERT_TRUE(was_cut);
      twin.crash(model, static_cast<std::uint32_t>(cut * 31));
      restart();
      OpenReport opened;
      OPEN_DATA_FILES("C:", opened);
      if (opened.outcome == OpenOutcome::kMissing) {
        std::string dat;
        EXPECT_FALSE(twin.contents("REAL.DAT", dat));
        EXPECT_FALSE(opened.listings);
        CREATE_DATA_FILES("C:", false, made);
        ASSERT_EQ(made.outcome, CreateOutcome::kCreated);
      } else {
        ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
      }
      EXPECT_EQ(stored_listing_count(), 0);
      ASSERT_EQ(add("A1", "AVENUE 1"), ListingOutcome::kDone);
      CLOSE_DATA_FILES();
      SetCheck check;
      check_listing_set(*storage_test::folder_book("C:"), true, check);
      ASSERT_TRUE(check.readable);
      EXPECT_TRUE(check.problems.empty());
      EXPECT_EQ(content().size(), 1u);
    }
  }
}

TEST_F(Crash, AChangeWhoseSyncFailsIsNeitherKeptNorReplayed) {
  make_base();
  const auto base = twin.image();
  // The first sync of a change starts the log's round, the second commits
  // the change; each failing in turn.
  for (int failing = 1; failing <= 2; ++failing) {
    SCOPED_TRACE(failing);
    restart();
    twin.restore(base);
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    twin.fail_sync = twin.syncs + failing;
    EXPECT_EQ(add("F1", "FAILED SYNC"), ListingOutcome::kWriteError);
    EXPECT_EQ(record_of("F1"), 0);
    ASSERT_EQ(add("F2", "NEXT ONE"), ListingOutcome::kDone);
    // The desk dies: the next one replays what the log holds.
    twin.crash(FileTwin::Loss::kSomeUnsynced, 5);
    restart();
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    EXPECT_EQ(record_of("F1"), 0) << "the failed change came back";
    EXPECT_NE(record_of("F2"), 0);
    CLOSE_DATA_FILES();
  }
}

// An import batch writes its new listings once: synced in REAL.DAT before
// the commit and left out of the frame, while the index pages it adds stay
// in the frame, so the commit syncs REAL.DAT and the log and nothing else.
TEST_F(Crash, ABatchSyncsOnlyTheFileItAppendsToDirectly) {
  make_base();
  OpenReport opened;
  OPEN_DATA_FILES("C:", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  ASSERT_EQ(add("A1", "AVENUE 1"), ListingOutcome::kDone);  // the log's round begins
  const std::int16_t counts[3] = {FILE_LEN(LISTING_FILE), FILE_LEN(CODE_INDEX),
                                  FILE_LEN(SECOND_INDEX)};
  const int syncs = twin.syncs;
  std::vector<std::string> codes;
  for (int i = 0; i < 30; ++i) codes.push_back("N" + std::to_string(100 + i));
  ASSERT_EQ(batch(codes), ListingOutcome::kDone);
  EXPECT_EQ(twin.syncs - syncs, 2) << "REAL.DAT and the log";
  ASSERT_GT(FILE_LEN(CODE_INDEX), counts[1]) << "the batch adds index pages";
  ASSERT_GT(FILE_LEN(SECOND_INDEX), counts[2]);

  std::string log;
  ASSERT_TRUE(twin.contents("REAL.LOG", log));
  const change_log::LogContent content = storage_test::log_content(log);
  ASSERT_EQ(content.frames.size(), 2u);
  int new_pages[3] = {};
  for (const change_log::IMAGE& image : content.frames.back().images)
    if (image.R >= counts[image.file]) ++new_pages[image.file];
  EXPECT_EQ(new_pages[0], 0) << "new listings are not in the frame";
  EXPECT_EQ(new_pages[1], FILE_LEN(CODE_INDEX) - counts[1]);
  EXPECT_EQ(new_pages[2], FILE_LEN(SECOND_INDEX) - counts[2]);
  CLOSE_DATA_FILES();
}

TEST_F(Crash, EverySyncFailedKeepsExactlyTheChangesReportedMade) {
  make_base();
  const auto base = twin.image();
  // The steps, then adds enough to pass several rounds of the log. A step
  // that meets a stopped set is not made (a read is refused too).
  std::vector<std::function<ListingOutcome()>> work = steps();
  for (int i = 1; i <= 14; ++i)
    work.push_back([i] { return add("E" + std::to_string(i), "EXTRA " + std::to_string(i)); });
  auto attempt = [&](std::size_t k) {
    try {
      return work[k]();
    } catch (const SetUnavailable&) {
      return ListingOutcome::kStopped;
    }
  };
  const std::set<std::string> start = listing_keys();

  // What each step adds and removes, from a run without a fault; the rounds
  // of the log it passes, by the salts of its header.
  restart();
  twin.restore(base);
  std::vector<std::set<std::string>> added, removed;
  std::set<std::uint32_t> salts;
  {
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    std::set<std::string> before = listing_keys();
    for (std::size_t k = 0; k < work.size(); ++k) {
      ASSERT_EQ(attempt(k), ListingOutcome::kDone);
      const std::set<std::string> after = listing_keys();
      added.emplace_back();
      removed.emplace_back();
      std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                          std::inserter(added.back(), added.back().end()));
      std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                          std::inserter(removed.back(), removed.back().end()));
      before = after;
      std::string log;
      ASSERT_TRUE(twin.contents("REAL.LOG", log));
      salts.insert(storage_test::log_content(log).salt);
    }
    CLOSE_DATA_FILES();
  }
  const int syncs = twin.syncs;
  ASSERT_GE(salts.size(), 3u) << "the workload passes at least two rounds of the log";

  const struct {
    bool sticky;
    FileTwin::Loss loss;
    const char* name;
  } passes[] = {{false, FileTwin::Loss::kSyncedOnly, "failed once, synced writes only"},
                {false, FileTwin::Loss::kTornSectors, "failed once, torn sectors"},
                {true, FileTwin::Loss::kSyncedOnly, "failing from then on"}};
  for (const auto& pass : passes) {
    for (int failing = 1; failing <= syncs; ++failing) {
      SCOPED_TRACE(std::string(pass.name) + ", sync " + std::to_string(failing));
      restart();
      twin.restore(base);
      twin.fail_sync = failing;
      twin.fail_sync_sticky = pass.sticky;
      std::set<std::string> expected = start;
      bool stopped = false;
      OpenReport opened;
      OPEN_DATA_FILES("C:", opened);
      ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
      for (std::size_t k = 0; k < work.size(); ++k) {
        const ListingOutcome done = attempt(k);
        if (stopped) {
          EXPECT_EQ(done, ListingOutcome::kStopped);
        }
        stopped = set_stopped();
        if (done != ListingOutcome::kDone) continue;
        for (const std::string& key : removed[k]) expected.erase(key);
        expected.insert(added[k].begin(), added[k].end());
      }
      CLOSE_DATA_FILES();
      ASSERT_GE(twin.syncs, failing);
      if (set_stopped()) {
        // The log stays; the lock file is left as after a crash, so that a
        // reader knows the files need recovery.
        std::string log, lock;
        EXPECT_TRUE(twin.contents("REAL.LOG", log));
        EXPECT_TRUE(!twin.contents("REAL.LCK", lock) || lock.empty());
      }
      if (!pass.sticky) {
        EXPECT_FALSE(stopped) << "one failed sync is mended by writing again";
      }
      // The machine stops; the disk works again.
      twin.crash(pass.loss, static_cast<std::uint32_t>(failing));
      ASSERT_EQ(reopened_listings(), expected);
    }
  }
}

// The import of the report: 6000 rows in batches of 100, the second sync of
// REAL.DAT (a checkpoint's) failing. Once, the images are written again and
// every row is stored; for good, the import stops and says how many rows
// are stored, and exactly those are there when the set is opened again.
TEST_F(Crash, AnImportWhoseSyncOfTheDataFileFailsKeepsWhatItReports) {
  std::string csv = "Field 1,Field 2,Field 3\n";
  for (int i = 0; i < 6000; ++i)
    csv += "I" + std::to_string(i) + ",ROAD " + std::to_string(i) + "," + std::to_string(1000 + i) +
           "\n";
  for (bool sticky : {false, true}) {
    SCOPED_TRACE(sticky ? "failing from then on" : "failing once");
    restart();
    twin.restore({});
    change_log::checkpoint_bytes = 4 * 1024 * 1024;
    change_log::direct_append_bytes = 256 * 1024;
    twin.fail_sync_path = "REAL.DAT";
    twin.fail_sync = 2;
    twin.fail_sync_sticky = sticky;
    ImportOptions options;
    options.batch_rows = 100;
    ImportResult result;
    import_listings(*storage_test::folder_book("C:"), csv, options, result);
    ASSERT_GE(twin.file_syncs("REAL.DAT"), 2) << "the failing sync was reached";
    EXPECT_EQ(result.stopped, sticky);
    if (sticky) {
      EXPECT_GT(result.stored, 0);
      EXPECT_LT(result.stored, 6000);
      EXPECT_EQ(result.stored % 100, 0);
      std::string log;
      EXPECT_TRUE(twin.contents("REAL.LOG", log)) << "the log stays for the next opener";
    } else {
      EXPECT_EQ(result.stored, 6000);
      EXPECT_EQ(result.fault, files::Fault::kNone);
    }
    twin.crash(FileTwin::Loss::kSyncedOnly, 1);
    EXPECT_EQ(reopened_listings().size(), static_cast<std::size_t>(result.stored));
  }
}

// A write that fails after a batch was committed (a full disk that stays
// full) stops the import; it says how many rows were stored, and that is
// what the set holds when opened again. Every write of the import fails in
// turn.
TEST_F(Crash, AnImportStoppedByAFullDiskAtAnyWriteSaysWhatItStored) {
  std::string csv = "Field 1,Field 2,Field 3\n";
  for (int i = 0; i < 40; ++i) csv += "W" + std::to_string(i) + ",LANE,100\n";
  make_base();
  const auto base = twin.image();
  ImportOptions options;
  options.batch_rows = 10;
  ImportResult result;
  restart();
  twin.restore(base);
  import_listings(*storage_test::folder_book("C:"), csv, options, result);
  ASSERT_EQ(result.stored, 40);
  const int writes = twin.writes;
  bool stopped_after_commit = false;
  for (int failing = 1; failing <= writes; ++failing) {
    SCOPED_TRACE("write " + std::to_string(failing));
    restart();
    twin.restore(base);
    twin.fail_write = failing;
    twin.fail_errno = ENOSPC;
    twin.fail_sticky = true;
    import_listings(*storage_test::folder_book("C:"), csv, options, result);
    EXPECT_EQ(result.stored % 10, 0);
    // Refused at the start (the lock file cannot be written), or stopped
    // with the reason.
    if (result.stored < 40 && !result.refused) {
      EXPECT_EQ(result.fault, files::Fault::kDiskFull);
    }
    stopped_after_commit = stopped_after_commit || (result.stopped && result.stored > 0);
    twin.fail_write = 0;
    EXPECT_EQ(reopened_listings().size(), static_cast<std::size_t>(24 + result.stored));
  }
  EXPECT_TRUE(stopped_after_commit);
}

// A desk whose change was committed but could not be written in place (an
// I/O error) stops; the lock file still names the change as not
// applied, so a desk open beside it writes it in from the log.
TEST_F(Crash, AChangeLeftUnwrittenByAStoppedDeskIsLeftToTheOthers) {
  make_base();
  // Changes written in place at their commit (as an import's batch is): a
  // small one waits for the checkpoint instead, and meets no write there.
  auto in_place_at_commit = [] { change_log::deferred_frame_bytes = 0; };
  const auto base = twin.image();
  bool seen = false;
  for (int k = 1; !seen && k < 40; ++k) {
    SCOPED_TRACE(k);
    restart();
    in_place_at_commit();
    twin.restore(base);
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    ASSERT_EQ(add("A1", "AVENUE 1"), ListingOutcome::kDone);
    std::string lock;
    ASSERT_TRUE(twin.contents("REAL.LCK", lock));
    const int counter = storage_test::le16(lock, 0);
    twin.fail_write = twin.writes + k;  // that write alone
    twin.fail_errno = EIO;
    const ListingOutcome done = add("A2", "AVENUE 2");
    if (done == ListingOutcome::kDone && set_stopped()) {
      seen = true;
      ASSERT_TRUE(twin.contents("REAL.LCK", lock));
      EXPECT_EQ(storage_test::le16(lock, 0), counter) << "the change is not marked applied";
      EXPECT_TRUE(change_log::frame_at(storage_test::le16(lock, 8), counter + 1));
    }
    twin.fail_write = 0;
    CLOSE_DATA_FILES();
    const std::set<std::string> now = reopened_listings();
    EXPECT_EQ(now.size(), done == ListingOutcome::kDone ? 26u : 25u);
  }
  EXPECT_TRUE(seen);
}

// A set stopped at one desk is stopped at every desk. This desk's checkpoint
// fails to sync REAL.DAT twice: its adds read back as written, but the disk
// keeps the old pages and later syncs succeed without writing them, so only
// the log holds them. It stays open (its presence is held for it). A desk
// opening beside it makes no change, no checkpoint and no new round over
// them; when the machine stops after them both, the next opener writes every
// change in again.
TEST_F(Crash, ADeskOpeningBesideAStoppedDeskStopsToo) {
  make_base();
  std::set<std::string> expected = listing_keys();
  restart();
  change_log::checkpoint_bytes = 1 << 30;
  {
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    for (int i = 1; i <= 6; ++i) {
      const std::string n = std::to_string(i);
      if (i == 6) {
        twin.fail_sync_path = "REAL.DAT";
        twin.fail_sync = twin.file_syncs("REAL.DAT") + 1;
        twin.fail_sync_sticky = true;
        change_log::checkpoint_bytes = 1;  // this add checkpoints
      }
      ASSERT_EQ(add("S" + n, "STOPPED " + n), ListingOutcome::kDone);
    }
    ASSERT_TRUE(set_stopped());
  }
  expected = listing_keys();
  // The disk answers syncs again, as it does every descriptor not told of
  // the error.
  twin.fail_sync = 0;
  twin.fail_sync_sticky = false;
  twin.fail_sync_path.clear();
  std::string log_before, log_after;
  ASSERT_TRUE(twin.contents("REAL.LOG", log_before));

  restart();
  twin.shared_elsewhere = {set_lock::kPresenceByte};
  OpenReport opened;
  OPEN_DATA_FILES("C:", opened);
  EXPECT_EQ(opened.outcome, OpenOutcome::kFailed);
  EXPECT_TRUE(set_stopped());
  if (opened.outcome == OpenOutcome::kOpened) {
    add("T1", "TOO LATE");
    CLOSE_DATA_FILES();
  }
  ASSERT_TRUE(twin.contents("REAL.LOG", log_after));
  EXPECT_TRUE(log_after == log_before) << "the stopped desk's log is left as it was";
  twin.crash(FileTwin::Loss::kSyncedOnly, 7);
  twin.shared_elsewhere.clear();
  EXPECT_EQ(reopened_listings(), expected);
}

// A desk that has the set open when another desk stops it learns it from
// the lock file at its next operation: it changes and reads nothing more,
// and as the last desk to leave keeps the log and empties REAL.LCK, so that
// the next opener, alone, writes every committed change in again and the
// set works. A lock file of 16 bytes, as written before the stop mark was
// kept, reads as not stopped.
TEST_F(Crash, ADeskOpenWhenAnotherStopsTheSetStopsAtItsNextOperation) {
  make_base();
  restart();
  twin.shared_elsewhere = {set_lock::kPresenceByte};  // the desk that will stop
  OpenReport opened;
  OPEN_DATA_FILES("C:", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  // The lock file as the other desk writes it, through a descriptor of its own.
  files::File other;
  ASSERT_EQ(files::open_or_create(other, "C:REAL.LCK"), 0);
  ASSERT_EQ(files::truncate(other, 16), 0);
  ASSERT_EQ(add("K1", "KEPT 1"), ListingOutcome::kDone);
  const std::set<std::string> expected = listing_keys();
  std::string lock;
  ASSERT_TRUE(twin.contents("REAL.LCK", lock));
  ASSERT_EQ(lock.size(), static_cast<std::size_t>(set_lock::kStateSize));
  const std::uint8_t stopped = 1;
  ASSERT_EQ(files::write_at(other, 16, &stopped, 1), 0);  // the other desk stops the set
  files::close(other);

  EXPECT_EQ(add("K2", "KEPT 2"), ListingOutcome::kStopped);
  EXPECT_TRUE(set_stopped());
  EXPECT_THROW(stored_listing_count(), SetUnavailable);
  twin.shared_elsewhere.clear();  // the other desk has left
  CLOSE_DATA_FILES();
  std::string log;
  EXPECT_TRUE(twin.contents("REAL.LOG", log)) << "the log stays";
  EXPECT_FALSE(storage_test::log_content(log).frames.empty());
  ASSERT_TRUE(twin.contents("REAL.LCK", lock));
  EXPECT_TRUE(lock.empty());
  twin.crash(FileTwin::Loss::kSyncedOnly, 3);
  EXPECT_EQ(reopened_listings(), expected);
  restart();
  OPEN_DATA_FILES("C:", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  EXPECT_EQ(add("K3", "KEPT 3"), ListingOutcome::kDone);
  CLOSE_DATA_FILES();
}

// A recovery whose own writes or syncs fail leaves the log as it was: the
// next opener recovers the set whole.
TEST_F(Crash, ARecoveryThatCannotWriteIsMadeWholeByTheNextOpener) {
  make_base();
  // The desk dies after committing two changes: they are in the log only.
  {
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    ASSERT_EQ(add("R1", "REPLAYED 1"), ListingOutcome::kDone);
    ASSERT_EQ(remove("B110"), ListingOutcome::kDone);
    twin.crash(FileTwin::Loss::kSyncedOnly, 1);
  }
  const auto left = twin.image();
  restart();
  const std::set<std::string> whole = reopened_listings();
  ASSERT_EQ(whole.size(), 24u);

  // How many writes and syncs a recovery makes.
  restart();
  twin.restore(left);
  {
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    ASSERT_EQ(opened.replayed, 2);
  }
  const int writes = twin.writes, syncs = twin.syncs;
  CLOSE_DATA_FILES();

  struct Fault {
    const char* name;
    int count;
    std::function<void(int)> arm;
  };
  const Fault faults[] = {
      {"ENOSPC at write", writes,
       [&](int n) {
         twin.fail_write = n;
         twin.fail_errno = ENOSPC;
         twin.fail_sticky = true;
       }},
      {"EIO at write", writes,
       [&](int n) {
         twin.fail_write = n;
         twin.fail_errno = EIO;
       }},
      {"EIO once at sync", syncs, [&](int n) { twin.fail_sync = n; }},
      {"EIO from sync", syncs,
       [&](int n) {
         twin.fail_sync = n;
         twin.fail_sync_sticky = true;
       }},
  };
  for (const Fault& fault : faults) {
    for (int n = 1; n <= fault.count; ++n) {
      SCOPED_TRACE(std::string(fault.name) + " " + std::to_string(n));
      restart();
      twin.restore(left);
      fault.arm(n);
      OpenReport opened;
      OPEN_DATA_FILES("C:", opened);
      if (opened.outcome == OpenOutcome::kOpened) {
        // Recovered in spite of the fault (a retried sync, a write after
        // the recovery): what it found is the whole set.
        EXPECT_EQ(listing_keys(), whole);
      } else {
        EXPECT_EQ(opened.outcome, OpenOutcome::kFailed);
        std::string log;
        EXPECT_TRUE(twin.contents("REAL.LOG", log)) << "the log stays";
      }
      CLOSE_DATA_FILES();
      twin.crash(FileTwin::Loss::kSyncedOnly, static_cast<std::uint32_t>(n));
      EXPECT_EQ(reopened_listings(), whole);
    }
  }

  // An import that finds the recovery cannot sync the files is refused
  // with the words of a stopped set.
  restart();
  twin.restore(left);
  twin.fail_sync = 1;
  twin.fail_sync_sticky = true;
  ImportResult result;
  import_listings(*storage_test::folder_book("C:"), "Field 1,Field 2,Field 3\nX1,ROAD,100\n",
                  ImportOptions{}, result);
  EXPECT_TRUE(result.refused);
  EXPECT_TRUE(result.stopped);
  ASSERT_FALSE(result.messages.empty());
  EXPECT_EQ(result.messages.back(), std::string(kStoppedMessage) + ".");
  twin.crash(FileTwin::Loss::kSyncedOnly, 1);
  EXPECT_EQ(reopened_listings(), whole);
}

}  // namespace
