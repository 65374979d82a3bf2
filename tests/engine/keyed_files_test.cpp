// Keyed record files: the byte layouts on disk, the free-list stack, the page
// cache, the abort report and the refusal of damaged or full files.
#include "engine/keyed_files.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/byte_coding.h"
#include "base/failure.h"
#include "engine/index_tree.h"
#include "support/harness.h"
#include "support/storage_support.h"

namespace {

using namespace storage;
using storage_test::le16;
using storage_test::le16_bytes;

class KeyedFiles : public harness::Test {};

// ---- the encoding helper ----

TEST(ByteCoding, Int16RoundTripsLowByteFirst) {
  struct Case {
    std::int16_t v;
    std::uint8_t lo, hi;
  };
  const Case cases[] = {{0, 0, 0},   {1, 1, 0},           {-1, 0xFF, 0xFF},  {255, 0xFF, 0},
                        {256, 0, 1}, {32767, 0xFF, 0x7F}, {-32768, 0, 0x80}, {0x1234, 0x34, 0x12}};
  for (const Case& c : cases) {
    std::uint8_t b[2];
    base::coding::put_int16(b, c.v);
    EXPECT_EQ(b[0], c.lo) << c.v;
    EXPECT_EQ(b[1], c.hi) << c.v;
    EXPECT_EQ(base::coding::get_int16(b), c.v);
  }
}

TEST(ByteCoding, LengthByteStrings) {
  struct Case {
    std::string text;
    std::size_t capacity;
    std::string stored;  // what reads back
  };
  const Case cases[] = {{"", 12, ""},
                        {"ABC", 12, "ABC"},
                        {"123456789012", 12, "123456789012"},
                        {"1234567890123", 12, "123456789012"},
                        {std::string("\xB0\x00z", 3), 5, std::string("\xB0\x00z", 3)}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> field(c.capacity + 1, 0xEE);
    base::coding::put_lstring(field.data(), c.capacity, c.text);
    EXPECT_EQ(field[0], c.stored.size());
    EXPECT_EQ(base::coding::get_lstring(field.data(), c.capacity), c.stored);
    for (std::size_t i = 1 + c.stored.size(); i < field.size(); ++i) EXPECT_EQ(field[i], 0xEE);
  }
  // A damaged length never reads past the capacity.
  std::uint8_t damaged[4] = {200, 'a', 'b', 'c'};
  EXPECT_EQ(base::coding::get_lstring(damaged, 3), "abc");
}

// ---- record files ----

TEST_F(KeyedFiles, NewDataFileIsOneZeroHeaderRecord) {
  DATA_FILE f;
  MAKE_FILE(f, "C:NEW.DAT", 1770);
  ASSERT_TRUE(OK);
  EXPECT_EQ(FILE_LEN(f), 1);
  EXPECT_EQ(USED_RECS(f), 0);
  std::string bytes = read_file("NEW.DAT");
  ASSERT_EQ(bytes.size(), 1770u);
  EXPECT_EQ(le16(bytes, 0), -1);
  EXPECT_EQ(bytes.substr(2), std::string(1768, '\0'));

  std::vector<std::uint8_t> rec(1770, 0);
  rec[100] = 'x';
  std::int16_t R = 0;
  ADD_REC(f, R, rec.data());
  EXPECT_TRUE(OK);
  EXPECT_EQ(R, 1);
  CLOSE_FILE(f);
  bytes = read_file("NEW.DAT");
  ASSERT_EQ(bytes.size(), 2u * 1770);
  EXPECT_EQ(le16(bytes, 0), -1);  // FIRST_FREE
  EXPECT_EQ(le16(bytes, 2), 0);   // FREE_COUNT
  EXPECT_EQ(le16(bytes, 4), 0);   // HEADER_ROOT
  EXPECT_EQ(le16(bytes, 6), 2);   // HEADER_RECORDS
  EXPECT_EQ(bytes[1770 + 100], 'x');
}

TEST_F(KeyedFiles, FreeListIsAStackAcrossCloseAndReopen) {
  for (bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "reopened" : "kept open");
    DATA_FILE f;
    MAKE_FILE(f, "C:STACK.DAT", 16);
    std::uint8_t rec[16] = {};
    std::int16_t R;
    for (int i = 1; i <= 10; ++i) ADD_REC(f, R, rec);
    EXPECT_EQ(USED_RECS(f), 10);
    DELETE_REC(f, 5);
    DELETE_REC(f, 9);
    EXPECT_EQ(USED_RECS(f), 8);
    EXPECT_EQ(FILE_LEN(f), 11);
    if (reopen) {
      CLOSE_FILE(f);
      std::string bytes = read_file("STACK.DAT");
      EXPECT_EQ(le16(bytes, 0), 9);
      EXPECT_EQ(le16(bytes, 2), 2);
      EXPECT_EQ(le16(bytes, 9 * 16), 5);   // record 9 links to 5
      EXPECT_EQ(le16(bytes, 5 * 16), -1);  // record 5 ends the list
      EXPECT_EQ(bytes.substr(9 * 16 + 2, 14), std::string(14, '\0'));
      OPEN_FILE(f, "C:STACK.DAT", 16);
      ASSERT_TRUE(OK);
      EXPECT_EQ(USED_RECS(f), 8);
    }
    EXPECT_SOUND_FILE(f, true);
    NEW_REC(f, R);
    EXPECT_EQ(R, 9);
    EXPECT_EQ(USED_RECS(f), 9);
    NEW_REC(f, R);
    EXPECT_EQ(R, 5);
    NEW_REC(f, R);
    EXPECT_EQ(R, 11);
    EXPECT_EQ(FILE_LEN(f), 12);
    CLOSE_FILE(f);
  }
}

