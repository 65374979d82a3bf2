// The change log's reader fed hand-made bytes (each check that ends a log),
// the rule that ties a log to the files it was written for, and what an
// opener does with a log that other files left behind: a backup restored
// over a folder that still holds the log of an interrupted change.
#include "engine/change_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "book/data_file_set.h"
#include "book/folder_check.h"
#include "engine/set_lock.h"
#include "platform/backend.h"
#include "services/set_check.h"
#include "services/set_rebuild.h"
#include "support/file_twin.h"
#include "support/harness.h"
#include "support/storage_support.h"

namespace {

using namespace storage;
using namespace storage::change_log;

// Records of four bytes in each file, so a frame is short and its last
// bytes before the checksum are an image's.
const int TINY[SET_FILES] = {4, 4, 4};
constexpr std::uint32_t SALT = 0x5A17;
constexpr std::uint32_t EARLIER_SALT = 0x1234;

FRAME frame_of(std::uint64_t sequence, std::uint32_t salt, std::uint8_t fill) {
  FRAME f;
  f.SEQUENCE = sequence;
  f.SALT = salt;
  f.COUNTS[0] = 3;
  f.COUNTS[1] = f.COUNTS[2] = 2;
  f.IMAGES.push_back(IMAGE{0, 1, std::vector<std::uint8_t>(4, fill)});
  return f;
}

// The same frame with one more image: part of record 2, `n` bytes from
// `offset` on.
FRAME with_part(FRAME f, int offset, int n) {
  IMAGE part{0, 2, std::vector<std::uint8_t>(static_cast<std::size_t>(n), 0xAB)};
  part.PART = true;
  part.OFFSET = offset;
  f.IMAGES.push_back(part);
  return f;
}

std::vector<std::uint8_t> header_bytes() {
  const std::int16_t counts[SET_FILES] = {3, 2, 2};
  const std::uint8_t words[SET_FILES][HEADER_WORDS] = {};
  std::vector<std::uint8_t> out;
  encode_header(counts, words, SALT, out);
  return out;
}

void append(std::vector<std::uint8_t>& log, const FRAME& f) {
  std::vector<std::uint8_t> bytes;
  encode_frame(f, bytes);
  log.insert(log.end(), bytes.begin(), bytes.end());
}

TEST(LogReader, TheFirstFrameThatFailsACheckEndsTheLog) {
  // A sound first frame, then the frame under test, then one that would be
  // sound after it: reading stops at the second, and nothing behind it counts.
  struct Case {
    const char* what;
    FRAME second;
    bool flip_last_body_byte;
    std::uint64_t third_sequence;
  } cases[] = {
      {"a frame of the round before, right sequence and checksum", frame_of(2, EARLIER_SALT, 7),
       false, 3},
      {"a gap in the sequence numbers", frame_of(3, SALT, 7), false, 4},
      {"the last byte before the checksum changed", frame_of(2, SALT, 7), true, 3},
      {"a part image reaching past its record", with_part(frame_of(2, SALT, 7), 3, 2), false, 3},
      {"a part image of no bytes", with_part(frame_of(2, SALT, 7), 1, 0), false, 3},
      {"a part image cut short by its frame's end", with_part(frame_of(2, SALT, 7), 1, 3), true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> log = header_bytes();
    append(log, frame_of(1, SALT, 5));
    const std::size_t first_end = log.size();
    append(log, c.second);
    if (c.flip_last_body_byte) log[log.size() - CHECKSUM_SIZE - 1] ^= 0x01;
    if (c.second.IMAGES.size() > 1 && c.flip_last_body_byte) {
      // Not a changed byte: the frame says it ends two bytes before its
      // last image does, and its checksum is made right for that.
      std::vector<std::uint8_t> frame;
      encode_frame(c.second, frame);
      log.resize(first_end);
      frame.resize(frame.size() - CHECKSUM_SIZE - 2);
      const auto len = static_cast<std::uint32_t>(frame.size() + CHECKSUM_SIZE);
      for (int i = 0; i < 4; ++i)
        frame[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(len >> (8 * i));
      const std::uint64_t sum = checksum(frame.data(), frame.size());
      for (int i = 0; i < 8; ++i) frame.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
      log.insert(log.end(), frame.begin(), frame.end());
    }
    append(log, frame_of(c.third_sequence, SALT, 9));

    LOG_CONTENT content;
    read_log(log.data(), log.size(), TINY, content);
    ASSERT_TRUE(content.HEADER);
    ASSERT_EQ(content.FRAMES.size(), 1u);
    EXPECT_EQ(content.FRAMES[0].SEQUENCE, 1u);
    EXPECT_EQ(content.END, static_cast<std::int64_t>(first_end));
  }
  // Three frames in order, all sound, are all read; the second mixes a
  // whole record and part of one, and each comes back as it was written.
  std::vector<std::uint8_t> log = header_bytes();
  append(log, frame_of(1, SALT, 5));
  append(log, with_part(frame_of(2, SALT, 5), 1, 3));
  append(log, frame_of(3, SALT, 5));
  LOG_CONTENT content;
  read_log(log.data(), log.size(), TINY, content);
  ASSERT_EQ(content.FRAMES.size(), 3u);
  EXPECT_EQ(content.END, static_cast<std::int64_t>(log.size()));
  ASSERT_EQ(content.FRAMES[1].IMAGES.size(), 2u);
  const IMAGE& whole = content.FRAMES[1].IMAGES[0];
  const IMAGE& part = content.FRAMES[1].IMAGES[1];
  EXPECT_FALSE(whole.PART);
  EXPECT_EQ(whole.BYTES, std::vector<std::uint8_t>(4, 5));
  EXPECT_TRUE(part.PART);
  EXPECT_EQ(part.R, 2);
  EXPECT_EQ(part.OFFSET, 1);
  EXPECT_EQ(part.BYTES, std::vector<std::uint8_t>(3, 0xAB));
}

TEST(LogReader, AHeaderRecordsTheFilesItStartsFrom) {
  const std::int16_t counts[SET_FILES] = {51, 4, 3};
  std::uint8_t words[SET_FILES][HEADER_WORDS];
  for (int f = 0; f < SET_FILES; ++f)
    for (int i = 0; i < HEADER_WORDS; ++i) words[f][i] = static_cast<std::uint8_t>(16 * f + i);
  std::vector<std::uint8_t> log;
  encode_header(counts, words, SALT, log);
  ASSERT_EQ(log.size(), static_cast<std::size_t>(HEADER_SIZE));
  LOG_CONTENT content;
  read_log(log.data(), log.size(), TINY, content);
  ASSERT_TRUE(content.HEADER);
  EXPECT_EQ(content.SALT, SALT);
  for (int f = 0; f < SET_FILES; ++f) {
    EXPECT_EQ(content.COUNTS[f], counts[f]);
    EXPECT_EQ(std::memcmp(content.WORDS[f], words[f], HEADER_WORDS), 0) << f;
  }
  // A changed byte among the words fails the header's checksum.
  log[20] ^= 0x10;
  read_log(log.data(), log.size(), TINY, content);
  EXPECT_FALSE(content.HEADER);
}

// The rule alone: files as a round of three frames may leave them.
TEST(LogBelongs, FilesFromTheRoundsStartOrItsFramesBelongOthersDoNot) {
  // Header words of REAL.DAT at the start (record count 3), and the record 0
  // images of the first two frames (counts 4 and 5: the whole record, then
  // its words alone); the third frame leaves record 0 alone.
  auto words_of = [](std::uint8_t count) {
    std::vector<std::uint8_t> w(HEADER_WORDS, 0);
    w[0] = w[1] = 0xFF;  // no free record
    w[6] = count;
    return w;
  };
  LOG_CONTENT content;
  content.HEADER = true;
  const std::int16_t counts[SET_FILES] = {3, 2, 2};
  for (int f = 0; f < SET_FILES; ++f) {
    content.COUNTS[f] = counts[f];
    std::memcpy(content.WORDS[f], words_of(static_cast<std::uint8_t>(counts[f])).data(),
                HEADER_WORDS);
  }
  for (std::uint8_t n = 4; n <= 6; ++n) {
    FRAME f;
    f.SEQUENCE = n;
    if (n == 4) {
      std::vector<std::uint8_t> record = words_of(n);
      record.resize(DATA_REC_LEN, 0);
      f.IMAGES.push_back(IMAGE{0, 0, record});
    } else if (n == 5) {
      // The header's words alone, as a commit writes them.
      IMAGE words{0, 0, words_of(n)};
      words.PART = true;
      f.IMAGES.push_back(words);
    }
    f.IMAGES.push_back(IMAGE{0, n, std::vector<std::uint8_t>(DATA_REC_LEN, 1)});
    content.FRAMES.push_back(f);
  }
  struct Case {
    const char* what;
    std::uint8_t dat_count_word;
    std::int64_t dat_records;
    bool belongs;
  } cases[] = {
      {"as the round started", 3, 3, true},
      {"after the first frame went in place", 4, 5, true},
      {"after the second, grown by a change that failed", 5, 9, true},
      {"header words no state of the round had", 200, 201, false},
      {"fewer records than the round started with", 3, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int64_t records[SET_FILES] = {c.dat_records, 2, 2};
    std::uint8_t words[SET_FILES][HEADER_WORDS];
    std::memcpy(words[0], words_of(c.dat_count_word).data(), HEADER_WORDS);
    for (int f = 1; f < SET_FILES; ++f) std::memcpy(words[f], content.WORDS[f], HEADER_WORDS);
    EXPECT_EQ(belongs(content, records, words), c.belongs);
    // An index whose words moved while no frame carried its record 0.
    words[2][0] ^= 1;
    EXPECT_FALSE(belongs(content, records, words));
  }
  // A log without a sound header applies nothing and belongs to any files.
  LOG_CONTENT none;
  std::int64_t records[SET_FILES] = {1, 1, 1};
  std::uint8_t words[SET_FILES][HEADER_WORDS] = {};
  EXPECT_TRUE(belongs(none, records, words));
}

class StaleLog : public harness::Test {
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
  static void restart() {
    platform::reset_all_state();
    base::MASK_FIELD_COUNT = 2;
    base::MASK_FIELDS[1].LEN = 10;
    base::MASK_FIELDS[2].LEN = 15;
  }
  static void add(const std::string& code) {
    FIELD_VALUES v;
    v[1] = code;
    v[2] = "STREET";
    PAD_FIELDS(v);
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
    std::int16_t R = 0;
    ASSERT_EQ(STORE_NEW_LISTING(v, rec, R), LISTING_OUTCOME::DONE);
  }
  // A closed set of n listings, its three files.
  std::map<std::string, std::string> set_of(int n, const std::string& prefix) {
    twin.restore({});
    restart();
    CREATE_DATA_FILES("");
    for (int i = 0; i < n; ++i) add(prefix + std::to_string(i));
    CLOSE_DATA_FILES();
    std::map<std::string, std::string> out;
    for (const char* name : {"REAL.DAT", "REAL.IN1", "REAL.IN2"}) twin.contents(name, out[name]);
    return out;
  }
  // The folder as a desk left it that stopped after committing `more` adds
  // to a set of 50 (the machine stopped: only what was synced is there),
  // with the three files of `backup` copied over it.
  std::string leave_log_then_restore(const std::map<std::string, std::string>& backup, int more,
                                     int listings = 50) {
    set_of(listings, "L");
    restart();
    OPEN_REPORT opened;
    OPEN_DATA_FILES("", opened);
    EXPECT_EQ(opened.OUTCOME, OPEN_OUTCOME::OPENED);
    for (int i = 0; i < more; ++i) add("N" + std::to_string(i));
    twin.crash(files::FileTwin::Loss::SYNCED_ONLY, 1);
    restart();
    for (const auto& [name, bytes] : backup) twin.put(name, bytes);
    std::string log;
    twin.contents("REAL.LOG", log);
    EXPECT_EQ(storage_test::log_content(log).FRAMES.size(), static_cast<std::size_t>(more));
    return log;
  }
  void expect_files(const std::map<std::string, std::string>& backup) {
    for (const auto& [name, bytes] : backup) {
      std::string now;
      twin.contents(name, now);
      EXPECT_TRUE(now == bytes) << name << " is not as restored";
    }
  }

  files::FileTwin twin;
};

TEST_F(StaleLog, ABackupRestoredOverALeftoverLogOpensAsRestoredAndTheLogIsKeptAside) {
  const auto backup = set_of(200, "B");
  // Twice: the second log finds REAL.LOG.stale taken and goes beside it.
  std::vector<std::string> logs;
  for (const char* kept : {"REAL.LOG.stale", "REAL.LOG.stale.1"}) {
    SCOPED_TRACE(kept);
    const auto earlier = twin.image();
    logs.push_back(leave_log_then_restore(backup, 3 + static_cast<int>(logs.size())));
    for (const auto& [name, bytes] : earlier)
      if (name.starts_with("REAL.LOG.stale")) twin.put(name, bytes);
    OPEN_REPORT opened;
    OPEN_DATA_FILES("", opened);
    ASSERT_EQ(opened.OUTCOME, OPEN_OUTCOME::OPENED);
    EXPECT_EQ(opened.REPLAYED, 0);
    EXPECT_EQ(opened.STALE_LOG, kept);
    expect_files(backup);
    EXPECT_EQ(STORED_LISTINGS(), 200);
    EXPECT_TRUE(CHECK_DATA_FILES().empty());
    CLOSE_DATA_FILES();
    expect_files(backup);
    for (std::size_t i = 0; i < logs.size(); ++i) {
      std::string aside;
      ASSERT_TRUE(twin.contents(i == 0 ? "REAL.LOG.stale" : "REAL.LOG.stale.1", aside));
      EXPECT_TRUE(aside == logs[i]) << "a log kept aside is never replaced";
    }
    // The next opener finds nothing to say.
    restart();
    OPEN_DATA_FILES("", opened);
    EXPECT_EQ(opened.STALE_LOG, "");
    EXPECT_EQ(STORED_LISTINGS(), 200);
    CLOSE_DATA_FILES();
  }
}

TEST_F(StaleLog, ADeskBesideAReaderKeepsTheLogAsideToo) {
  // A reader opened the restored files first and left the log alone; the
  // desk that can write and opens beside it never replays that log.
  const auto backup = set_of(200, "B");
  const std::string log = leave_log_then_restore(backup, 3);
  twin.shared_elsewhere = {set_lock::PRESENCE_BYTE};
  OPEN_REPORT opened;
  OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.OUTCOME, OPEN_OUTCOME::OPENED);
  EXPECT_EQ(opened.REPLAYED, 0);
  EXPECT_EQ(opened.STALE_LOG, "REAL.LOG.stale");
  EXPECT_EQ(STORED_LISTINGS(), 200);
  expect_files(backup);
  CLOSE_DATA_FILES();
  std::string aside;
  ASSERT_TRUE(twin.contents("REAL.LOG.stale", aside));
  EXPECT_TRUE(aside == log);
}

TEST_F(StaleLog, AReaderReadsTheRestoredFilesAndLeavesTheLogAlone) {
  const auto backup = set_of(200, "B");
  const std::string log = leave_log_then_restore(backup, 3);
  twin.read_only = true;
  OPEN_REPORT opened;
  OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.OUTCOME, OPEN_OUTCOME::READ_ONLY);
  EXPECT_EQ(opened.STALE_LOG, "REAL.LOG");
  EXPECT_EQ(STORED_LISTINGS(), 200);
  CLOSE_DATA_FILES();
  expect_files(backup);
  std::string now;
  twin.contents("REAL.LOG", now);
  EXPECT_TRUE(now == log);
}

TEST_F(StaleLog, TheLogOfTheFilesAsTheCutLeftThemIsReplayed) {
  // The same interrupted change without the restore: the log belongs.
  std::map<std::string, std::string> as_cut;
  leave_log_then_restore(as_cut, 3);
  OPEN_REPORT opened;
  OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.OUTCOME, OPEN_OUTCOME::OPENED);
  EXPECT_EQ(opened.REPLAYED, 3);
  EXPECT_EQ(opened.STALE_LOG, "");
  EXPECT_EQ(STORED_LISTINGS(), 53);
  CLOSE_DATA_FILES();
}

// The commit path as an add meets it: a frame of an add carries REAL.DAT's
// header as its words alone and, when it splits no page, fits in one 4 KiB
// block; and the log grows
// ahead of its frames in the first round only, then keeps its length, so
// that a commit's sync writes no new file size.
TEST_F(StaleLog, AnAddsFrameCarriesTheHeaderWordsAndTheLogKeepsItsLength) {
  set_of(30, "L");
  restart();
  LOG_START_BYTES = 8192;
  CHECKPOINT_BYTES = 20000;
  OPEN_REPORT opened;
  OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.OUTCOME, OPEN_OUTCOME::OPENED);
  std::set<std::uint32_t> salts;
  std::int64_t size_before = 0;
  int grown_in_later_rounds = 0;
  int plain_adds = 0;
  for (int i = 0; i < 40; ++i) {
    add("N" + std::to_string(i));
    std::string log;
    ASSERT_TRUE(twin.contents("REAL.LOG", log));
    const LOG_CONTENT content = storage_test::log_content(log);
    const auto size = static_cast<std::int64_t>(log.size());
    if (salts.size() > 1 && size != size_before) ++grown_in_later_rounds;
    size_before = size;
    salts.insert(content.SALT);
    ASSERT_FALSE(content.FRAMES.empty());
    const FRAME& last = content.FRAMES.back();
    const std::int64_t start =
        content.FRAMES.size() > 1 ? content.FRAMES[content.FRAMES.size() - 2].END : HEADER_SIZE;
    bool header_words = false;
    for (const IMAGE& image : last.IMAGES) {
      if (image.FILE == 0 && image.R == 0) {
        EXPECT_TRUE(image.PART);
        EXPECT_EQ(image.BYTES.size(), static_cast<std::size_t>(HEADER_WORDS));
        header_words = true;
      }
    }
    EXPECT_TRUE(header_words) << "add " << i;
    // An add that splits no page: its record, REAL.DAT's header words and a
    // page of each index.
    if (last.IMAGES.size() == 4) {
      ++plain_adds;
      EXPECT_LE(last.END - start, 4096) << "add " << i;
    }
    EXPECT_GE(size, content.END);
  }
  EXPECT_GE(salts.size(), 3u) << "the adds pass several rounds";
  EXPECT_EQ(grown_in_later_rounds, 0);
  EXPECT_GT(plain_adds, 30);
  // The log replays as it was written: the machine stops, and the next
  // opener finds every add.
  twin.crash(files::FileTwin::Loss::SYNCED_ONLY, 3);
  restart();
  OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.OUTCOME, OPEN_OUTCOME::OPENED);
  EXPECT_EQ(STORED_LISTINGS(), 70);
  CLOSE_DATA_FILES();
  SET_CHECK check;
  check_listing_set(*storage_test::folder_book(""), true, check);
  EXPECT_TRUE(check.PROBLEMS.empty());
}

}  // namespace

