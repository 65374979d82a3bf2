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
const int kTiny[kSetFiles] = {4, 4, 4};
constexpr std::uint32_t kSalt = 0x5A17;
constexpr std::uint32_t kEarlierSalt = 0x1234;

FRAME frame_of(std::uint64_t sequence, std::uint32_t salt, std::uint8_t fill) {
  FRAME f;
  f.sequence = sequence;
  f.salt = salt;
  f.counts[0] = 3;
  f.counts[1] = f.counts[2] = 2;
  f.images.push_back(IMAGE{0, 1, std::vector<std::uint8_t>(4, fill)});
  return f;
}

// The same frame with one more image: part of record 2, `n` bytes from
// `offset` on.
FRAME with_part(FRAME f, int offset, int n) {
  IMAGE part{0, 2, std::vector<std::uint8_t>(static_cast<std::size_t>(n), 0xAB)};
  part.part = true;
  part.offset = offset;
  f.images.push_back(part);
  return f;
}

std::vector<std::uint8_t> header_bytes() {
  const std::int16_t counts[kSetFiles] = {3, 2, 2};
  const std::uint8_t words[kSetFiles][kHeaderWords] = {};
  std::vector<std::uint8_t> out;
  encode_header(counts, words, kSalt, out);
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
      {"a frame of the round before, right sequence and checksum", frame_of(2, kEarlierSalt, 7),
       false, 3},
      {"a gap in the sequence numbers", frame_of(3, kSalt, 7), false, 4},
      {"the last byte before the checksum changed", frame_of(2, kSalt, 7), true, 3},
      {"a part image reaching past its record", with_part(frame_of(2, kSalt, 7), 3, 2), false, 3},
      {"a part image of no bytes", with_part(frame_of(2, kSalt, 7), 1, 0), false, 3},
      {"a part image cut short by its frame's end", with_part(frame_of(2, kSalt, 7), 1, 3), true,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> log = header_bytes();
    append(log, frame_of(1, kSalt, 5));
    const std::size_t first_end = log.size();
    append(log, c.second);
    if (c.flip_last_body_byte) log[log.size() - kChecksumSize - 1] ^= 0x01;
    if (c.second.images.size() > 1 && c.flip_last_body_byte) {
      // Not a changed byte: the frame says it ends two bytes before its
      // last image does, and its checksum is made right for that.
      std::vector<std::uint8_t> frame;
      encode_frame(c.second, frame);
      log.resize(first_end);
      frame.resize(frame.size() - kChecksumSize - 2);
      const auto len = static_cast<std::uint32_t>(frame.size() + kChecksumSize);
      for (int i = 0; i < 4; ++i)
        frame[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(len >> (8 * i));
      const std::uint64_t sum = checksum(frame.data(), frame.size());
      for (int i = 0; i < 8; ++i) frame.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
      log.insert(log.end(), frame.begin(), frame.end());
    }
    append(log, frame_of(c.third_sequence, kSalt, 9));

    LogContent content;
    read_log(log.data(), log.size(), kTiny, content);
    ASSERT_TRUE(content.header);
    ASSERT_EQ(content.frames.size(), 1u);
    EXPECT_EQ(content.frames[0].sequence, 1u);
    EXPECT_EQ(content.end, static_cast<std::int64_t>(first_end));
  }
  // Three frames in order, all sound, are all read; the second mixes a
  // whole record and part of one, and each comes back as it was written.
  std::vector<std::uint8_t> log = header_bytes();
  append(log, frame_of(1, kSalt, 5));
  append(log, with_part(frame_of(2, kSalt, 5), 1, 3));
  append(log, frame_of(3, kSalt, 5));
  LogContent content;
  read_log(log.data(), log.size(), kTiny, content);
  ASSERT_EQ(content.frames.size(), 3u);
  EXPECT_EQ(content.end, static_cast<std::int64_t>(log.size()));
  ASSERT_EQ(content.frames[1].images.size(), 2u);
  const IMAGE& whole = content.frames[1].images[0];
  const IMAGE& part = content.frames[1].images[1];
  EXPECT_FALSE(whole.part);
  EXPECT_EQ(whole.bytes, std::vector<std::uint8_t>(4, 5));
  EXPECT_TRUE(part.part);
  EXPECT_EQ(part.R, 2);
  EXPECT_EQ(part.offset, 1);
  EXPECT_EQ(part.bytes, std::vector<std::uint8_t>(3, 0xAB));
}

TEST(LogReader, AHeaderRecordsTheFilesItStartsFrom) {
  const std::int16_t counts[kSetFiles] = {51, 4, 3};
  std::uint8_t words[kSetFiles][kHeaderWords];
  for (int f = 0; f < kSetFiles; ++f)
    for (int i = 0; i < kHeaderWords; ++i) words[f][i] = static_cast<std::uint8_t>(16 * f + i);
  std::vector<std::uint8_t> log;
  encode_header(counts, words, kSalt, log);
  ASSERT_EQ(log.size(), static_cast<std::size_t>(kHeaderSize));
  LogContent content;
  read_log(log.data(), log.size(), kTiny, content);
  ASSERT_TRUE(content.header);
  EXPECT_EQ(content.salt, kSalt);
  for (int f = 0; f < kSetFiles; ++f) {
    EXPECT_EQ(content.counts[f], counts[f]);
    EXPECT_EQ(std::memcmp(content.words[f], words[f], kHeaderWords), 0) << f;
  }
  // A changed byte among the words fails the header's checksum.
  log[20] ^= 0x10;
  read_log(log.data(), log.size(), kTiny, content);
  EXPECT_FALSE(content.header);
}

// The rule alone: files as a round of three frames may leave them.
TEST(LogBelongs, FilesFromTheRoundsStartOrItsFramesBelongOthersDoNot) {
  // Header words of REAL.DAT at the start (record count 3), and the record 0
  // images of the first two frames (counts 4 and 5: the whole record, then
  // its words alone); the third frame leaves record 0 alone.
  auto words_of = [](std::uint8_t count) {
    std::vector<std::uint8_t> w(kHeaderWords, 0);
    w[0] = w[1] = 0xFF;  // no free record
    w[6] = count;
    return w;
  };
  LogContent content;
  content.header = true;
  const std::int16_t counts[kSetFiles] = {3, 2, 2};
  for (int f = 0; f < kSetFiles; ++f) {
    content.counts[f] = counts[f];
    std::memcpy(content.words[f], words_of(static_cast<std::uint8_t>(counts[f])).data(),
                kHeaderWords);
  }
  for (std::uint8_t n = 4; n <= 6; ++n) {
    FRAME f;
    f.sequence = n;
    if (n == 4) {
      std::vector<std::uint8_t> record = words_of(n);
      record.resize(kDataRecLen, 0);
      f.images.push_back(IMAGE{0, 0, record});
    } else if (n == 5) {
      // The header's words alone, as a commit writes them.
      IMAGE words{0, 0, words_of(n)};
      words.part = true;
      f.images.push_back(words);
    }
    f.images.push_back(IMAGE{0, n, std::vector<std::uint8_t>(kDataRecLen, 1)});
    content.frames.push_back(f);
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
    std::int64_t records[kSetFiles] = {c.dat_records, 2, 2};
    std::uint8_t words[kSetFiles][kHeaderWords];
    std::memcpy(words[0], words_of(c.dat_count_word).data(), kHeaderWords);
    for (int f = 1; f < kSetFiles; ++f) std::memcpy(words[f], content.words[f], kHeaderWords);
    EXPECT_EQ(belongs(content, records, words), c.belongs);
    // An index whose words moved while no frame carried its record 0.
    words[2][0] ^= 1;
    EXPECT_FALSE(belongs(content, records, words));
  }
  // A log without a sound header applies nothing and belongs to any files.
  LogContent none;
  std::int64_t records[kSetFiles] = {1, 1, 1};
  std::uint8_t words[kSetFiles][kHeaderWords] = {};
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
    ASSERT_EQ(store_new_listing(v, rec, R), ListingOutcome::kDone);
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
    OpenReport opened;
    OPEN_DATA_FILES("", opened);
    EXPECT_EQ(opened.outcome, OpenOutcome::kOpened);
    for (int i = 0; i < more; ++i) add("N" + std::to_string(i));
    twin.crash(files::FileTwin::Loss::kSyncedOnly, 1);
    restart();
    for (const auto& [name, bytes] : backup) twin.put(name, bytes);
    std::string log;
    twin.contents("REAL.LOG", log);
    EXPECT_EQ(storage_test::log_content(log).frames.size(), static_cast<std::size_t>(more));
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
    OpenReport opened;
    OPEN_DATA_FILES("", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    EXPECT_EQ(opened.replayed, 0);
    EXPECT_EQ(opened.stale_log, kept);
    expect_files(backup);
    EXPECT_EQ(stored_listing_count(), 200);
    EXPECT_TRUE(check_data_files().empty());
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
    EXPECT_EQ(opened.stale_log, "");
    EXPECT_EQ(stored_listing_count(), 200);
    CLOSE_DATA_FILES();
  }
}

TEST_F(StaleLog, ADeskBesideAReaderKeepsTheLogAsideToo) {
  // A reader opened the restored files first and left the log alone; the
  // desk that can write and opens beside it never replays that log.
  const auto backup = set_of(200, "B");
  const std::string log = leave_log_then_restore(backup, 3);
  twin.shared_elsewhere = {set_lock::kPresenceByte};
  OpenReport opened;
  OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  EXPECT_EQ(opened.replayed, 0);
  EXPECT_EQ(opened.stale_log, "REAL.LOG.stale");
  EXPECT_EQ(stored_listing_count(), 200);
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
  OpenReport opened;
  OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kReadOnly);
  EXPECT_EQ(opened.stale_log, "REAL.LOG");
  EXPECT_EQ(stored_listing_count(), 200);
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
  OpenReport opened;
  OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  EXPECT_EQ(opened.replayed, 3);
  EXPECT_EQ(opened.stale_log, "");
  EXPECT_EQ(stored_listing_count(), 53);
  CLOSE_DATA_FILES();
}

