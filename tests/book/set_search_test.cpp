// The full-scan search's reading: run after run of records under the shared
// lock, and another desk's change made while the scan waits between two runs
// (after a match it shows, or at the end of a run). The scan goes on by
// record number in the files as they are now: a record deleted there is not
// shown, a record rewritten there is shown as it is now, nothing twice.
// The search screen's queue of a run's matches, handed out without the lock:
// a kept match that a desk changed meanwhile is shown as it is now, or not at
// all once deleted or no longer matching.
#include "book/set_search.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "book/data_file_set.h"
#include "book/set_scan.h"
#include "engine/file_check.h"
#include "engine/transaction.h"
#include "platform/backend.h"
#include "platform/timing.h"
#include "support/harness.h"
#include "support/storage_support.h"

namespace {

using namespace storage;

constexpr int kPerRun = kScanRunRecords;

using storage_test::small_mask;

FIELD_VALUES values(const std::string& code, const std::string& price) {
  FIELD_VALUES v;
  v[1] = code;
  v[2] = "STREET";
  v[3] = price;
  PAD_FIELDS(v);
  return v;
}

bool add(const std::string& code) {
  FIELD_VALUES v = values(code, "100");
  INPUT_REC rec;
  NORMALISE_MARKET(rec);
  std::int16_t R = 0;
  return store_new_listing(v, rec, R) == ListingOutcome::kDone;
}

// The listing at record R as stored: its values and keys.
bool stored_at(std::int16_t R, INPUT_REC& rec, FIELD_VALUES& v, std::string& k1, std::string& k2) {
  std::int16_t status = 0;
  if (!read_stored(R, rec) || !INPUNPACK(rec, v, status)) return false;
  PAD_FIELDS(v);
  make_listing_keys(v, k1, k2);
  return true;
}

bool remove_at(std::int16_t R) {
  INPUT_REC rec;
  FIELD_VALUES v;
  std::string k1, k2;
  return stored_at(R, rec, v, k1, k2) && remove_listing(v, rec, R) == ListingOutcome::kDone;
}

bool reprice_at(std::int16_t R, const std::string& price) {
  INPUT_REC rec;
  FIELD_VALUES v;
  std::string k1, k2;
  if (!stored_at(R, rec, v, k1, k2)) return false;
  INPUT_REC as_read = rec;
  FIELD_VALUES changed = values(v[1], price);
  return replace_listing(k1, k2, as_read, changed, rec, R) == ListingOutcome::kDone;
}

// (record number, code, price) of a listing, blanks trimmed.
using Seen = std::tuple<int, std::string, std::string>;
Seen seen(int R, const FIELD_VALUES& v) {
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  return {R, trim(v[1]), trim(v[3])};
}

class SetSearch : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    base::DATA_DRIVE = "C:";
    small_mask();
  }
  // A set made anew, listing i in record i, closed.
  static void fresh_set() {
    CREATE_DATA_FILES("C:");
    ASSERT_TRUE(data_files_open());
    ASSERT_EQ(begin_change(), ACCESS::kHeld);
    for (int i = 1; i <= kListings; ++i) ASSERT_TRUE(add("P" + std::to_string(i)));
    ASSERT_EQ(commit_change(), files::Fault::kNone);
    CLOSE_DATA_FILES();
  }
  static constexpr int kListings = kPerRun + 40;

  // Another desk in a process of its own: work() with the set open; its exit
  // status is what work returns (0 for success).
  static int other_desk(const std::function<int()>& work) {
    pid_t pid = fork();
    if (pid == 0) {
      platform::reset_all_state();
      base::DATA_DRIVE = "C:";
      small_mask();
      set_lock_waiter([](int waited) { return waited < 10000; });
      OpenReport opened;
      OPEN_DATA_FILES("C:", opened);
      if (opened.outcome != OpenOutcome::kOpened) _exit(90);
      int status = work();
      CLOSE_DATA_FILES();
      _exit(status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  }
};

TEST_F(SetSearch, FindsItsPlaceAfterAnotherDesksChangeBetweenTwoRuns) {
  struct Case {
    const char* what;
    bool at_match;  // pause on a match in the middle of the first run, or at its end
    bool queued;    // the search screen's queue of every match of a run, or a run per match
  } cases[] = {{"paused on a match", true, false},
               {"paused at the end of a run", false, false},
               {"queued, paused on a match", true, true},
               {"queued, paused after the run's last match", false, true}};
  auto every = [](RecordView) { return true; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_set();
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    // The first step: a match at record 10, or a run without one; queued,
    // every record a match, handed out up to record 10 or the run's last.
    std::int16_t R = 1;
    RecordBytes bytes;
    MatchQueue queue;
    start_queue(queue);
    if (c.queued) {
      const int last = c.at_match ? 10 : kPerRun;
      do ASSERT_TRUE(next_queued_match(queue, R, bytes, every));
      while (R < last);
      ASSERT_EQ(R, last);
      ++R;
    } else {
      int looked = 0;
      ScanStep step =
          scan_block(R, bytes, [&](RecordView) { return c.at_match && ++looked == 10; });
      if (c.at_match) {
        ASSERT_EQ(step, ScanStep::kFound);
        ASSERT_EQ(R, 10);
        ++R;
      } else {
        ASSERT_EQ(step, ScanStep::kBlockDone);
        ASSERT_EQ(R, 1 + kPerRun);
      }
    }
    const int next = R;
    // Meanwhile another desk: a listing added at the end; the next record
    // deleted and one behind the scan too, both handed out again to new
    // listings (the free list gives the one freed last first); the record
    // after the next repriced; the one after that deleted for good.
    ASSERT_EQ(other_desk([next] {
                bool ok = add("END") && remove_at(static_cast<std::int16_t>(next)) &&
                          remove_at(5) && add("BEHIND") && add("AHEAD") &&
                          reprice_at(static_cast<std::int16_t>(next + 1), "999") &&
                          remove_at(static_cast<std::int16_t>(next + 2));
                return ok ? 0 : 1;
              }),
              0);
    // The scan goes on to the end, taking every record in use (queued, after
    // a key press).
    timing::delay(1);
    std::vector<Seen> got;
    while (c.queued ? next_queued_match(queue, R, bytes, every)
                    : next_wanted_record(R, bytes, every)) {
      INPUT_REC rec;
      decode_input_rec(bytes, rec);
      FIELD_VALUES v;
      std::int16_t status = 0;
      ASSERT_TRUE(INPUNPACK(rec, v, status));
      got.push_back(seen(R, v));
      if (!c.queued) ++R;
    }
    CLOSE_DATA_FILES();
    // What the files hold from the scan's place on.
    std::vector<Seen> want;
    const CheckResult data = check_data_file("C:REAL.DAT", kDataRecLen);
    std::vector<scan::Listing> listings;
    scan::read_listings("C:REAL.DAT", data, true, listings);
    for (const scan::Listing& l : listings)
      if (l.R >= next) want.push_back(seen(l.R, l.values));
    EXPECT_EQ(got, want);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], Seen(next, "AHEAD", "100"));
    EXPECT_EQ(got[1], Seen(next + 1, "P" + std::to_string(next + 1), "999"));
    EXPECT_EQ(std::get<0>(got[2]), next + 3);
    EXPECT_EQ(got.back(), Seen(kListings + 1, "END", "100"));
  }
}