namespace {

// The log as the version before wrote it: the same first 16 header bytes,
// sealed at 16, and the frames right behind it at 24.
std::string in_earlier_layout(const std::string& log) {
  const LOG_CONTENT content = storage_test::log_content(log);
  std::vector<std::uint8_t> out(log.begin(), log.begin() + 16);
  const std::uint64_t sum = checksum(out.data(), out.size());
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
  out.insert(out.end(), log.begin() + HEADER_SIZE, log.begin() + content.END);
  return std::string(out.begin(), out.end());
}

TEST_F(StaleLog, ALogOfTheEarlierLayoutIsCompletedAndTheNextRoundIsWrittenInTheCurrentOne) {
  std::map<std::string, std::string> as_cut;
  const std::string earlier = in_earlier_layout(leave_log_then_restore(as_cut, 3));
  twin.put("REAL.LOG", earlier);
  const LOG_CONTENT read = storage_test::log_content(earlier);
  ASSERT_TRUE(read.HEADER);
  EXPECT_TRUE(read.EARLIER);
  ASSERT_EQ(read.FRAMES.size(), 3u);
  EXPECT_EQ(read.END, static_cast<std::int64_t>(earlier.size()));

  OPEN_REPORT opened;
  OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.OUTCOME, OPEN_OUTCOME::OPENED);
  EXPECT_EQ(opened.REPLAYED, 3);
  EXPECT_EQ(opened.STALE_LOG, "");
  EXPECT_EQ(STORED_LISTINGS(), 53);
  add("AFTER");
  std::string log;
  twin.contents("REAL.LOG", log);
  const LOG_CONTENT next = storage_test::log_content(log);
  EXPECT_TRUE(next.HEADER);
  EXPECT_FALSE(next.EARLIER);
  EXPECT_EQ(next.FRAMES.size(), 1u);
  CLOSE_DATA_FILES();
  restart();
  OPEN_DATA_FILES("", opened);
  EXPECT_EQ(STORED_LISTINGS(), 54);
  CLOSE_DATA_FILES();
}

