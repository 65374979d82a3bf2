// Rebuilding both indexes from REAL.DAT: the set is sound again and the
// storage layer finds every listing; the old indexes are kept; listings with
// colliding codes move to a file of their own; a damaged REAL.DAT is refused;
// a rebuild stopped by a full disk leaves the set as it was.
#include <cerrno>
#include <functional>

#include "platform/backend.h"
#include "platform/file_twin.h"
#include "tools/tools_support.h"

namespace {

using namespace tools_test;

constexpr int DAT = 1770;
constexpr int IN1 = 363;

storage::REBUILD_RESULT rebuild() {
  storage::REBUILD_RESULT r;
  storage::rebuild_listing_indexes("", r, [](int) { return false; });
  return r;
}

TEST_F(ToolsTest, ARebuildOnAFullDiskLeavesTheSetAsItWas) {
  files::FileTwin twin;
  files::set_system(&twin);
  make_numbered_set(70, {3});
  const auto before = twin.image();
  for (int fail_at : {1, 5, 20}) {
    SCOPED_TRACE(fail_at);
    twin.restore(before);
    twin.fail_write = fail_at;
    twin.fail_errno = ENOSPC;
    twin.fail_sticky = true;
    storage::REBUILD_RESULT r;
    bool ended = false;
    try {
      r = rebuild();
    } catch (const platform::ProgramEnd&) {
      ended = true;  // the keyed-file abort report, as the tool shows it
    }
    EXPECT_TRUE(ended || !r.DONE);
    twin.fail_write = 0;
    storage::CLOSE_DATA_FILES();
    const auto after = twin.image();
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2"})
      EXPECT_EQ(after.at(f), before.at(f)) << f;
    EXPECT_FALSE(after.count("REAL.IN1.new") || after.count("REAL.IN2.new"));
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
         for (std::size_t i = IN1; i < b.size(); ++i) b[i] = static_cast<char>(i * 7);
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
    storage::REBUILD_RESULT r = rebuild();
    ASSERT_TRUE(r.DONE) << joined(r.REFUSALS);
    EXPECT_EQ(r.INDEXED, 68);
    EXPECT_TRUE(r.LEFT_OUT.empty());
    EXPECT_EQ(file_exists("REAL.IN1.old"), c.in1_existed);
    EXPECT_EQ(file_exists("REAL.IN2.old"), c.in2_existed);
    EXPECT_EQ(r.KEPT.size(), static_cast<std::size_t>(c.in1_existed + c.in2_existed));
    if (c.in1_existed) {
      EXPECT_EQ(read_file("REAL.IN1.old"), damaged_in1);
    }

    storage::SET_CHECK sound = check();
    EXPECT_TRUE(sound.PROBLEMS.empty()) << joined(sound.PROBLEMS);

    // The storage layer finds every listing by its code, and by its second field.
    open_set();
    for (int i = 1; i <= 70; ++i) {
      if (i == 4 || i == 31) continue;
      std::string key = base::UPPER_CASE(values_of(numbered(i))[1]);
      std::int16_t R = 0;
      storage::FIND_KEY(storage::CODE_INDEX, R, key);
      EXPECT_TRUE(storage::OK) << key;
      storage::INPUT_REC rec;
      storage::READ_LISTING(R, rec);
      storage::FIELD_VALUES v;
      std::int16_t status = 0;
      ASSERT_TRUE(storage::INPUNPACK(rec, v, status));
      EXPECT_EQ(v[1], values_of(numbered(i))[1]);
    }
    EXPECT_EQ(walk(storage::SECOND_INDEX).size(), 68u);
    storage::CLOSE_DATA_FILES();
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

  storage::REBUILD_RESULT r = rebuild();
  ASSERT_TRUE(r.DONE);
  EXPECT_EQ(r.INDEXED, 3);
  ASSERT_EQ(r.LEFT_OUT.size(), 1u);
  EXPECT_EQ(r.LEFT_OUT[0],
            "Record 4 (listing code \"l0002\") has the same listing code key as record 2.");
  EXPECT_EQ(r.LEFT_OUT_FILE, "LEFTOUT.CSV");
  std::string moved = read_file("LEFTOUT.CSV");
  EXPECT_NE(moved.find("\r\nl0002,Late copy,5,"), std::string::npos) << moved;
  EXPECT_NE(moved.find("\"Kept, safe\""), std::string::npos) << moved;

  // The set keeps its rules: the copy left REAL.DAT, the first listing stays.
  storage::SET_CHECK sound = check();
  EXPECT_TRUE(sound.PROBLEMS.empty()) << joined(sound.PROBLEMS);
  EXPECT_EQ(sound.LISTINGS, 3);
  EXPECT_EQ(stored_listings()["L0002"].values[2].substr(0, 6), "Owner2");

  // A second collision goes to the next free name.
  open_set();
  storage::ADD_REC(storage::LISTING_FILE, R, bytes.data());
  storage::CLOSE_DATA_FILES();
  r = rebuild();
  EXPECT_EQ(r.LEFT_OUT_FILE, "LEFTOUT-2.CSV");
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
         b[2 * DAT + 250] = 'x';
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
    storage::REBUILD_RESULT r = rebuild();
    EXPECT_FALSE(r.DONE);
    EXPECT_NE(joined(r.REFUSALS).find(c.sentence), std::string::npos) << joined(r.REFUSALS);
    EXPECT_EQ(read_file("REAL.IN1"), in1);
    EXPECT_EQ(read_file("REAL.IN2"), in2);
    EXPECT_FALSE(file_exists("REAL.IN1.old"));
  }
}

}  // namespace