// The price of a stored record, blanks trimmed ("" when it cannot be read).
std::string price_of(RecordView stored) {
  RecordBytes bytes;
  std::copy(stored.begin(), stored.end(), bytes.begin());
  INPUT_REC rec;
  decode_input_rec(bytes, rec);
  FIELD_VALUES v;
  std::int16_t status = 0;
  if (!INPUNPACK(rec, v, status)) return "";
  return std::get<2>(seen(0, v));
}

TEST_F(SetSearch, QueuedMatchesChangedMeanwhileAreShownAsTheyAreNow) {
  struct Case {
    const char* what;
    bool other_desk;  // the change made at another desk, or at this one
    int later_ms;     // the clock's move before the next match is asked for (a key press)
    bool as_now;      // the rest shown as the files hold it now, or as the run read it
  } cases[] = {{"another desk, a key press later", true, 1, true},
               {"this desk, in the same millisecond", false, 0, true},
               {"another desk, in the same millisecond", true, 0, false}};
  // Records 2 and 3 repriced to 999 (still a match), 4 deleted, 5 repriced
  // to 555 (no longer a match), 7 taken from 555 to 100 (a match now).
  auto change = [] {
    return reprice_at(2, "999") && reprice_at(3, "999") && remove_at(4) && reprice_at(5, "555") &&
           reprice_at(7, "100");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_set();
    // Record 7 starts as no match.
    {
      OpenReport opened;
      OPEN_DATA_FILES("C:", opened);
      ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
      ASSERT_EQ(begin_change(), ACCESS::kHeld);
      ASSERT_TRUE(reprice_at(7, "555"));
      ASSERT_EQ(commit_change(), files::Fault::kNone);
      CLOSE_DATA_FILES();
    }
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    auto wanted = [](RecordView stored) { return price_of(stored) != "555"; };
    MatchQueue queue;
    start_queue(queue);
    std::int16_t R = 0;
    RecordBytes bytes;
    // Records 1 and 2 handed out: the run's other matches wait in the queue.
    ASSERT_TRUE(next_queued_match(queue, R, bytes, wanted));
    ASSERT_EQ(R, 1);
    ASSERT_TRUE(next_queued_match(queue, R, bytes, wanted));
    ASSERT_EQ(R, 2);
    if (c.other_desk) {
      ASSERT_EQ(other_desk([&] { return change() ? 0 : 1; }), 0);
    } else {
      ASSERT_EQ(begin_change(), ACCESS::kHeld);
      ASSERT_TRUE(change());
      ASSERT_EQ(commit_change(), files::Fault::kNone);
    }
    timing::delay(c.later_ms);
    std::vector<Seen> got;
    while (next_queued_match(queue, R, bytes, wanted)) {
      INPUT_REC rec;
      decode_input_rec(bytes, rec);
      FIELD_VALUES v;
      std::int16_t status = 0;
      ASSERT_TRUE(INPUNPACK(rec, v, status));
      got.push_back(seen(R, v));
    }
    CLOSE_DATA_FILES();
    if (c.as_now) {
      ASSERT_GE(got.size(), 3u);
      EXPECT_EQ(got[0], Seen(3, "P3", "999"));
      EXPECT_EQ(got[1], Seen(6, "P6", "100"));
      EXPECT_EQ(got[2], Seen(7, "P7", "100"));
      EXPECT_EQ(got.size(), static_cast<std::size_t>(kListings - 4));
    } else {
      // The burst is handed the run's one copy of the set, every record as
      // it stood before the change (7 still no match), none of it mixed.
      ASSERT_GE(got.size(), 3u);
      EXPECT_EQ(got[0], Seen(3, "P3", "100"));
      EXPECT_EQ(got[1], Seen(4, "P4", "100"));
      EXPECT_EQ(got[2], Seen(5, "P5", "100"));
      EXPECT_EQ(got[4], Seen(8, "P8", "100"));
      EXPECT_EQ(got.size(), static_cast<std::size_t>(kListings - 3));
    }
    EXPECT_EQ(got.back(), Seen(kListings, "P" + std::to_string(kListings), "100"));
  }
}

}  // namespace