TEST_F(KeyedFiles, MissingFileAndInvalidDriveSayNothing) {
  struct Case {
    const char* what;
    bool make;
    const char* name;
  };
  const Case cases[] = {{"open a missing file", false, "C:NOFILE.DAT"},
                        {"make on an invalid drive", true, "Q:REAL.DAT"},
                        {"make with a path", true, "C:../REAL.DAT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DATA_FILE f;
    int status = run([&] {
      if (c.make)
        MAKE_FILE(f, c.name, 1770);
      else
        OPEN_FILE(f, c.name, 1770);
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(OK);
    EXPECT_FALSE(file_open(f));
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(row(y), "");
  }
  EXPECT_FALSE(file_exists("REAL.DAT"));
}

TEST_F(KeyedFiles, EmptyFileEndsWithTheAbortReport) {
  write_file("EMPTY.DAT", "");
  screen::goto_xy(1, 3);
  DATA_FILE f;
  int status = run([&] { OPEN_FILE(f, "C:EMPTY.DAT", 1770); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(IO_STATUS, 153);
  EXPECT_EQ(row(4), "KEYED-access I/O error 153");
  EXPECT_EQ(row(5), "File C:EMPTY.DAT Record 0");
  EXPECT_EQ(row(6), "Program aborted");
}

TEST_F(KeyedFiles, ReadingPastTheEndAborts) {
  DATA_FILE f;
  MAKE_FILE(f, "C:SHORT.DAT", 10);
  std::uint8_t rec[10];
  EXPECT_EQ(run([&] { GET_REC(f, 3, rec); }), 1);
  EXPECT_EQ(row(3), "File C:SHORT.DAT Record 3");
}

TEST_F(KeyedFiles, FullFileRefusesTheNextRecord) {
  // A sparse file of exactly 32767 records of 8 bytes, header included.
  DATA_FILE f;
  MAKE_FILE(f, "C:FULL.DAT", 8);
  std::uint8_t rec[8] = {};
  PUT_REC(f, 32766, rec);
  CLOSE_FILE(f);
  OPEN_FILE(f, "C:FULL.DAT", 8);
  ASSERT_TRUE(OK);
  EXPECT_EQ(FILE_LEN(f), 32767);
  std::int16_t R = 77;
  ADD_REC(f, R, rec);
  EXPECT_FALSE(OK);
  EXPECT_EQ(IO_STATUS, kFileFull);
  EXPECT_EQ(R, 77);
  EXPECT_EQ(FILE_LEN(f), 32767);
  // A freed record is still handed out.
  DELETE_REC(f, 100);
  ADD_REC(f, R, rec);
  EXPECT_TRUE(OK);
  EXPECT_EQ(R, 100);
  CLOSE_FILE(f);
  EXPECT_EQ(read_file("FULL.DAT").size(), 32767u * 8);
}

TEST_F(KeyedFiles, FileTakesItsLastRecordThenRefuses) {
  // A sparse file of 32766 records of 8 bytes: one more fits, the next does not.
  DATA_FILE f;
  MAKE_FILE(f, "C:LAST.DAT", 8);
  std::uint8_t rec[8] = {};
  PUT_REC(f, 32765, rec);
  CLOSE_FILE(f);
  OPEN_FILE(f, "C:LAST.DAT", 8);
  ASSERT_TRUE(OK);
  ASSERT_EQ(FILE_LEN(f), 32766);
  std::int16_t R = 0;
  ADD_REC(f, R, rec);
  EXPECT_TRUE(OK);
  EXPECT_EQ(R, 32766);
  EXPECT_EQ(FILE_LEN(f), 32767);
  ADD_REC(f, R, rec);
  EXPECT_FALSE(OK);
  EXPECT_EQ(IO_STATUS, kFileFull);
  CLOSE_FILE(f);
  EXPECT_EQ(read_file("LAST.DAT").size(), 32767u * 8);
}

// ---- reading record by record ----

// Record files of listing-sized records, read one record after the other, as
// a scan reads them; each read is checked against the bytes on disk.
class RecordScan : public KeyedFiles {
 protected:
  static constexpr int LEN = 1770;
  static constexpr int kPerBlock = kReadAheadBytes / LEN;

  // A record whose bytes tell its number and a version.
  static std::vector<std::uint8_t> record(int R, int version) {
    std::vector<std::uint8_t> rec(LEN);
    for (int i = 0; i < LEN; ++i)
      rec[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(R * 7 + i + version * 13);
    rec[0] = rec[1] = 0;  // in use
    return rec;
  }
  // A file of `records` records, header included, filled by ADD_REC.
  void make(DATA_FILE& f, const std::string& name, int records) {
    MAKE_FILE(f, "C:" + name, LEN);
    std::int16_t R = 0;
    for (int r = 1; r < records; ++r) ADD_REC(f, R, record(r, 0).data());
  }
  // Record R as the file holds it, missing bytes as zero.
  static std::string on_disk(const std::string& name, int R) {
    files::File file;
    EXPECT_EQ(files::open_rw(file, "C:" + name), 0);
    std::string rec(LEN, '\x55');
    std::size_t present = 0;
    files::read_at(file, static_cast<std::int64_t>(R) * LEN, rec.data(), LEN, present);
    files::close(file);
    return rec;
  }
  // Record R read by GET_REC, or with by_view by view_rec in place.
  std::string got(DATA_FILE& f, int R) {
    std::string rec(LEN, '\x55');
    if (by_view)
      std::memcpy(rec.data(), view_rec(f, static_cast<std::int16_t>(R)), LEN);
    else
      GET_REC(f, static_cast<std::int16_t>(R), rec.data());
    EXPECT_EQ(IO_STATUS, 0);
    return rec;
  }
  bool by_view = false;
};

TEST_F(RecordScan, ReadsAfterAWriteSeeTheWrite) {
  // Each change is made while record 10 has just been read and the records
  // after it are held in memory; every later read must give the file's bytes.
  struct Case {
    const char* what;
    std::function<void(DATA_FILE&)> change;
  } cases[] = {
      {"the next record rewritten", [](DATA_FILE& f) { PUT_REC(f, 11, record(11, 1).data()); }},
      {"a record further on rewritten",
       [](DATA_FILE& f) { PUT_REC(f, kPerBlock + 5, record(1, 2).data()); }},
      {"the last record rewritten",
       [](DATA_FILE& f) { PUT_REC(f, FILE_LEN(f) - 1, record(3, 3).data()); }},
      {"the next record deleted", [](DATA_FILE& f) { DELETE_REC(f, 11); }},
      {"a record deleted and handed out again",
       [](DATA_FILE& f) {
         DELETE_REC(f, 12);
         std::int16_t R = 0;
         ADD_REC(f, R, record(99, 4).data());
         EXPECT_EQ(R, 12);
       }},
      {"a record added at the end",
       [](DATA_FILE& f) {
         std::int16_t R = 0;
         ADD_REC(f, R, record(98, 5).data());
       }},
  };
  for (bool view : {false, true}) {
    by_view = view;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (view ? ", read in place" : ""));
      DATA_FILE f;
      make(f, "SCAN.DAT", 2 * kPerBlock + 3);
      for (int R = 1; R < FILE_LEN(f); ++R) {
        ASSERT_EQ(got(f, R), on_disk("SCAN.DAT", R)) << "record " << R;
        if (R == 10) c.change(f);
      }
      CLOSE_FILE(f);
    }
  }
}

// The file is read in place where the system maps it. Cut short at another
// open while this one holds it read, and reloaded as the change counter
// reloads it, it is read within its new end: the part of record 2 still
// there, zeros for the rest (which lies on a page past the end, where a
// read through the old map would end the process).
TEST_F(RecordScan, AFileCutShortElsewhereIsReadWithinItsEndAfterTheReload) {
  for (bool view : {false, true}) {
    by_view = view;
    SCOPED_TRACE(view ? "read in place" : "read by GET_REC");
    DATA_FILE f;
    make(f, "CUT.DAT", 10);
    for (int R = 1; R < FILE_LEN(f); ++R) ASSERT_EQ(got(f, R), on_disk("CUT.DAT", R));
    files::File other;
    ASSERT_EQ(files::open_rw(other, "C:CUT.DAT"), 0);
    ASSERT_EQ(files::truncate(other, 2 * LEN + 100), 0);
    files::close(other);
    reload_file(f);
    ASSERT_EQ(FILE_LEN(f), 3);
    for (int R = 1; R < FILE_LEN(f); ++R) ASSERT_EQ(got(f, R), on_disk("CUT.DAT", R)) << R;
    int count = 0;
    const std::uint8_t* p = view_recs(f, 1, count);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), LEN), on_disk("CUT.DAT", 1));
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 2);
    CLOSE_FILE(f);
  }
}

