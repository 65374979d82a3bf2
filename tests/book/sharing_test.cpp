// Several desks on one data folder, as forked processes with states of their
// own: writers adding disjoint listings while readers walk the indexes and
// scan the file, two desks adding one code at once, two desks making the
// files at once, a desk left open while another changes the set, a browse
// that goes on across an import and a rebuild at another desk, and a reader
// without write access beside a working desk and after a power cut.
// Afterwards every listing is present exactly once and the set is sound. The
// writers and readers run a second time with a page cache of three pages, so
// that each desk pushes index pages out while the others change the set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/configuration.h"
#include "base/screen_mask.h"
#include "book/data_file_set.h"
#include "book/folder_check.h"
#include "book/search_match.h"
#include "book/set_scan.h"
#include "engine/change_log.h"
#include "engine/index_tree.h"
#include "engine/set_lock.h"
#include "engine/transaction.h"
#include "platform/backend.h"
#include "services/set_check.h"
#include "services/set_exchange.h"
#include "services/set_rebuild.h"
#include "support/harness.h"
#include "support/permissions.h"
#include "support/storage_support.h"
#include "support/stored_listing.h"

namespace {

using namespace storage;

using storage_test::small_mask;

using storage_test::listing;

ListingOutcome add(const std::string& code, const std::string& second) {
  FIELD_VALUES v = listing(code, second);
  INPUT_REC rec;
  NORMALISE_MARKET(rec);
  std::int16_t R = 0;
  return store_new_listing(v, rec, R);
}

class Sharing : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    base::DATA_DRIVE = "C:";
    small_mask();
    CREATE_DATA_FILES("C:");
    ASSERT_TRUE(data_files_open());
    CLOSE_DATA_FILES();
  }

  // A desk in a process of its own: work() with the set open and a page cache
  // of `pages` pages; its exit status is what work returns (0 for success).
  static pid_t desk(const std::function<int()>& work, int pages = kCacheSlots) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    platform::reset_all_state();
    set_cache_pages(pages);
    base::DATA_DRIVE = "C:";
    small_mask();
    set_lock_waiter([](int waited) { return waited < 60000; });
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    if (opened.outcome != OpenOutcome::kOpened) _exit(90);
    int status = work();
    CLOSE_DATA_FILES();
    _exit(status);
  }
  static int finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  }

  // The codes stored, each with how often it is there, and the checker's word.
  static std::map<std::string, int> codes(std::string& problems) {
    SetCheck check;
    check_listing_set(*storage_test::folder_book("C:"), true, check);
    problems.clear();
    for (const std::string& p : check.problems) problems += p + "\n";
    if (!check.readable) problems += "unreadable\n";
    std::map<std::string, int> out;
    CheckResult data = check_data_file("C:REAL.DAT", kDataRecLen);
    std::vector<scan::Listing> listings;
    scan::read_listings("C:REAL.DAT", data, true, listings);
    for (const scan::Listing& l : listings) ++out[l.key1];
    return out;
  }

  // Three writers adding disjoint listings while two readers walk the
  // second index and scan the file, each desk with a cache of `pages` pages.
  static void writers_and_readers_at_once(int pages);
};

TEST_F(Sharing, WritersAndReadersAtOnceLoseNothingAndSeeNothingTwice) {
  writers_and_readers_at_once(kCacheSlots);
}

// Three pages hold a path of the two-level trees and the page a split or a
// merge needs beside it, and fewer than either tree's pages.
TEST_F(Sharing, WritersAndReadersWithATinyPageCacheLoseNothingAndSeeNothingTwice) {
  writers_and_readers_at_once(3);
}