// Where frames lie: the writer starts every frame at a block's start
// (frame_start), and the reader finds a frame right behind the frame before
// (as the version before this writer placed some) or at the next block's
// start, nowhere else; a log of version 1 has every frame right behind the
// one before.
TEST(LogReader, AFrameIsFoundRightBehindTheOneBeforeOrAtTheNextBlock) {
  // Records of 1000 bytes in REAL.DAT: a frame of three of them passes a
  // block's rest once the log is part filled.
  const int wide[kSetFiles] = {1000, 4, 4};
  auto frame_with = [](std::uint64_t sequence, int images, std::uint8_t fill) {
    FRAME f;
    f.sequence = sequence;
    f.salt = kSalt;
    f.counts[0] = 9;
    f.counts[1] = f.counts[2] = 2;
    for (int i = 0; i < images; ++i)
      f.images.push_back(
          IMAGE{0, static_cast<std::int16_t>(1 + i), std::vector<std::uint8_t>(1000, fill)});
    return f;
  };
  // Appends a frame where the writer puts it, the bytes it leaves out
  // filled with a stale byte.
  auto placed = [](std::vector<std::uint8_t>& log, const FRAME& f) {
    std::vector<std::uint8_t> bytes;
    encode_frame(f, bytes);
    const std::int64_t at = frame_start(static_cast<std::int64_t>(log.size()));
    log.resize(static_cast<std::size_t>(at), 0xEE);
    log.insert(log.end(), bytes.begin(), bytes.end());
    return at;
  };
  {
    SCOPED_TRACE("frames as the writer places them, of one block and of two");
    std::vector<std::uint8_t> log = header_bytes();
    std::vector<std::int64_t> starts;
    for (std::uint64_t n = 1; n <= 6; ++n)
      starts.push_back(placed(log, frame_with(n, n == 3 ? 5 : 3, 1)));
    LogContent content;
    read_log(log.data(), log.size(), wide, content);
    ASSERT_EQ(content.frames.size(), 6u);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const FRAME& f = content.frames[i];
      EXPECT_EQ(f.start, starts[i]);
      EXPECT_EQ(f.start % kLogBlock, 0) << "frame " << i + 1;
      const std::int64_t blocks = i == 2 ? 2 : 1;
      EXPECT_EQ((f.end - 1) / kLogBlock, f.start / kLogBlock + blocks - 1) << "frame " << i + 1;
    }
    EXPECT_EQ(content.end, static_cast<std::int64_t>(log.size()));
  }
  // frame 1, then the frame under test: where it lies, and what else.
  struct Case {
    const char* what;
    std::int64_t second_at;  // -1: right behind frame 1; -2: at the next block
    bool sound_copy_at_next_block;
    int version;
    std::size_t frames;
  } cases[] = {
      {"right behind", -1, false, kLogVersion, 2},
      {"at the next block", -2, false, kLogVersion, 2},
      {"right behind, and a sound frame of its sequence at the next block", -1, true, kLogVersion,
       2},
      {"two blocks on", 2 * kLogBlock, false, kLogVersion, 1},
      {"at the next block, in a log of version 1", -2, false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int16_t counts[kSetFiles] = {3, 2, 2};
    const std::uint8_t words[kSetFiles][kHeaderWords] = {};
    std::vector<std::uint8_t> log;
    encode_header(counts, words, kSalt, log, c.version);
    std::vector<std::uint8_t> first;
    encode_frame(frame_with(1, 1, 1), first, c.version);
    log.insert(log.end(), first.begin(), first.end());
    const auto behind = static_cast<std::int64_t>(log.size());
    const std::int64_t next = (behind / kLogBlock + 1) * kLogBlock;
    const std::int64_t at = c.second_at == -1 ? behind : c.second_at == -2 ? next : c.second_at;
    std::vector<std::uint8_t> second;
    encode_frame(frame_with(2, 1, 2), second, c.version);
    if (c.sound_copy_at_next_block) {
      std::vector<std::uint8_t> copy;
      encode_frame(frame_with(2, 1, 3), copy, c.version);
      log.resize(static_cast<std::size_t>(next), 0xEE);
      log.insert(log.end(), copy.begin(), copy.end());
    }
    log.resize(std::max(log.size(), static_cast<std::size_t>(at) + second.size()), 0xEE);
    std::copy(second.begin(), second.end(), log.begin() + at);
    LogContent content;
    read_log(log.data(), log.size(), wide, content);
    ASSERT_EQ(content.frames.size(), c.frames);
    EXPECT_EQ(content.version, c.version);
    if (c.frames == 2) {
      EXPECT_EQ(content.frames[1].start, at);
      EXPECT_EQ(content.frames[1].images[0].bytes[0], 2);
    }
  }
}