// A change's writes held as the transaction holds them (HeldWrites): each
// record once, with its latest bytes.
class HeldForTest final : public HeldWrites {
 public:
  void hold(DATA_FILE& f, std::int16_t R, const std::uint8_t* bytes) override {
    held_[{&f, R}].assign(bytes, bytes + f.REC_LEN);
  }
  const std::uint8_t* held(const DATA_FILE& f, std::int16_t R) const override {
    auto it = held_.find({&f, R});
    return it == held_.end() ? nullptr : it->second.data();
  }
  bool empty() const override { return held_.empty(); }

 private:
  std::map<std::pair<const DATA_FILE*, int>, std::vector<std::uint8_t>> held_;
};

// Records side by side for a scan: as many as the file holds from R on, the
// bytes the file holds; while a change holds writes, one at a time, with the
// held bytes where a record is held.
TEST_F(RecordScan, RecordsSideBySideSeeTheFileAndTheStaging) {
  DATA_FILE f;
  make(f, "SIDE.DAT", 2 * kPerBlock + 3);
  for (int R = 1; R < FILE_LEN(f);) {
    int count = 0;
    const std::uint8_t* p = view_recs(f, static_cast<std::int16_t>(R), count);
    ASSERT_GE(count, 1);
    ASSERT_LE(R + count, FILE_LEN(f));
    for (int i = 0; i < count; ++i, ++R)
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(p) + i * LEN, LEN),
                on_disk("SIDE.DAT", R))
          << R;
  }
  HeldForTest change;
  hand_writes_to(&change);
  PUT_REC(f, 6, record(6, 9).data());
  for (int R : {5, 6, 7}) {
    int count = 0;
    const std::uint8_t* p = view_recs(f, static_cast<std::int16_t>(R), count);
    EXPECT_EQ(count, 1);
    const std::vector<std::uint8_t> want = R == 6 ? record(6, 9) : record(R, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(p, p + LEN), want) << R;
  }
  hand_writes_to(nullptr);
  EXPECT_EQ(on_disk("SIDE.DAT", 6),
            std::string(reinterpret_cast<const char*>(record(6, 0).data()), LEN))
      << "a held write reached the file";
  CLOSE_FILE(f);
}

