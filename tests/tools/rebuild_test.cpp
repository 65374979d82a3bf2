// Rebuilding both indexes from REAL.DAT: the set is sound again and the
// storage layer finds every listing; the old indexes are kept; listings with
// colliding codes move to a file of their own; a damaged REAL.DAT is refused;
// a rebuild stopped by a full disk leaves the set as it was.
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "engine/set_lock.h"
#include "engine/transaction.h"
#include "platform/backend.h"
#include "support/file_twin.h"
#include "tools/tools_support.h"

namespace {

using namespace tools_test;

constexpr int kDat = 1770;
constexpr int kIN1 = 363;

storage::RebuildResult rebuild() {
  storage::RebuildResult r;
  storage::rebuild_listing_indexes(*storage_test::folder_book(""), r, [](int) { return false; });
  return r;
}

TEST_F(ToolsTest, ARebuildOnAFullDiskOrAFailedSyncLeavesTheSetAsItWasOrRebuilt) {
  // A set with a listing the indexes cannot hold (its code key is another
  // record's), so that the rebuild also moves one out of REAL.DAT. Each
  // write in turn fails as on a full disk (and every one after it), each
  // sync in turn with EIO: the rebuild is refused with the set as it was,
  // or reports done with the set rebuilt, and never anything between.
  files::FileTwin twin;
  files::set_system(&twin);
  make_numbered_set(70, {3});
  open_set();
  storage::FIELD_VALUES v = values_of({"l0002", "Late copy", "5", "", "", "", "", "", ""});
  storage::INPUT_REC rec = market_of({});
  ASSERT_TRUE(storage::CHPACK(v, rec));
  storage::RecordBytes bytes;
  storage::encode_input_rec(rec, bytes);
  std::int16_t R = 0;
  storage::ADD_REC(storage::LISTING_FILE, R, bytes.data());
  storage::CLOSE_DATA_FILES();
  const auto before = twin.image();
  const std::size_t unsound = check().problems.size();
  ASSERT_GT(unsound, 0u);

  twin.restore(before);
  ASSERT_TRUE(rebuild().done);
  const int writes = twin.writes, syncs = twin.syncs;
  struct Fault {
    int write, sync;
  };
  std::vector<Fault> faults;
  for (int w = 1; w <= writes; ++w) faults.push_back({w, 0});
  for (int s = 1; s <= syncs; ++s) faults.push_back({0, s});
  for (const Fault& fault : faults) {
    SCOPED_TRACE("write " + std::to_string(fault.write) + ", sync " + std::to_string(fault.sync));
    twin.restore(before);
    twin.fail_write = fault.write;
    twin.fail_errno = ENOSPC;
    twin.fail_sticky = true;
    twin.fail_sync = fault.sync;
    storage::RebuildResult r;
    bool ended = false;
    try {
      r = rebuild();
    } catch (const platform::ProgramEnd&) {
      ended = true;  // the keyed-file abort report, as the tool shows it
    }
    storage::CLOSE_DATA_FILES();
    twin.fail_write = twin.fail_sync = 0;
    storage::io_aborted = false;
    EXPECT_FALSE(twin.image().count("REAL.IN1.new") || twin.image().count("REAL.IN2.new"));
    // The next desk to open the set is another run of the program (this one
    // may have stopped the set), and finds it as it was or as rebuilt.
    const bool stopped = storage::set_stopped();
    if (stopped) {
      platform::reset_all_state();
      platform::set_backend(&kb);
      files::set_system(nullptr);
      std::string used;
      ASSERT_TRUE(storage::install_set_mask("", used));  // from the real folder
      files::set_system(&twin);
    }
    storage::OpenReport opened;
    storage::OPEN_DATA_FILES("", opened);
    ASSERT_EQ(opened.outcome, storage::OpenOutcome::kOpened);
    storage::CLOSE_DATA_FILES();
    const storage::SetCheck now = check();
    const auto listings = stored_listings();
    const auto image = twin.image();
    const bool rebuilt = now.problems.empty() && listings.size() == 69u &&
                         listings.at("L0002").values[2].substr(0, 6) == "Owner2" &&
                         image.count("LEFTOUT.CSV") &&
                         image.at("LEFTOUT.CSV").find("l0002,Late copy") != std::string::npos;
    bool as_it_was = now.problems.size() == unsound && listings.size() == 70u;
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"})
      as_it_was = as_it_was && image.at(f) == before.at(f);
    if (!r.done || !r.left_out_file.empty()) {
      EXPECT_TRUE(rebuilt || as_it_was) << joined(now.problems);
    }
    // Done is done; a refusal changed nothing. (The abort report of a write
    // that failed after the commit leaves the change to the next opener.)
    if (r.done && r.left_out_file.empty()) {
      // The file for the listing moved out could not be written: it stays
      // in REAL.DAT without index entries, as the tool then says.
      EXPECT_EQ(listings.size(), 70u);
      EXPECT_EQ(now.problems.size(), unsound);
      EXPECT_FALSE(image.count("LEFTOUT.CSV"));
    } else if (r.done) {
      EXPECT_TRUE(rebuilt);
    } else if (!ended) {
      EXPECT_TRUE(as_it_was) << joined(r.refusals);
    }
  }
  files::set_system(nullptr);
}

TEST_F(ToolsTest, RebuildRestoresDeletedOrDamagedIndexes) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    bool in1_existed, in2_existed;
  };
  const Case cases[] = {
      {"code index deleted", [] { std::remove("REAL.IN1"); }, false, true},
      {"second index deleted", [] { std::remove("REAL.IN2"); }, true, false},
      {"both indexes deleted",
       [] {
         std::remove("REAL.IN1");
         std::remove("REAL.IN2");
       },
       false, false},
      {"code index pages overwritten",
       [this] {
         std::string b = read_file("REAL.IN1");
         for (std::size_t i = kIN1; i < b.size(); ++i) b[i] = static_cast<char>(i * 7);
         write_file("REAL.IN1", b);
       },
       true, true},
      {"second index cut short",
       [this] { write_file("REAL.IN2", read_file("REAL.IN2").substr(0, 483 + 100)); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.IN1.old", "REAL.IN2.old"})
      std::remove(f);
    make_numbered_set(70, {3, 30});
    const std::string old_in1 = read_file("REAL.IN1");
    c.damage();
    const std::string damaged_in1 = c.in1_existed ? read_file("REAL.IN1") : "";
    storage::RebuildResult r = rebuild();
    ASSERT_TRUE(r.done) << joined(r.refusals);
    EXPECT_EQ(r.indexed, 68);
    EXPECT_TRUE(r.left_out.empty());
    EXPECT_EQ(file_exists("REAL.IN1.old"), c.in1_existed);
    EXPECT_EQ(file_exists("REAL.IN2.old"), c.in2_existed);
    EXPECT_EQ(r.kept.size(), static_cast<std::size_t>(c.in1_existed + c.in2_existed));
    if (c.in1_existed) {
      EXPECT_EQ(read_file("REAL.IN1.old"), damaged_in1);
    }

    storage::SetCheck sound = check();
    EXPECT_TRUE(sound.problems.empty()) << joined(sound.problems);

    // The storage layer finds every listing by its code, and by its second field.
    open_set();
    for (int i = 1; i <= 70; ++i) {
      if (i == 4 || i == 31) continue;
      std::string key = base::UPPER_CASE(values_of(numbered(i))[1]);
      std::int16_t R = 0;
      storage::FIND_KEY(storage::CODE_INDEX, R, key);
      EXPECT_TRUE(storage::OK) << key;
      storage::INPUT_REC rec;
      storage::read_listing(R, rec);
      storage::FIELD_VALUES v;
      std::int16_t status = 0;
      ASSERT_TRUE(storage::INPUNPACK(rec, v, status));
      EXPECT_EQ(v[1], values_of(numbered(i))[1]);
    }
    EXPECT_EQ(walk(storage::SECOND_INDEX).size(), 68u);
    storage::CLOSE_DATA_FILES();
  }
}

// Each refusal on the way to new index files, made while the rebuild holds
// the lock file as the last desk, lets the lock file go: nothing is left
// held, and the next rebuild, the planted name gone, goes through.
TEST_F(ToolsTest, ARefusedRebuildLetsTheLockFileGo) {
  struct Case {
    const char* what;
    const char* planted;  // a symbolic link under this name
    const char* said;
  };
  const Case cases[] = {
      {"a new index file cannot be made", "REAL.IN1.new", "REAL.IN1.new is a symbolic link"},
      {"the former index cannot be kept", "REAL.IN1.old", "REAL.IN1.old is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LCK", "REAL.IN1.old",
                          "REAL.IN2.old", "REAL.IN1.new", "REAL.IN2.new"})
      std::remove(f);
    make_numbered_set(5);
    std::remove("REAL.IN2");  // the set does not open: both indexes are made anew
    ASSERT_EQ(symlink("nowhere", c.planted), 0);
    storage::RebuildResult r = rebuild();
    EXPECT_FALSE(r.done);
    EXPECT_NE(joined(r.refusals).find(c.said), std::string::npos) << joined(r.refusals);
    EXPECT_FALSE(storage::set_lock::locking()) << "the lock file is still open";
    EXPECT_FALSE(file_exists("REAL.IN1.new"));
    std::remove(c.planted);
    r = rebuild();
    EXPECT_TRUE(r.done) << joined(r.refusals);
  }
}