// The commit path as an add meets it: a frame of an add carries REAL.DAT's
// header as its words alone and, when it splits no page, fits in one 4 KiB
// block; and the log grows
// ahead of its frames in the first round only, then keeps its length, so
// that a commit's sync writes no new file size.
TEST_F(StaleLog, AnAddsFrameCarriesTheHeaderWordsAndTheLogKeepsItsLength) {
  set_of(30, "L");
  restart();
  log_start_bytes = 8192;
  checkpoint_bytes = 20000;
  OpenReport opened;
  OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  std::set<std::uint32_t> salts;
  std::int64_t size_before = 0;
  int grown_in_later_rounds = 0;
  int plain_adds = 0;
  for (int i = 0; i < 40; ++i) {
    add("N" + std::to_string(i));
    std::string log;
    ASSERT_TRUE(twin.contents("REAL.LOG", log));
    const LogContent content = storage_test::log_content(log);
    const auto size = static_cast<std::int64_t>(log.size());
    if (salts.size() > 1 && size != size_before) ++grown_in_later_rounds;
    size_before = size;
    salts.insert(content.salt);
    ASSERT_FALSE(content.frames.empty());
    const FRAME& last = content.frames.back();
    bool header_words = false;
    for (const IMAGE& image : last.images) {
      if (image.file == 0 && image.R == 0) {
        EXPECT_TRUE(image.part);
        EXPECT_EQ(image.bytes.size(), static_cast<std::size_t>(kHeaderWords));
        header_words = true;
      }
    }
    EXPECT_TRUE(header_words) << "add " << i;
    // An add that splits no page (its record, REAL.DAT's header words and a
    // page of each index) lies within one block of the log, so its sync
    // writes one page; a larger frame covers no more blocks than it needs.
    const std::int64_t blocks = (last.end - 1) / kLogBlock - last.start / kLogBlock + 1;
    EXPECT_EQ(blocks, (last.end - last.start + kLogBlock - 1) / kLogBlock) << "add " << i;
    if (last.images.size() == 4) {
      ++plain_adds;
      EXPECT_EQ(blocks, 1) << "add " << i;
    }
    EXPECT_GE(size, content.end);
  }
  EXPECT_GE(salts.size(), 3u) << "the adds pass several rounds";
  EXPECT_EQ(grown_in_later_rounds, 0);
  EXPECT_GT(plain_adds, 30);
  // The log replays as it was written: the machine stops, and the next
  // opener finds every add.
  twin.crash(files::FileTwin::Loss::kSyncedOnly, 3);
  restart();
  OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  EXPECT_EQ(stored_listing_count(), 70);
  CLOSE_DATA_FILES();
  SetCheck check;
  check_listing_set(*storage_test::folder_book(""), true, check);
  EXPECT_TRUE(check.problems.empty());
}