void Sharing::writers_and_readers_at_once(int pages) {
  constexpr int kWriters = 3, kEach = 60, kReaders = 2;
  std::vector<pid_t> desks;
  for (int w = 0; w < kWriters; ++w)
    desks.push_back(desk(
        [w] {
          for (int i = 0; i < kEach; ++i) {
            const std::string n = std::to_string(w) + "-" + std::to_string(i);
            if (add("W" + n, "STREET " + std::to_string(i % 7)) != ListingOutcome::kDone) return 1;
          }
          return 0;
        },
        pages));
  for (int r = 0; r < kReaders; ++r)
    desks.push_back(desk(
        [] {
          // Walks the second index by key and record number and scans the file
          // by record number, over and over while the writers work: no entry
          // comes twice in one walk, and every record reached is a listing.
          for (int round = 0; round < 40; ++round) {
            std::set<std::pair<std::string, int>> seen;
            std::string key = "";
            std::int16_t R = 0;
            INPUT_REC rec;
            while (next_record_by_second(key, R, rec))
              if (!seen.insert({key, R}).second) return 2;
            std::set<int> records;
            RecordBytes bytes;
            for (std::int16_t at = 1;
                 next_record_in_use(at, bytes, [](RecordView) { return true; }); ++at)
              if (!records.insert(at).second) return 3;
          }
          return 0;
        },
        pages));
  for (pid_t pid : desks) EXPECT_EQ(finish(pid), 0);
  std::string problems;
  const auto stored = codes(problems);
  EXPECT_EQ(problems, "");
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kWriters * kEach));
  const int tree_pages = check_index_file("C:REAL.IN1", kCodeKeyLength, false).pages +
                         check_index_file("C:REAL.IN2", kSecondKeyLength, true).pages;
  if (pages < kCacheSlots) {
    EXPECT_GT(tree_pages, 2 * pages) << "the trees fit in the cache";
  }
  for (const auto& [code, times] : stored) EXPECT_EQ(times, 1) << code;
}

TEST_F(Sharing, OneCodeAddedAtTwoDesksAtOnceIsStoredOnce) {
  std::vector<pid_t> desks;
  for (int d = 0; d < 2; ++d)
    desks.push_back(desk([d] {
      int stored = 0;
      for (int i = 0; i < 30; ++i) {
        ListingOutcome o = add("S" + std::to_string(i), "DESK " + std::to_string(d));
        if (o == ListingOutcome::kDone)
          ++stored;
        else if (o != ListingOutcome::kCodeOnFile)
          return 10;
      }
      return stored;  // how many codes this desk stored
    }));
  const int a = finish(desks[0]), b = finish(desks[1]);
  EXPECT_EQ(a + b, 30) << "each code stored by one desk; the other was told it is on file";
  std::string problems;
  const auto stored = codes(problems);
  EXPECT_EQ(problems, "");
  EXPECT_EQ(stored.size(), 30u);
}