// Making the indexes anew over a REAL.DAT whose index went missing after a
// crash: a log that belongs to that REAL.DAT is completed into it first, so
// the adds it committed are kept; a log of another REAL.DAT (a backup
// restored) is kept aside and the listings stay as restored.
TEST_F(StaleLog, MakingTheIndexesOverAKeptListingFileCompletesItsLogFirst) {
  const auto backup = set_of(200, "B");
  struct Case {
    const char* what;
    int before;  // listings in the set before the adds the log holds
    bool restore;
    int replayed;
    int listings;
    const char* stale;
  } cases[] = {
      {"the log of this REAL.DAT", 50, false, 3, 53, ""},
      {"the log of a REAL.DAT that has no listing of its own yet", 0, false, 3, 3, ""},
      {"the log of another REAL.DAT", 50, true, 0, 200, "REAL.LOG.stale"},
  };
  // The indexes are made again by the listing screens (Y to keep the
  // listings) or by keystead-files rebuild.
  for (bool by_rebuild : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (by_rebuild ? ", rebuilt" : ", made by the screens"));
      leave_log_then_restore(c.restore ? backup : std::map<std::string, std::string>{}, 3,
                             c.before);
      auto folder = twin.image();
      folder.erase("REAL.IN1");
      twin.restore(folder);
      OPEN_REPORT opened;
      OPEN_DATA_FILES("", opened);
      ASSERT_EQ(opened.OUTCOME, OPEN_OUTCOME::MISSING);
      EXPECT_TRUE(opened.LISTINGS) << "the listing screens ask to keep them";
      if (by_rebuild) {
        REBUILD_RESULT rebuilt;
        rebuild_listing_indexes(*storage_test::folder_book(""), rebuilt, [](int) { return false; });
        ASSERT_TRUE(rebuilt.DONE) << (rebuilt.REFUSALS.empty() ? "" : rebuilt.REFUSALS[0]);
        EXPECT_EQ(rebuilt.REPLAYED, c.replayed);
        EXPECT_EQ(rebuilt.STALE_LOG, c.stale);
        OPEN_DATA_FILES("", opened);
        ASSERT_EQ(opened.OUTCOME, OPEN_OUTCOME::OPENED);
      } else {
        CREATE_REPORT made;
        CREATE_DATA_FILES("", opened.LISTINGS, made);
        ASSERT_EQ(made.OUTCOME, CREATE_OUTCOME::REBUILT);
        EXPECT_EQ(made.REPLAYED, c.replayed);
        EXPECT_EQ(made.STALE_LOG, c.stale);
      }
      EXPECT_EQ(STORED_LISTINGS(), c.listings);
      EXPECT_TRUE(CHECK_DATA_FILES().empty());
      CLOSE_DATA_FILES();
      std::string kept;
      EXPECT_EQ(twin.contents("REAL.LOG.stale", kept), c.restore);
      files::remove("REAL.LOG.stale");
    }
  }
}

}  // namespace