TEST_F(RecordScan, LastRecordPartlyPresentReadsWithZeros) {
  // File lengths around the end of a record and of a read-ahead block.
  struct Case {
    int records;  // whole records, header included
    int extra;    // bytes of one more record
  } cases[] = {{5, 0},
               {5, 1},
               {5, LEN - 1},
               {kPerBlock, 0},
               {kPerBlock + 1, 0},
               {kPerBlock + 1, 100},
               {kPerBlock + 2, 7}};
  for (const Case& c : cases) {
    by_view = !by_view;  // GET_REC and view_rec in turn
    SCOPED_TRACE("records " + std::to_string(c.records) + " and " + std::to_string(c.extra) +
                 " bytes" + (by_view ? ", read in place" : ""));
    DATA_FILE f;
    make(f, "PART.DAT", c.records);
    CLOSE_FILE(f);
    std::string bytes = read_file("PART.DAT");
    std::vector<std::uint8_t> more = record(c.records, 0);
    bytes.append(more.begin(), more.begin() + c.extra);
    write_file("PART.DAT", bytes);
    OPEN_FILE(f, "C:PART.DAT", LEN);
    ASSERT_TRUE(OK);
    ASSERT_EQ(FILE_LEN(f), c.records + (c.extra > 0 ? 1 : 0));
    for (int R = 1; R < FILE_LEN(f); ++R)
      ASSERT_EQ(got(f, R), on_disk("PART.DAT", R)) << "record " << R;
    // The record after the end is not there, read ahead or not.
    std::string rec(LEN, '\0');
    EXPECT_EQ(run([&] { GET_REC(f, FILE_LEN(f), rec.data()); }), 1);
    EXPECT_EQ(IO_STATUS, 153);
    files::close(f.file);
  }
}

TEST_F(RecordScan, FilesReadInTurnKeepTheirOwnRecords) {
  DATA_FILE a, b;
  make(a, "A.DAT", kPerBlock + 10);
  make(b, "B.DAT", kPerBlock + 10);
  PUT_REC(b, 3, record(3, 9).data());
  // Alternating record by record, then one file for a while, then the other.
  for (int R = 1; R < 20; ++R) {
    ASSERT_EQ(got(a, R), on_disk("A.DAT", R));
    ASSERT_EQ(got(b, R), on_disk("B.DAT", R));
  }
  for (int R = 1; R < 40; ++R) ASSERT_EQ(got(a, R), on_disk("A.DAT", R));
  for (int R = 1; R < 40; ++R) ASSERT_EQ(got(b, R), on_disk("B.DAT", R));
  ASSERT_EQ(got(a, 40), on_disk("A.DAT", 40));

  // Closed, changed on disk and opened again: the new bytes are read.
  CLOSE_FILE(a);
  std::string bytes = read_file("A.DAT");
  for (std::size_t i = 2 * LEN; i < bytes.size(); i += 97) bytes[i] = '#';
  write_file("A.DAT", bytes);
  OPEN_FILE(a, "C:A.DAT", LEN);
  for (int R = 1; R < FILE_LEN(a); ++R) ASSERT_EQ(got(a, R), on_disk("A.DAT", R)) << "record " << R;

  // A file closed underneath is not read from memory, not even its record
  // read last.
  files::close(a.file);
  std::string rec(LEN, '\0');
  EXPECT_EQ(run([&] { GET_REC(a, static_cast<std::int16_t>(FILE_LEN(a) - 1), rec.data()); }), 1);
  EXPECT_EQ(IO_STATUS, 4);
  CLOSE_FILE(b);
}

// ---- index files ----

TEST_F(KeyedFiles, NewIndexIsOneHeaderRecordOfItsPageLength) {
  struct Case {
    int key_length;
    std::size_t bytes;
  };
  for (Case c : {Case{10, 363}, Case{15, 483}, Case{1, 147}}) {
    INIT_INDEX();
    INDEX_FILE x;
    MAKE_INDEX(x, "C:X.IDX", c.key_length, 0);
    ASSERT_TRUE(OK);
    CLOSE_INDEX(x);
    std::string bytes = read_file("X.IDX");
    ASSERT_EQ(bytes.size(), c.bytes);
    EXPECT_EQ(le16(bytes, 0), -1);
    EXPECT_EQ(le16(bytes, 2), 0);  // no free records
    EXPECT_EQ(le16(bytes, 4), 0);  // no root
    EXPECT_EQ(le16(bytes, 6), 1);  // the header alone
    EXPECT_EQ(bytes.substr(8), std::string(c.bytes - 8, '\0'));
  }
}

TEST_F(KeyedFiles, PagesAreStoredAtTheFilesKeyLength) {
  INIT_INDEX();
  INDEX_FILE x;
  MAKE_INDEX(x, "C:P.IDX", 10, 0);
  std::int16_t R;
  std::string k = "ABCDEFGHIJ";
  R = 7;
  ADD_KEY(x, R, k);
  k = "B";
  R = 8;
  ADD_KEY(x, R, k);
  CLOSE_INDEX(x);
  std::string b = read_file("P.IDX");
  ASSERT_EQ(b.size(), 2u * 363);
  EXPECT_EQ(le16(b, 4), 1);  // root page 1
  const std::size_t p = 363;
  EXPECT_EQ(b[p + 0], 2);        // ITEM_COUNT
  EXPECT_EQ(le16(b, p + 1), 0);  // LEFT_PAGE
  EXPECT_EQ(le16(b, p + 3), 7);  // item 1 DATA_REF
  EXPECT_EQ(le16(b, p + 5), 0);  // item 1 RIGHT_PAGE
  EXPECT_EQ(b[p + 7], 10);       // item 1 key length
  EXPECT_EQ(b.substr(p + 8, 10), "ABCDEFGHIJ");
  EXPECT_EQ(le16(b, p + 18), 8);  // item 2 begins after 15 bytes
  EXPECT_EQ(b[p + 22], 1);
  EXPECT_EQ(b[p + 23], 'B');
}