// An add's new records (REAL.DAT's record, an index page a split makes) wait
// in the committed records for the checkpoint with the rest of the change:
// the commit writes nothing into the three files, but reserves the space the
// records will take, one reservation serving many adds. A system that cannot
// reserve has them written behind the file's end before the commit instead.
// Either way every add is read back, by the checker too, before and after
// the checkpoint that writes them in place.
TEST_F(StaleLog, AnAddsNewRecordsWaitForTheCheckpointInSpaceReservedAhead) {
  for (const bool reserves : {true, false}) {
    SCOPED_TRACE(reserves ? "the system reserves" : "the system cannot reserve");
    const auto base = set_of(30, "L");
    restart();
    twin.reserves = reserves;
    const int reservations = twin.reservations;
    OpenReport opened;
    OPEN_DATA_FILES("", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    for (int i = 0; i < 40; ++i) add("N" + std::to_string(i));
    const int made = twin.reservations - reservations;
    std::string data;
    ASSERT_TRUE(twin.contents("REAL.DAT", data));
    if (reserves) {
      for (const auto& [name, bytes] : base) {
        std::string now;
        twin.contents(name, now);
        EXPECT_TRUE(now == bytes) << name << " was written before the checkpoint";
      }
      EXPECT_GE(made, 1);
      EXPECT_LE(made, kSetFiles) << "a reservation per add";
    } else {
      EXPECT_EQ(data.size(), static_cast<std::size_t>(71) * kDataRecLen);
      EXPECT_EQ(made, 0);
    }
    EXPECT_EQ(stored_listing_count(), 70);
    SetCheck check;
    check_listing_set(*storage_test::folder_book(""), true, check);
    EXPECT_TRUE(check.problems.empty());
    EXPECT_EQ(check.listings, 70);
    CLOSE_DATA_FILES();
    ASSERT_TRUE(twin.contents("REAL.DAT", data));
    EXPECT_EQ(data.size(), static_cast<std::size_t>(71) * kDataRecLen);
    restart();
    OPEN_DATA_FILES("", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    EXPECT_EQ(stored_listing_count(), 70);
    CLOSE_DATA_FILES();
  }
}

// A full disk or the file-size limit met where an add reserves the space of
// its new records refuses the add and keeps nothing of it: the three files
// are as they were (nothing to cut off), the log holds no frame of it. Once
// there is room the same add is stored.
TEST_F(StaleLog, AnAddWhoseSpaceCannotBeReservedIsRefusedWithNothingKept) {
  const struct {
    int err;
    ListingOutcome outcome;
  } cases[] = {{ENOSPC, ListingOutcome::kDiskFull}, {EFBIG, ListingOutcome::kTooLarge}};
  const auto base = set_of(30, "L");
  const auto folder = twin.image();
  // Where the first add of a desk asks for its reservation.
  restart();
  OpenReport opened;
  OPEN_DATA_FILES("", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  const int writes_before = twin.writes;
  const int reservations = twin.reservations;
  add("N1");
  ASSERT_GT(twin.reservations, reservations);
  const int reservation = twin.reserved_at - writes_before;
  CLOSE_DATA_FILES();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err == ENOSPC ? "a full disk" : "the file-size limit");
    twin.restore(folder);
    restart();
    OPEN_DATA_FILES("", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    twin.fail_write = twin.writes + reservation;
    twin.fail_errno = c.err;
    twin.fail_sticky = true;
    FIELD_VALUES v;
    v[1] = "N1";
    v[2] = "STREET";
    PAD_FIELDS(v);
    INPUT_REC rec;
    NORMALISE_MARKET(rec);
    std::int16_t R = 0;
    EXPECT_EQ(store_new_listing(v, rec, R), c.outcome);
    EXPECT_EQ(twin.reserved_at, twin.fail_write) << "the add failed elsewhere";
    twin.fail_write = 0;
    expect_files(base);
    std::string log;
    twin.contents("REAL.LOG", log);
    EXPECT_TRUE(storage_test::log_content(log).frames.empty());
    EXPECT_EQ(stored_listing_count(), 30);
    add("N1");
    EXPECT_EQ(stored_listing_count(), 31);
    CLOSE_DATA_FILES();
    SetCheck check;
    check_listing_set(*storage_test::folder_book(""), true, check);
    EXPECT_TRUE(check.problems.empty());
    EXPECT_EQ(check.listings, 31);
  }
}
}  // namespace

namespace {

// The log as an earlier version wrote it, made here from the bytes of the
// current one: each frame's bytes as they are, sealed again with the
// checksum of bytes one at a time and set right behind the one before (no
// frame kept within a block). Version 1: the same 48-byte header with 0 for
// its version, sealed the same way; version 0: its first 16 bytes alone,
// sealed at 16.
std::string in_earlier_layout(const std::string& log, int version) {
  const LogContent content = storage_test::log_content(log);
  auto seal_bytes = [](std::vector<std::uint8_t>& out, std::size_t from) {
    const std::uint64_t sum = checksum(out.data() + from, out.size() - from);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
  };
  std::vector<std::uint8_t> out(log.begin(), log.begin() + (version == 0 ? 16 : 40));
  if (version == 1) out[14] = out[15] = 0;
  seal_bytes(out, 0);
  for (const FRAME& frame : content.frames) {
    const std::size_t from = out.size();
    out.insert(out.end(), log.begin() + frame.start, log.begin() + frame.end - kChecksumSize);
    seal_bytes(out, from);
  }
  return std::string(out.begin(), out.end());
}

TEST_F(StaleLog, ALogOfAnEarlierLayoutIsCompletedAndTheNextRoundIsWrittenInTheCurrentOne) {
  for (const int version : {0, 1}) {
    SCOPED_TRACE("version " + std::to_string(version));
    std::map<std::string, std::string> as_cut;
    const std::string current = leave_log_then_restore(as_cut, 3);
    const std::string earlier = in_earlier_layout(current, version);
    ASSERT_NE(earlier, current);
    twin.put("REAL.LOG", earlier);
    const LogContent read = storage_test::log_content(earlier);
    ASSERT_TRUE(read.header);
    EXPECT_EQ(read.version, version);
    EXPECT_EQ(read.earlier, version == 0);
    ASSERT_EQ(read.frames.size(), 3u);
    EXPECT_EQ(read.end, static_cast<std::int64_t>(earlier.size()));
    // Read with the current layout's rules, the frames would not be sound.
    std::string relabelled = earlier;
    if (version == 1) {
      relabelled[14] = static_cast<char>(kLogVersion);
      EXPECT_FALSE(storage_test::log_content(relabelled).header);
    }

    OpenReport opened;
    OPEN_DATA_FILES("", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    EXPECT_EQ(opened.replayed, 3);
    EXPECT_EQ(opened.stale_log, "");
    EXPECT_EQ(stored_listing_count(), 53);
    add("AFTER");
    std::string log;
    twin.contents("REAL.LOG", log);
    const LogContent next = storage_test::log_content(log);
    EXPECT_TRUE(next.header);
    EXPECT_FALSE(next.earlier);
    EXPECT_EQ(next.version, kLogVersion);
    EXPECT_EQ(next.frames.size(), 1u);
    CLOSE_DATA_FILES();
    restart();
    OPEN_DATA_FILES("", opened);
    EXPECT_EQ(stored_listing_count(), 54);
    CLOSE_DATA_FILES();
  }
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
      OpenReport opened;
      OPEN_DATA_FILES("", opened);
      ASSERT_EQ(opened.outcome, OpenOutcome::kMissing);
      EXPECT_TRUE(opened.listings) << "the listing screens ask to keep them";
      if (by_rebuild) {
        RebuildResult rebuilt;
        rebuild_listing_indexes(*storage_test::folder_book(""), rebuilt, [](int) { return false; });
        ASSERT_TRUE(rebuilt.done) << (rebuilt.refusals.empty() ? "" : rebuilt.refusals[0]);
        EXPECT_EQ(rebuilt.replayed, c.replayed);
        EXPECT_EQ(rebuilt.stale_log, c.stale);
        OPEN_DATA_FILES("", opened);
        ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
      } else {
        CreateReport made;
        CREATE_DATA_FILES("", opened.listings, made);
        ASSERT_EQ(made.outcome, CreateOutcome::kRebuilt);
        EXPECT_EQ(made.replayed, c.replayed);
        EXPECT_EQ(made.stale_log, c.stale);
      }
      EXPECT_EQ(stored_listing_count(), c.listings);
      EXPECT_TRUE(check_data_files().empty());
      CLOSE_DATA_FILES();
      std::string kept;
      EXPECT_EQ(twin.contents("REAL.LOG.stale", kept), c.restore);
      files::remove("REAL.LOG.stale");
    }
  }
}

}  // namespace