TEST_F(Sharing, ADeskLeftOpenWritesNoStaleHeadersBack) {
  OpenReport opened;
  OPEN_DATA_FILES("C:", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  ASSERT_EQ(add("HERE1", "OPEN DESK"), ListingOutcome::kDone);
  // Another desk adds forty listings, deletes none, and closes.
  EXPECT_EQ(finish(desk([] {
              for (int i = 0; i < 40; ++i)
                if (add("OTHER" + std::to_string(i), "AWAY") != ListingOutcome::kDone) return 1;
              return 0;
            })),
            0);
  // This desk sees them, adds one more, and closes last.
  EXPECT_EQ(stored_listing_count(), 41);
  ASSERT_EQ(add("HERE2", "OPEN DESK"), ListingOutcome::kDone);
  // The other desk synced the files when it closed and the log started
  // over, so a recovery now would replay this desk's last change alone.
  {
    std::ifstream in("REAL.LOG", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(storage_test::log_content(log).frames.size(), 1u);
  }
  CLOSE_DATA_FILES();
  std::string problems;
  const auto stored = codes(problems);
  EXPECT_EQ(problems, "");
  EXPECT_EQ(stored.size(), 42u);
  EXPECT_FALSE(std::filesystem::exists("REAL.LOG")) << "the last desk removes the log";
  EXPECT_EQ(std::filesystem::file_size("REAL.LCK"), 0u);
}

const char* const kSetFiles[] = {"REAL.DAT", "REAL.IN1", "REAL.IN2"};

std::string file_bytes(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A small change waits in the log for the checkpoint before it is written
// in place, its new records too. Another desk in a process of its own adds,
// edits and deletes listings in one round, and either closes (checkpointing
// as it leaves this desk open) or is killed before any checkpoint; this
// desk, open all along, reads every change from the log while the files lag
// it, the new listings lying beyond REAL.DAT's end (by code, by the second
// field, by a scan, by the checker and in the export), commits into the
// same round, and, closing last, writes them all in place.
TEST_F(Sharing, ADeskReadsTheChangesAnotherDeskLeftInTheLogBeforeTheirCheckpoint) {
  auto code_key = [](const std::string& code) {
    std::string k1, k2;
    make_listing_keys(listing(code, ""), k1, k2);
    return k1;
  };
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the other desk is killed" : "the other desk closes");
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LOG", "REAL.LCK"})
      std::filesystem::remove(f);
    CREATE_DATA_FILES("C:");
    for (int i = 0; i < 30; ++i)
      ASSERT_EQ(add("BASE" + std::to_string(i), "STREET " + std::to_string(i % 3)),
                ListingOutcome::kDone);
    CLOSE_DATA_FILES();
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    const std::string data_before = file_bytes("REAL.DAT");
    const std::string code_before = file_bytes("REAL.IN1");
    const std::string second_before = file_bytes("REAL.IN2");
    int done[2], go[2];
    ASSERT_EQ(pipe(done), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t other = desk([&] {
      for (int i = 0; i < 12; ++i)
        if (add("NEW" + std::to_string(i), "AVENUE") != ListingOutcome::kDone) return 1;
      // BASE4 gets another second field; BASE7 goes.
      std::string k1, k2;
      std::int16_t R = 0;
      INPUT_REC rec;
      make_listing_keys(listing("BASE4", "STREET 1"), k1, k2);
      if (!find_record_by_code(k1, R, rec)) return 2;
      if (replace_listing(k1, k2, stored_rec(R), listing("BASE4", "EDITED"), rec, R) !=
          ListingOutcome::kDone)
        return 3;
      make_listing_keys(listing("BASE7", "STREET 1"), k1, k2);
      if (!find_record_by_code(k1, R, rec) ||
          remove_listing(listing("BASE7", "STREET 1"), stored_rec(R), R) != ListingOutcome::kDone)
        return 4;
      char c = 1;
      if (write(done[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) return 5;
      return 0;
    });
    char c = 0;
    EXPECT_EQ(read(done[0], &c, 1), 1);
    if (killed) {
      kill(other, SIGKILL);
      EXPECT_EQ(finish(other), 100 + SIGKILL);
    }
    // The files lag the log: not a byte of them was written, the new
    // listings' records and index pages included (REAL.DAT holds the 30
    // listings it had and its header record).
    EXPECT_TRUE(file_bytes("REAL.DAT") == data_before);
    EXPECT_TRUE(file_bytes("REAL.IN1") == code_before);
    EXPECT_TRUE(file_bytes("REAL.IN2") == second_before);
    EXPECT_EQ(data_before.size(), static_cast<std::size_t>(31) * kDataRecLen);
    EXPECT_GT(storage_test::log_content(file_bytes("REAL.LOG")).frames.size(), 12u);

    auto expect_all_changes = [&](int more) {
      EXPECT_EQ(stored_listing_count(), 41 + more);
      for (const std::string code : {"NEW0", "NEW11", "BASE4", "BASE29"}) {
        std::string k1, k2;
        std::int16_t R = 0;
        INPUT_REC rec;
        make_listing_keys(listing(code, ""), k1, k2);
        EXPECT_TRUE(find_record_by_code(k1, R, rec)) << code;
      }
      {
        std::string k1, k2;
        std::int16_t R = 0;
        INPUT_REC rec;
        make_listing_keys(listing("BASE7", ""), k1, k2);
        EXPECT_FALSE(find_record_by_code(k1, R, rec));
      }
      // A scan that every listing passes, and the checker over the set.
      auto book = storage_test::folder_book("C:");
      ListingId id = 0;
      INPUT_REC rec;
      int scanned = 0;
      const SearchTest test = storage_test::any_listing_test();
      const auto scan = book->scan(test);
      while (scan->next(id, rec)) ++scanned;
      EXPECT_EQ(scanned, 41 + more);
      std::string problems;
      const auto stored = codes(problems);
      EXPECT_EQ(problems, "");
      EXPECT_EQ(stored.size(), static_cast<std::size_t>(41 + more));
      EXPECT_EQ(stored.count(code_key("BASE7")), 0u);
      EXPECT_EQ(stored.count(code_key("NEW11")), 1u);
      // The export walks the set as committed: a row per listing.
      std::ostringstream csv;
      std::vector<std::string> export_problems;
      EXPECT_EQ(export_listings(*book, csv, export_problems), 41 + more);
      EXPECT_TRUE(export_problems.empty());
      EXPECT_NE(csv.str().find("NEW11"), std::string::npos);
    };
    expect_all_changes(0);
    {
      std::string k1, k2;
      make_listing_keys(listing("", "EDITED"), k1, k2);
      std::int16_t R = 0;
      FIND_KEY(SECOND_INDEX, R, k2);
      EXPECT_TRUE(OK) << "the edit files under its new second field";
    }
    // This desk commits into the round the other desk left.
    EXPECT_EQ(add("HERE", "OPEN DESK"), ListingOutcome::kDone);
    expect_all_changes(1);
    if (!killed) {
      EXPECT_EQ(write(go[1], &c, 1), 1);
      EXPECT_EQ(finish(other), 0);
      expect_all_changes(1);
    }
    for (int fd : {done[0], done[1], go[0], go[1]}) close(fd);
    CLOSE_DATA_FILES();
    // Closed last: every change is in the files themselves.
    EXPECT_FALSE(std::filesystem::exists("REAL.LOG"));
    std::string problems;
    const auto stored = codes(problems);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(stored.size(), 42u);
    EXPECT_EQ(stored.count(code_key("NEW11")), 1u);
  }
}

// Another desk stays open while its changes pass several rounds of the log
// and grow it; this desk, which knew the round, the log's length and the
// files' record counts from its own change before, learns them again and
// commits into the round the log is in.
TEST_F(Sharing, ADeskCommitsIntoTheRoundAnotherDeskStartedAfterItsLastChange) {
  change_log::checkpoint_bytes = 16 * 1024;
  change_log::log_start_bytes = 8 * 1024;
  OpenReport opened;
  OPEN_DATA_FILES("C:", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  ASSERT_EQ(add("HERE1", "OPEN DESK"), ListingOutcome::kDone);
  const std::int64_t log_before = static_cast<std::int64_t>(std::filesystem::file_size("REAL.LOG"));
  int done[2], go[2];
  ASSERT_EQ(pipe(done), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t other = desk([&] {
    change_log::checkpoint_bytes = 16 * 1024;
    change_log::log_start_bytes = 8 * 1024;
    for (int i = 0; i < 30; ++i)
      if (add("OTHER" + std::to_string(i), "AWAY") != ListingOutcome::kDone) return 1;
    char c = 1;
    if (write(done[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) return 2;
    return 0;
  });
  char c = 0;
  ASSERT_EQ(read(done[0], &c, 1), 1);
  EXPECT_GT(static_cast<std::int64_t>(std::filesystem::file_size("REAL.LOG")), log_before);
  ASSERT_EQ(add("HERE2", "OPEN DESK"), ListingOutcome::kDone);
  {
    const std::string log = file_bytes("REAL.LOG");
    const std::string lock = file_bytes("REAL.LCK");
    const change_log::LogContent content = storage_test::log_content(log);
    ASSERT_FALSE(content.frames.empty());
    ASSERT_GE(lock.size(), 8u);
    std::uint64_t counter = 0;
    for (int i = 7; i >= 0; --i)
      counter = (counter << 8) | static_cast<std::uint8_t>(lock[static_cast<std::size_t>(i)]);
    EXPECT_EQ(content.frames.back().sequence, counter)
        << "this desk's change is in the log's round";
  }
  ASSERT_EQ(write(go[1], &c, 1), 1);
  EXPECT_EQ(finish(other), 0);
  CLOSE_DATA_FILES();
  std::string problems;
  const auto stored = codes(problems);
  EXPECT_EQ(problems, "");
  EXPECT_EQ(stored.size(), 32u);
  for (int fd : {done[0], done[1], go[0], go[1]}) close(fd);
}

// A desk in a process of its own that may not write the files (their modes
// say so, and hold even for root there): it opens the set, tells what it
// found, and keeps the set open until it is let go.
class Reader {
 public:
  Reader() {
    for (const char* name : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LOG", "REAL.LCK"})
      chmod(name, 0444);
    int answer[2], go[2];
    EXPECT_EQ(pipe(answer), 0);
    EXPECT_EQ(pipe(go), 0);
    pid_ = fork();
    if (pid_ == 0) {
      harness::PermissionsApply apply;
      platform::reset_all_state();
      base::DATA_DRIVE = "C:";
      small_mask();
      OpenReport opened;
      OPEN_DATA_FILES("C:", opened);
      int seen[2] = {static_cast<int>(opened.outcome),
                     data_files_open() ? stored_listing_count() : -1};
      if (write(answer[1], seen, sizeof seen) != sizeof seen) _exit(1);
      char c = 0;
      if (read(go[0], &c, 1) != 1) _exit(1);
      CLOSE_DATA_FILES();
      _exit(0);
    }
    close(answer[1]);
    close(go[0]);
    go_ = go[1];
    int seen[2] = {-1, -1};
    EXPECT_EQ(read(answer[0], seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
    close(answer[0]);
    outcome = static_cast<OpenOutcome>(seen[0]);
    listings = seen[1];
    for (const char* name : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LOG", "REAL.LCK"})
      chmod(name, 0644);
  }
  // Closes the set there and ends the process.
  void leave() {
    if (pid_ <= 0) return;
    EXPECT_EQ(write(go_, "x", 1), 1);
    close(go_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  ~Reader() { leave(); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  OpenOutcome outcome;
  int listings;

 private:
  pid_t pid_ = 0;
  int go_ = -1;
};

TEST_F(Sharing, AReaderWithoutWriteAccessTrustsAWorkingDeskButNotAPowerCut) {
  ASSERT_EQ(finish(desk([] {
              for (int i = 0; i < 50; ++i)
                if (add("A" + std::to_string(i), "BEFORE") != ListingOutcome::kDone) return 1;
              return 0;
            })),
            0);
  // What the disk holds for certain: the files as the last desk closed them.
  std::map<std::string, std::string> synced;
  for (const char* name : kSetFiles) synced[name] = file_bytes(name);

  // Beside a desk that is working, the log's frames are in the files it
  // wrote: the reader reads them.
  {
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    for (int i = 0; i < 10; ++i)
      ASSERT_EQ(add("W" + std::to_string(i), "WORKING"), ListingOutcome::kDone);
    Reader reader;
    EXPECT_EQ(reader.outcome, OpenOutcome::kReadOnly);
    EXPECT_EQ(reader.listings, 60);
    // The working desk closes first, the reader after it: nothing needs
    // recovery for the next reader.
    CLOSE_DATA_FILES();
    reader.leave();
    Reader next;
    EXPECT_EQ(next.outcome, OpenOutcome::kReadOnly);
    EXPECT_EQ(next.listings, 60);
  }
  for (const char* name : kSetFiles) synced[name] = file_bytes(name);

  // A desk adds thirty and dies: each commit is synced in the log, and its
  // change counter is in the lock file. Then the power goes before the
  // pages it wrote in place reach the disk.
  EXPECT_EQ(finish(desk([] {
              for (int i = 0; i < 30; ++i)
                if (add("B" + std::to_string(i), "AFTER") != ListingOutcome::kDone) _exit(1);
              _exit(0);
              return 0;
            })),
            0);
  for (const auto& [name, bytes] : synced) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ASSERT_GT(std::filesystem::file_size("REAL.LCK"), 0u) << "the counter the cut left";
  {
    Reader reader;
    EXPECT_EQ(reader.outcome, OpenOutcome::kNeedsRecovery) << reader.listings << " listings shown";
  }
  for (const auto& [name, bytes] : synced) EXPECT_TRUE(file_bytes(name.c_str()) == bytes);

  // A desk that can write completes the thirty.
  OpenReport opened;
  OPEN_DATA_FILES("C:", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  EXPECT_EQ(opened.replayed, 30);
  EXPECT_EQ(stored_listing_count(), 90);
  CLOSE_DATA_FILES();
  std::string problems;
  EXPECT_EQ(codes(problems).size(), 90u);
  EXPECT_EQ(problems, "");
}

// The machine's own files, except that the process ends on the spot at its
// n-th write or sync: a desk killed at that instant.
class DyingSystem final : public files::System {
 public:
  DyingSystem(files::System& real, int die_at) : real_(real), die_at_(die_at) {}
  int open(const std::string& p, int f, int m) override { return real_.open(p, f, m); }
  int close(int fd) override { return real_.close(fd); }
  ssize_t pread(int fd, void* b, std::size_t n, std::int64_t o) override {
    return real_.pread(fd, b, n, o);
  }
  ssize_t pwrite(int fd, const void* b, std::size_t n, std::int64_t o) override {
    event();
    return real_.pwrite(fd, b, n, o);
  }
  int fdatasync(int fd) override {
    event();
    return real_.fdatasync(fd);
  }
  int ftruncate(int fd, std::int64_t n) override {
    event();
    return real_.ftruncate(fd, n);
  }
  // The commit path as the machine has it: frames in durable writes
  // straight to the disk, space reserved behind the files' ends.
  int reopen(int fd, int flags) override { return real_.reopen(fd, flags); }
  int reserve(int fd, std::int64_t o, std::int64_t n) override {
    event();
    return real_.reserve(fd, o, n);
  }
  int fsize(int fd, std::int64_t& n) override { return real_.fsize(fd, n); }
  int unlink(const std::string& p) override { return real_.unlink(p); }
  int rename(const std::string& a, const std::string& b) override { return real_.rename(a, b); }
  int stat(const std::string& p, bool& d) override { return real_.stat(p, d); }
  int access_write(const std::string& d) override { return real_.access_write(d); }
  int ofd_lock(int fd, std::int64_t s, std::int64_t n, files::LockKind k) override {
    return real_.ofd_lock(fd, s, n, k);
  }
  int ofd_probe(int fd, std::int64_t s, std::int64_t n, files::LockKind k, bool& held) override {
    return real_.ofd_probe(fd, s, n, k, held);
  }
  void nap(int ms) override { real_.nap(ms); }
  std::int64_t clock_ms() override { return real_.clock_ms(); }
  int events = 0;

 private:
  void event() {
    if (++events == die_at_) _exit(77);
  }
  files::System& real_;
  int die_at_;
};

TEST_F(Sharing, ADeskKilledInsideAChangeIsCompletedOrUndoneByTheNextOne) {
  // This desk stays open throughout; another adds a listing and is killed
  // at each write and sync of that add in turn. The next operation here
  // takes over: the set holds the listing or not, and is sound.
  files::System& real = files::system();
  for (int die_at = 1; die_at < 40; ++die_at) {
    SCOPED_TRACE(die_at);
    OpenReport opened;
    OPEN_DATA_FILES("C:", opened);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    const int before = stored_listing_count();
    pid_t pid = fork();
    if (pid == 0) {
      platform::reset_all_state();
      base::DATA_DRIVE = "C:";
      small_mask();
      OPEN_DATA_FILES("C:", opened);
      static DyingSystem* dying = nullptr;
      dying = new DyingSystem(real, die_at);
      files::set_system(dying);
      add("K" + std::to_string(die_at), "KILLED");
      _exit(0);
    }
    const int status = finish(pid);
    const int after = stored_listing_count();
    EXPECT_TRUE(after == before || after == before + 1);
    ASSERT_EQ(add("N" + std::to_string(die_at), "NEXT DESK"), ListingOutcome::kDone);
    CLOSE_DATA_FILES();
    std::string problems;
    const auto stored = codes(problems);
    ASSERT_EQ(problems, "");
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(after + 1));
    if (status == 0) break;  // the add finished before its die_at-th event
    EXPECT_EQ(status, 77);
  }
}

// A start line for forked desks: each waits until the parent lets them all
// go at once.
struct StartLine {
  int fds[2] = {-1, -1};
  StartLine() { EXPECT_EQ(pipe(fds), 0); }
  ~StartLine() {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void wait() const {
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) < 0) {
    }
  }
  void go() {
    close(fds[1]);  // every waiting read ends at once
    fds[1] = -1;
  }
};

TEST_F(Sharing, TwoDesksMakingTheFilesAtOnceKeepWhatEachStored) {
  // Both find no listing files and make them at the same instant, answering
  // Y to "Create new data files?" (in odd rounds the second desk is an
  // import into the empty folder instead); each then stores ten listings.
  // The second to take the lock opens the set the first made and adds to it.
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    for (const char* f : {"REAL.DAT", "REAL.IN1", "REAL.IN2", "REAL.LOG", "REAL.LCK"})
      std::filesystem::remove(f);
    StartLine start;
    std::vector<pid_t> desks;
    for (int d = 0; d < 2; ++d) {
      pid_t pid = fork();
      if (pid == 0) {
        start.wait();
        platform::reset_all_state();
        base::DATA_DRIVE = "C:";
        small_mask();
        set_lock_waiter([](int waited) { return waited < 60000; });
        const std::string desk = "D" + std::to_string(d) + "-";
        if (d == 1 && round % 2 == 1) {
          std::string text = "Field 1,Field 2,Field 3\n";
          for (int i = 0; i < 10; ++i) text += desk + std::to_string(i) + ",IMPORT,5\n";
          ImportResult out;
          import_listings(*storage_test::folder_book("C:"), text, ImportOptions{}, out);
          _exit(out.stored == 10 && !out.refused ? 0 : 22);
        }
        CreateReport made;
        CREATE_DATA_FILES("C:", false, made);
        if (made.outcome != CreateOutcome::kCreated) _exit(20);
        for (int i = 0; i < 10; ++i)
          if (add(desk + std::to_string(i), "DESK") != ListingOutcome::kDone) _exit(21);
        CLOSE_DATA_FILES();
        _exit(0);
      }
      desks.push_back(pid);
    }
    start.go();
    for (pid_t pid : desks) EXPECT_EQ(finish(pid), 0);
    std::string problems;
    const auto stored = codes(problems);
    ASSERT_EQ(problems, "");
    ASSERT_EQ(stored.size(), 20u) << "listings a desk was told were stored are gone";
  }
}

// The listing codes of a whole walk of the second index from where a browse
// stands (key, R) to its end; false when an entry comes twice.
bool walk_on(std::string& key, std::int16_t& R, std::vector<std::string>& seen) {
  std::set<std::pair<std::string, int>> twice;
  INPUT_REC rec;
  while (next_record_by_second(key, R, rec)) {
    if (!twice.insert({key, R}).second) return false;
    seen.push_back(key);
  }
  return true;
}

TEST_F(Sharing, ABrowseGoesOnAcrossAnImportAndARebuildAtAnotherDesk) {
  OpenReport opened;
  OPEN_DATA_FILES("C:", opened);
  ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(add("H" + std::to_string(i), "M STREET " + std::to_string(100 + i)),
              ListingOutcome::kDone);
  // Listings added and deleted again leave the indexes with free pages, so
  // the rebuilt ones are shorter than the files that hold them.
  for (int i = 0; i < 80; ++i)
    ASSERT_EQ(add("GONE" + std::to_string(i), "GONE"), ListingOutcome::kDone);
  for (int i = 0; i < 80; ++i) {
    std::string k1, k2;
    const FIELD_VALUES v = listing("GONE" + std::to_string(i), "GONE");
    make_listing_keys(v, k1, k2);
    std::int16_t at = 0;
    INPUT_REC was;
    ASSERT_TRUE(find_record_by_code(k1, at, was));
    ASSERT_EQ(remove_listing(v, was, at), ListingOutcome::kDone);
  }
  // The browse stands at its fifth entry while the other desk works.
  std::string key;
  std::int16_t R = 0;
  INPUT_REC rec;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(next_record_by_second(key, R, rec));
  ASSERT_EQ(key, "M STREET 104   ");
  const std::string at_key = key;
  const std::int16_t at_r = R;

  const struct {
    const char* what;
    std::function<int()> work;
    std::size_t walked;  // entries from the browse's place to the end
  } others[] = {
      {"an import of 40 rows, half before the browse's place and half after",
       [] {
         std::string text = "Field 1,Field 2,Field 3\n";
         for (int i = 0; i < 20; ++i)
           text += "A" + std::to_string(i) + ",A STREET " + std::to_string(i) + ",5\n";
         for (int i = 0; i < 20; ++i)
           text += "Z" + std::to_string(i) + ",Z STREET " + std::to_string(i) + ",5\n";
         ImportResult out;
         import_listings(*storage_test::folder_book("C:"), text, ImportOptions{}, out);
         return out.stored == 40 && out.messages.empty() ? 0 : 1;
       },
       25 + 20},
      {"a rebuild of both indexes",
       [] {
         RebuildResult out;
         rebuild_listing_indexes(*storage_test::folder_book("C:"), out,
                                 [](int waited) { return waited < 60000; });
         return out.done && out.indexed == 70 ? 0 : 1;
       },
       25 + 20},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.what);
    pid_t pid = fork();
    if (pid == 0) {
      platform::reset_all_state();
      base::DATA_DRIVE = "C:";
      small_mask();
      _exit(other.work());
    }
    ASSERT_EQ(finish(pid), 0);
    // The browse goes on from the entry it showed last: nothing twice,
    // every entry behind it, the other desk's included.
    key = at_key;
    R = at_r;
    std::vector<std::string> seen;
    EXPECT_TRUE(walk_on(key, R, seen));
    EXPECT_EQ(seen.size(), other.walked);
    EXPECT_EQ(stored_listing_count(), 70);
    // The files themselves, as a tool beside this desk reads them, are sound.
    std::string problems;
    EXPECT_EQ(codes(problems).size(), 70u);
    EXPECT_EQ(problems, "");
  }
  ASSERT_EQ(add("LAST", "N STREET"), ListingOutcome::kDone);
  EXPECT_TRUE(check_data_files().empty());
  CLOSE_DATA_FILES();
  std::string problems;
  const auto stored = codes(problems);
  EXPECT_EQ(problems, "");
  EXPECT_EQ(stored.size(), 71u);
}

TEST_F(Sharing, ADeskThatMayOnlyReadIsNotHeldByALockFileThatIsAFifo) {
  // A reader opens the lock file for reading only, which on a FIFO waits for
  // a writer that never comes. It is refused at once, by name.
  std::filesystem::remove("REAL.LCK");
  ASSERT_EQ(mkfifo("REAL.LCK", 0666), 0);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);  // a reader still waiting then has hung
    const int st = set_lock::open("C:REAL.LCK", false);
    _exit(st == files::kCannotOpen && files::last_fault() == files::Fault::kNotAFile &&
                  files::odd_file().what == files::Oddity::kFifo
              ? 0
              : 1);
  }
  EXPECT_EQ(finish(pid), 0);
  std::filesystem::remove("REAL.LCK");
}

}  // namespace