TEST_F(KeyedFiles, PageWrittenBackUnchangedIsByteIdentical) {
  for (int key_length : {10, 15}) {
    SCOPED_TRACE(key_length);
    const int len = index_rec_len(key_length);
    // A leaf page with five items whose unused bytes hold noise.
    std::string page(static_cast<std::size_t>(len), '\0');
    for (int i = 0; i < len; ++i)
      page[static_cast<std::size_t>(i)] = static_cast<char>((i * 37 + 11) & 0xFF);
    page[0] = 5;
    page.replace(1, 2, le16_bytes(0));
    for (int i = 0; i < 24; ++i) {
      std::size_t at = 3 + static_cast<std::size_t>(i * (key_length + 5));
      page.replace(at + 2, 2, le16_bytes(0));
      page[at + 4] = static_cast<char>(i < 5 ? 3 : (i * 7) & 0xFF);  // only items 1..5 count
      page.replace(at + 5, 3, std::string{'A', static_cast<char>('A' + i), 'x'});
    }
    std::string header = le16_bytes(-1) + le16_bytes(0) + le16_bytes(1) + le16_bytes(2);
    header.resize(static_cast<std::size_t>(len), '\0');
    write_file("R.IDX", header + page);

    INIT_INDEX();
    INDEX_FILE x;
    OPEN_INDEX(x, "C:R.IDX", key_length, 1);
    ASSERT_TRUE(OK);
    {
      PageRef page;
      GET_PAGE(x, 1, page);
      EXPECT_EQ(page->ITEM_COUNT, 5);
      UPDATE_PAGE(page);
    }
    CLOSE_INDEX(x);
    EXPECT_EQ(read_file("R.IDX").substr(static_cast<std::size_t>(len)), page);

    // And PACK_PAGE / UNPACK_PAGE agree byte for byte.
    PAGE decoded;
    UNPACK_PAGE(reinterpret_cast<const std::uint8_t*>(page.data()), key_length, decoded);
    std::vector<std::uint8_t> again(static_cast<std::size_t>(len));
    PACK_PAGE(decoded, key_length, again.data());
    EXPECT_EQ(std::string(again.begin(), again.end()), page);
  }
}

// One page more than the cache holds, made in turn over two open indexes,
// pushes the first one out; it reaches the disk then and is read back when
// needed.
TEST_F(KeyedFiles, CacheWritesBackTheLeastRecentlyUsedPage) {
  INIT_INDEX();
  INDEX_FILE a, b;
  MAKE_INDEX(a, "C:A.IDX", 10, 0);
  MAKE_INDEX(b, "C:B.IDX", 15, 1);
  const int n = cache_pages() + 1;
  std::vector<std::int16_t> pages(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    INDEX_FILE& x = i % 2 == 0 ? a : b;
    PageRef p;
    NEW_PAGE(x, pages[static_cast<std::size_t>(i)], p);
    p->ITEM_COUNT = 1;
    p->items[1].DATA_REF = static_cast<std::int16_t>(100 + i);
    p->items[1].key_len = 1;
    p->items[1].KEY[0] = static_cast<std::uint8_t>('a' + i % 26);
    UPDATE_PAGE(p);
    if (i == n - 2) {
      EXPECT_EQ(read_file("A.IDX").size(), 363u) << "nothing written while every page fits";
    }
  }
  // The first page (a's page 1) was evicted by the last and written.
  std::string bytes = read_file("A.IDX");
  ASSERT_EQ(bytes.size(), 2u * 363);
  EXPECT_EQ(bytes[363], 1);
  EXPECT_EQ(le16(bytes, 363 + 3), 100);
  EXPECT_EQ(cached_page(a, pages[0]), nullptr);
  for (int s = 0; s < PAGE_CACHE.handed; ++s) {
    const CacheSlot& c = PAGE_CACHE.slots[s];
    EXPECT_FALSE(c.OWNER == &a && c.PAGE_NO == pages[0]);
  }
  // Needed again, it is read back (evicting b's first page, the oldest now).
  {
    PageRef p;
    GET_PAGE(a, pages[0], p);
    EXPECT_EQ(p->items[1].DATA_REF, 100);
    EXPECT_FALSE(p.slot().CHANGED);
    EXPECT_EQ(cached_page(a, pages[0]), &*p);
  }
  EXPECT_EQ(read_file("B.IDX").size(), 2u * 483);
  CLOSE_INDEX(a);
  CLOSE_INDEX(b);
  EXPECT_EQ(read_file("A.IDX").size(), (1u + (n + 1) / 2) * 363);
  EXPECT_EQ(read_file("B.IDX").size(), (1u + n / 2) * 483);
}

// The least recently used page is the one reused, however the pages were
// used in between: a page looked at again is kept over one that was not.
TEST_F(KeyedFiles, CacheKeepsThePagesUsedMostRecently) {
  INIT_INDEX();
  INDEX_FILE a;
  MAKE_INDEX(a, "C:A.IDX", 10, 0);
  std::vector<std::int16_t> pages(static_cast<std::size_t>(cache_pages()));
  for (auto& R : pages) {
    PageRef p;
    NEW_PAGE(a, R, p);
    UPDATE_PAGE(p);
  }
  // Every other page used again, oldest first: the others are now the oldest.
  for (std::size_t i = 0; i < pages.size(); i += 2) {
    PageRef p;
    GET_PAGE(a, pages[i], p);
  }
  for (std::size_t i = 1; i < pages.size(); i += 2) {
    PageRef p;
    std::int16_t R;
    NEW_PAGE(a, R, p);
    EXPECT_EQ(cached_page(a, pages[i]), nullptr) << "page " << pages[i] << " reused";
    if (i + 2 < pages.size()) {
      EXPECT_NE(cached_page(a, pages[i + 2]), nullptr);
    }
  }
  for (std::size_t i = 0; i < pages.size(); i += 2) EXPECT_NE(cached_page(a, pages[i]), nullptr);
  CLOSE_INDEX(a);
}