TEST_F(ToolsTest, RebuildMovesListingsWithCollidingCodesToTheirOwnFile) {
  // Two records whose codes agree ignoring case, written without indexes.
  make_numbered_set(3);
  open_set();
  storage::FIELD_VALUES v = values_of({"l0002", "Late copy", "5", "", "", "", "", "", ""});
  storage::INPUT_REC rec = market_of({});
  rec.BUYER = "Kept, safe";
  ASSERT_TRUE(storage::CHPACK(v, rec));
  storage::RecordBytes bytes;
  storage::encode_input_rec(rec, bytes);
  std::int16_t R = 0;
  storage::ADD_REC(storage::LISTING_FILE, R, bytes.data());
  storage::CLOSE_DATA_FILES();
  std::remove("REAL.IN1");

  storage::RebuildResult r = rebuild();
  ASSERT_TRUE(r.done);
  EXPECT_EQ(r.indexed, 3);
  ASSERT_EQ(r.left_out.size(), 1u);
  EXPECT_EQ(r.left_out[0],
            "Record 4 (listing code \"l0002\") has the same listing code key as record 2.");
  EXPECT_EQ(r.left_out_file, "LEFTOUT.CSV");
  std::string moved = read_file("LEFTOUT.CSV");
  EXPECT_NE(moved.find("\r\nl0002,Late copy,5,"), std::string::npos) << moved;
  EXPECT_NE(moved.find("\"Kept, safe\""), std::string::npos) << moved;

  // The set keeps its rules: the copy left REAL.DAT, the first listing stays.
  storage::SetCheck sound = check();
  EXPECT_TRUE(sound.problems.empty()) << joined(sound.problems);
  EXPECT_EQ(sound.listings, 3);
  EXPECT_EQ(stored_listings()["L0002"].values[2].substr(0, 6), "Owner2");

  // A second collision goes to the next free name.
  open_set();
  storage::ADD_REC(storage::LISTING_FILE, R, bytes.data());
  storage::CLOSE_DATA_FILES();
  r = rebuild();
  EXPECT_EQ(r.left_out_file, "LEFTOUT-2.CSV");
}

TEST_F(ToolsTest, RebuildRefusesADamagedDataFileAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* sentence;
  };
  const Case cases[] = {
      {"REAL.DAT missing", [] { std::remove("REAL.DAT"); },
       "REAL.DAT cannot be opened; nothing was rebuilt."},
      {"free list outside the file", [this] { poke16("REAL.DAT", 0, 900); }, "itself is damaged"},
      {"unreadable packed values",
       [this] {
         std::string b = read_file("REAL.DAT");
         b[2 * kDat + 250] = 'x';
         write_file("REAL.DAT", b);
       },
       "record 2 is in use but its packed values cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) std::remove(f);
    make_numbered_set(5);
    c.damage();
    const std::string in1 = read_file("REAL.IN1"), in2 = read_file("REAL.IN2");
    storage::RebuildResult r = rebuild();
    EXPECT_FALSE(r.done);
    EXPECT_NE(joined(r.refusals).find(c.sentence), std::string::npos) << joined(r.refusals);
    EXPECT_EQ(read_file("REAL.IN1"), in1);
    EXPECT_EQ(read_file("REAL.IN2"), in2);
    EXPECT_FALSE(file_exists("REAL.IN1.old"));
  }
}

}  // namespace