// A flush writes the changed pages of its own index only, each once, and a
// page changed again after a flush is written by the next; a page that left
// the cache (written back on the way) is not written again under its old
// slot's new owner.
TEST_F(KeyedFiles, FlushWritesEachChangedPageOfItsIndex) {
  INIT_INDEX();
  INDEX_FILE a, b;
  MAKE_INDEX(a, "C:A.IDX", 10, 0);
  MAKE_INDEX(b, "C:B.IDX", 10, 0);
  auto make_page = [](INDEX_FILE& x, int ref) {
    PageRef p;
    std::int16_t R;
    NEW_PAGE(x, R, p);
    p->ITEM_COUNT = 1;
    p->items[1].DATA_REF = static_cast<std::int16_t>(ref);
    UPDATE_PAGE(p);
    return R;
  };
  auto set_ref = [](INDEX_FILE& x, std::int16_t R, int ref) {
    PageRef p;
    GET_PAGE(x, R, p);
    p->items[1].DATA_REF = static_cast<std::int16_t>(ref);
    UPDATE_PAGE(p);
  };
  auto ref_on_disk = [this](const char* file, std::int16_t R) {
    std::string bytes = read_file(file);
    std::size_t at = static_cast<std::size_t>(R) * 363;
    return bytes.size() >= at + 363 ? le16(bytes, at + 3) : -1;
  };
  const std::int16_t a1 = make_page(a, 11), a2 = make_page(a, 12);
  const std::int16_t b1 = make_page(b, 21);
  flush_pages(a);
  EXPECT_EQ(ref_on_disk("A.IDX", a1), 11);
  EXPECT_EQ(ref_on_disk("A.IDX", a2), 12);
  EXPECT_EQ(ref_on_disk("B.IDX", b1), -1) << "b's page waits for b's flush";
  set_ref(a, a1, 13);
  set_ref(a, a1, 14);  // changed twice, listed once
  flush_pages(a);
  EXPECT_EQ(ref_on_disk("A.IDX", a1), 14);
  flush_pages(b);
  EXPECT_EQ(ref_on_disk("B.IDX", b1), 21);
  // a's page changed, then its slot freed and taken by a page of b: a's
  // next flush writes nothing of b's.
  set_ref(a, a2, 15);
  PageRef p;
  GET_PAGE(a, a2, p);
  const CacheSlot* freed = &p.slot();
  RETURN_PAGE(p);  // the page goes to the free list; its change with it
  EXPECT_FALSE(p) << "the handle holds nothing after the page is freed";
  const std::int16_t b2 = make_page(b, 22);
  EXPECT_EQ(freed->OWNER, &b) << "the freed slot is taken first";
  flush_pages(a);
  EXPECT_EQ(ref_on_disk("B.IDX", b2), -1);
  flush_pages(b);
  EXPECT_EQ(ref_on_disk("B.IDX", b2), 22);
  CLOSE_INDEX(a);
  CLOSE_INDEX(b);
}

// A slot freed while the cache is full is reused before any page is pushed
// out: every other page stays cached.
TEST_F(KeyedFiles, FreedSlotIsReusedBeforeAnyPageIsPushedOut) {
  INIT_INDEX();
  INDEX_FILE a;
  MAKE_INDEX(a, "C:A.IDX", 10, 0);
  const auto count = static_cast<std::size_t>(cache_pages());
  std::vector<std::int16_t> pages(count);
  std::vector<const CacheSlot*> slots(count);
  const std::size_t freed = pages.size() / 2;
  PageRef to_free;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    PageRef p;
    NEW_PAGE(a, pages[i], p);
    UPDATE_PAGE(p);
    slots[i] = &p.slot();
    if (i == freed) to_free = std::move(p);
  }
  RETURN_PAGE(to_free);
  PageRef p;
  std::int16_t R;
  NEW_PAGE(a, R, p);
  EXPECT_EQ(&p.slot(), slots[freed]);
  p.release();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i != freed) {
      EXPECT_NE(cached_page(a, pages[i]), nullptr) << "page " << pages[i];
    }
  }
  CLOSE_INDEX(a);
}

// A page held through a handle stays in its slot, changed and at the same
// address, while the cache turns over around it; the pin goes with the
// handle when it is moved and ends when it is let go. The faults of holding
// pages: every slot pinned when another page is needed, a page freed while
// a second handle holds it (a tree that leads to it twice), and an index
// closed under a handle.
TEST_F(KeyedFiles, PinnedPagesStayInTheirSlots) {
  INIT_INDEX();
  set_cache_pages(3);
  INDEX_FILE a;
  MAKE_INDEX(a, "C:A.IDX", 10, 0);
  auto fault_of = [](const std::function<void()>& fn) {
    try {
      fn();
    } catch (const base::Failure& f) {
      return std::string(f.kind == base::Failure::Kind::kFatal ? "fatal: " : "damage: ") + f.reason;
    }
    return std::string();
  };
  std::int16_t held_no = 0;
  PageRef held;
  NEW_PAGE(a, held_no, held);
  held->ITEM_COUNT = 1;
  held->items[1].DATA_REF = 41;
  UPDATE_PAGE(held);
  const PAGE* where = &*held;
  std::vector<std::int16_t> others(6);
  for (auto& R : others) {
    PageRef p;
    NEW_PAGE(a, R, p);
    p->ITEM_COUNT = 1;
    p->items[1].DATA_REF = R;
    UPDATE_PAGE(p);
  }
  EXPECT_EQ(cached_page(a, held_no), where) << "the held page was never pushed out";
  EXPECT_EQ(held->items[1].DATA_REF, 41);
  EXPECT_TRUE(held.slot().CHANGED);
  EXPECT_EQ(read_file("A.IDX").size(), 6u * 363) << "the first four others were written back";
  EXPECT_EQ(pinned_pages(), 1);

  PageRef moved = std::move(held);
  EXPECT_FALSE(held);
  EXPECT_EQ(&*moved, where);
  EXPECT_EQ(pinned_pages(), 1);

  // Three pages held in a cache of three: a fourth cannot come in, and the
  // three are untouched by the try.
  PageRef second, third;
  GET_PAGE(a, others[4], second);
  GET_PAGE(a, others[0], third);
  PageRef fourth;
  EXPECT_EQ(fault_of([&] { GET_PAGE(a, others[1], fourth); }),
            "fatal: the page cache's 3 pages are all pinned");
  EXPECT_FALSE(fourth);
  EXPECT_EQ(third->items[1].DATA_REF, others[0]);
  EXPECT_EQ(&*moved, where);
  EXPECT_EQ(pinned_pages(), 3);

  // The same page held twice is one slot with two pins; freeing it is damage.
  PageRef again;
  GET_PAGE(a, others[4], again);
  EXPECT_EQ(&*again, &*second);
  EXPECT_EQ(pinned_pages(), 4);
  EXPECT_EQ(fault_of([&] { RETURN_PAGE(again); }), "damage: the tree leads to this page twice");
  again.release();

  EXPECT_EQ(fault_of([&] { CLOSE_INDEX(a); }),
            "fatal: a pinned page of the cache is dropped (page " + std::to_string(held_no) + ")");
  moved.release();
  second.release();
  third.release();
  EXPECT_EQ(pinned_pages(), 0);
  CLOSE_INDEX(a);
  EXPECT_EQ(read_file("A.IDX").size(), 8u * 363);
  EXPECT_EQ(le16(read_file("A.IDX"), static_cast<std::size_t>(held_no) * 363 + 3), 41);
}

TEST_F(KeyedFiles, SyncPutsTheIndexOnDiskWithoutClosing) {
  INIT_INDEX();
  INDEX_FILE x;
  MAKE_INDEX(x, "C:S.IDX", 15, 1);
  for (int i = 1; i <= 60; ++i) {
    std::int16_t R = static_cast<std::int16_t>(i);
    std::string k = "KEY" + std::to_string(i % 7);
    ADD_KEY(x, R, k);
  }
  EXPECT_EQ(read_file("S.IDX").size(), 483u) << "pages are still only in the cache";
  sync_index(x);
  auto r = check_index_file("C:S.IDX", 15, true);
  EXPECT_TRUE(r.problems.empty()) << storage_test::joined(r);
  EXPECT_EQ(r.entries, 60);
  EXPECT_EQ(le16(read_file("S.IDX"), 4), x.ROOT);
  CLOSE_INDEX(x);
}

// ---- damaged files are refused ----

// Builds a key-length-10 index file from a header and pages given as items.
struct RawItem {
  int ref, right;
  std::string key;
  int key_len = -1;  // -1: the key's own length
};
struct RawPage {
  int count;
  int left;
  std::vector<RawItem> items;
};

std::string raw_index(int first_free, int free_count, int root, const std::vector<RawPage>& pages) {
  const std::size_t len = 363;
  std::string out = le16_bytes(first_free) + le16_bytes(free_count) + le16_bytes(root) +
                    le16_bytes(static_cast<int>(pages.size()) + 1);
  out.resize(len, '\0');
  for (const RawPage& p : pages) {
    std::string rec(len, '\0');
    rec[0] = static_cast<char>(p.count);
    rec.replace(1, 2, le16_bytes(p.left));
    for (std::size_t i = 0; i < p.items.size(); ++i) {
      const RawItem& it = p.items[i];
      std::size_t at = 3 + i * 15;
      rec.replace(at, 2, le16_bytes(it.ref));
      rec.replace(at + 2, 2, le16_bytes(it.right));
      rec[at + 4] =
          static_cast<char>(it.key_len < 0 ? static_cast<int>(it.key.size()) : it.key_len);
      rec.replace(at + 5, it.key.size(), it.key);
    }
    out += rec;
  }
  return out;
}

std::vector<RawItem> leaf_items(int n, char first = 'A') {
  std::vector<RawItem> v;
  for (int i = 0; i < n; ++i) v.push_back({i + 1, 0, std::string(1, static_cast<char>(first + i))});
  return v;
}

TEST_F(KeyedFiles, DamagedIndexesAreRefusedWithTheAbortReport) {
  auto free_rec = [](int link) {
    RawPage p{0, 0, {}};
    p.count = 0;
    p.left = 0;
    (void)link;
    return p;
  };
  struct Case {
    const char* what;
    std::string bytes;
    int record;                    // named in the report
    const char* sentence;          // part of the checker's report on the closed file
    const char* reason = nullptr;  // part of the reason the open gives, when checked
  };
  auto item_count_25 = raw_index(-1, 0, 1, {{25, 0, leaf_items(24)}});
  auto long_key = raw_index(-1, 0, 1, {{2, 0, {{1, 0, "A"}, {2, 0, "B", 11}}}});
  auto root_outside = raw_index(-1, 0, 9, {{1, 0, leaf_items(1)}});
  auto left_outside = raw_index(-1, 0, 1, {{1, 40, {{1, 0, "A"}}}});
  auto right_outside = raw_index(-1, 0, 1, {{1, 2, {{1, -3, "A"}}}, {1, 0, leaf_items(1)}});
  // A free list whose second record links outside the file.
  auto free_outside = raw_index(2, 2, 1, {{1, 0, leaf_items(1)}, free_rec(0), free_rec(0)});
  free_outside.replace(2 * 363, 2, le16_bytes(3));
  free_outside.replace(3 * 363, 2, le16_bytes(50));
  // A free list whose head, or whose last link, is the record count: the
  // first number past the file's last record.
  auto head_at_end = raw_index(4, 2, 1, {{1, 0, leaf_items(1)}, free_rec(0), free_rec(0)});
  auto link_at_end = raw_index(2, 2, 1, {{1, 0, leaf_items(1)}, free_rec(0), free_rec(0)});
  link_at_end.replace(2 * 363, 2, le16_bytes(3));
  link_at_end.replace(3 * 363, 2, le16_bytes(4));
  // A free list that runs in a cycle 2 -> 3 -> 2.
  auto free_cycle = raw_index(2, 2, 1, {{1, 0, leaf_items(1)}, free_rec(0), free_rec(0)});
  free_cycle.replace(2 * 363, 2, le16_bytes(3));
  free_cycle.replace(3 * 363, 2, le16_bytes(2));
  // A page that is its own subtree: the descent never ends by itself.
  auto tree_cycle = raw_index(-1, 0, 1, {{1, 1, {{1, 1, "A"}}}});
  const Case cases[] = {
      {"an item count of 25", item_count_25, 1, "holds 25 items"},
      {"a key longer than the key length", long_key, 1, "key of 11 characters"},
      {"a root outside the file", root_outside, 0, "root page 9 lies outside"},
      {"a left link outside the file", left_outside, 1, "links to page 40, outside"},
      {"a right link outside the file", right_outside, 1, "links to page -3, outside"},
      {"a free link outside the file", free_outside, 3, "links to 50, outside"},
      {"a free list head at the record count", head_at_end, 0,
       "first free record 4 lies outside the file (4 records)",
       "Record 0: the free list starts at record 4, outside the file"},
      {"a free link to the record count", link_at_end, 3, "links to 4, outside",
       "Record 3: the free list goes on to record 4, outside the file"},
      {"a free list in a cycle", free_cycle, 2, "cycle"},
      {"a tree that loops", tree_cycle, 1, "reached twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("BAD.IDX", c.bytes);
    auto check = check_index_file("C:BAD.IDX", 10, false);
    ASSERT_FALSE(check.problems.empty());
    EXPECT_NE(storage_test::joined(check).find(c.sentence), std::string::npos)
        << storage_test::joined(check);

    screen::reset();
    INIT_INDEX();
    INDEX_FILE x;
    int status = run([&] {
      OPEN_INDEX(x, "C:BAD.IDX", 10, 0);
      std::int16_t R;
      std::string k;
      for (int i = 0; i < 100; ++i) NEXT_KEY(x, R, k);
      k = "B";
      ADD_KEY(x, R, k);
      DELETE_KEY(x, R, k);
    });
    if (x.file.fd >= 0) files::close(x.file);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(row(2), "KEYED-access I/O error 154");
    EXPECT_EQ(row(3), "File C:BAD.IDX Record " + std::to_string(c.record));
    // The reason the record was found damaged follows, when there is one.
    EXPECT_EQ(row(row(4).starts_with("Record ") ? 5 : 4), "Program aborted");
    if (c.reason) {
      EXPECT_EQ(row(4), c.reason);
    }
  }
}

// The keyed-file layer draws nothing when it fails: it throws one value that
// says which file and record failed, with what status and why, and the line a
// tool writes of it. A failure the code has no words for names its place.
TEST_F(KeyedFiles, AnAbortIsThrownWithWhatFailedAndWhyAndDrawsNothing) {
  struct Case {
    const char* what;
    std::string bytes;  // of the file, opened as an index of 10-byte keys
    int status;
    int record;
    const char* line;  // the whole line, or its start where a place follows
    bool place;        // the reason is a place in the code
  };
  const Case cases[] = {
      {"a free list that starts outside the file",
       raw_index(4, 2, 1, {{1, 0, leaf_items(1)}, {0, 0, {}}, {0, 0, {}}}), kDamagedFile, 0,
       "C:BAD.IDX record 0: KEYED-access I/O error 154: the free list starts at record 4, "
       "outside the file",
       false},
      {"a root outside the file", raw_index(-1, 0, 9, {{1, 0, leaf_items(1)}}), kDamagedFile, 0,
       "C:BAD.IDX record 0: KEYED-access I/O error 154: found at keyed_files.cpp:", true},
      {"an empty file", "", files::kReadPastEnd, 0,
       "C:BAD.IDX record 0: KEYED-access I/O error 153: found at keyed_files.cpp:", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen::reset();
    INIT_INDEX();
    write_file("BAD.IDX", c.bytes);
    INDEX_FILE x;
    bool thrown = false;
    try {
      OPEN_INDEX(x, "C:BAD.IDX", 10, 0);
    } catch (const base::Failure& f) {
      thrown = true;
      EXPECT_EQ(f.status, 1);
      EXPECT_EQ(f.kind, base::Failure::Kind::kKeyedFile);
      EXPECT_EQ(f.io_status, c.status);
      EXPECT_EQ(f.file, "C:BAD.IDX");
      EXPECT_EQ(f.record, c.record);
      EXPECT_EQ(f.reason_is_place, c.place);
      const std::string line = base::failure_line(f);
      if (c.place) {
        EXPECT_TRUE(line.starts_with(c.line)) << line;
        EXPECT_GT(line.size(), std::string(c.line).size()) << "the line of the place";
      } else {
        EXPECT_EQ(line, c.line);
      }
    }
    if (x.file.fd >= 0) files::close(x.file);
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(io_aborted);
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(row(y), "") << "row " << y;
  }
}

}  // namespace
