// The file twin that the crash and fault tests stand on: what survives a cut
// under each loss model (renames included), writes that fail as a full
// disk, a file-size limit or an I/O error fail, with the reason the listing
// screens tell, and syncs that fail as the kernel fails them after a
// writeback error; and durable writes, straight to the disk where the file
// system takes direct writes and written and synced where it does not.

// screens tell, reservations of space that fail as writes do, and syncs
// that fail as the kernel fails them after a writeback error.
#include "support/file_twin.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/files.h"
#include "support/harness.h"

namespace {

using files::FileTwin;

class Twin : public harness::Test {
 protected:
  void SetUp() override {
    harness::Test::SetUp();
    files::set_system(&twin);
  }
  void TearDown() override {
    files::set_system(nullptr);
    harness::Test::TearDown();
  }
  void write(files::File& f, std::int64_t at, const std::string& bytes) {
    ASSERT_EQ(files::write_at(f, at, bytes.data(), bytes.size()), 0);
  }
  std::string now(const std::string& path) {
    std::string s;
    twin.contents(path, s);
    return s;
  }
  FileTwin twin;
};

TEST_F(Twin, OnlySyncedWritesSurviveWhenUnsyncedOnesAreDropped) {
  files::File f;
  ASSERT_EQ(files::create(f, "A.DAT"), 0);
  write(f, 0, "synced");
  ASSERT_EQ(files::sync(f), 0);
  write(f, 0, "LATER!");
  write(f, 6, " and more");
  EXPECT_EQ(now("A.DAT"), "LATER! and more") << "readers see every write at once";
  twin.crash(FileTwin::Loss::kSyncedOnly, 1);
  EXPECT_EQ(now("A.DAT"), "synced");
}

// After a failed sync the writes it was to carry read back as written but
// never reach the disk: a later sync succeeds and carries only later writes.
TEST_F(Twin, WritesLostToAFailedSyncStayLostThroughLaterSyncs) {
  files::File f;
  ASSERT_EQ(files::create(f, "A.DAT"), 0);
  write(f, 0, "old.");
  ASSERT_EQ(files::sync(f), 0);
  write(f, 0, "new.");
  write(f, 4, "tail");
  twin.fail_sync = twin.syncs + 1;
  EXPECT_NE(files::sync(f), 0);
  EXPECT_EQ(files::last_fault(), files::Fault::kIoError);
  EXPECT_EQ(now("A.DAT"), "new.tail") << "the pages still read back";
  write(f, 8, "!");
  EXPECT_EQ(files::sync(f), 0) << "a later sync reports success";
  twin.crash(FileTwin::Loss::kSomeUnsynced, 3);
  EXPECT_EQ(now("A.DAT"), std::string("old.\0\0\0\0!", 9))
      << "the lost writes are gone; the length and the later write are kept";

  // Written again, they reach the disk; a sticky failure fails every sync.
  twin.restore({{"A.DAT", "old."}});
  ASSERT_EQ(files::open_rw(f, "A.DAT"), 0);
  write(f, 0, "new.");
  twin.fail_sync = 1;
  twin.fail_sync_sticky = true;
  EXPECT_NE(files::sync(f), 0);
  write(f, 0, "new.");
  EXPECT_NE(files::sync(f), 0);
  twin.fail_sync = 0;
  write(f, 0, "new.");
  EXPECT_EQ(files::sync(f), 0);
  twin.crash(FileTwin::Loss::kSyncedOnly, 1);
  EXPECT_EQ(now("A.DAT"), "new.");
}

TEST_F(Twin, SomeUnsyncedWritesSurviveWholeOrNotAtAll) {
  bool kept_some = false, lost_some = false;
  for (std::uint32_t seed = 1; seed < 40; ++seed) {
    twin.restore({});
    files::File f;
    ASSERT_EQ(files::create(f, "A.DAT"), 0);
    write(f, 0, "aaaa");
    write(f, 4, "bbbb");
    twin.crash(FileTwin::Loss::kSomeUnsynced, seed);
    const std::string s = now("A.DAT");
    EXPECT_TRUE(s == "" || s == "aaaa" || s == std::string(4, '\0') + "bbbb" || s == "aaaabbbb")
        << s;
    kept_some |= !s.empty();
    lost_some |= s != "aaaabbbb";
  }
  EXPECT_TRUE(kept_some && lost_some);
}

TEST_F(Twin, TornWritesKeepWholeSectorsOfOldOrNewBytes) {
  bool torn = false;
  for (std::uint32_t seed = 1; seed < 40; ++seed) {
    twin.restore({{"A.DAT", std::string(2048, 'o')}});
    files::File f;
    ASSERT_EQ(files::open_rw(f, "A.DAT"), 0);
    write(f, 100, std::string(1500, 'n'));  // sectors 0..3, the first and last in part
    twin.crash(FileTwin::Loss::kTornSectors, seed);
    const std::string s = now("A.DAT");
    ASSERT_EQ(s.size(), 2048u);
    int new_sectors = 0;
    for (int sector = 0; sector < 4; ++sector) {
      const int from = std::max(100, sector * 512), to = std::min(1600, sector * 512 + 512);
      const std::string part =
          s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
      const bool all_new = part == std::string(part.size(), 'n');
      EXPECT_TRUE(all_new || part == std::string(part.size(), 'o')) << "sector " << sector;
      new_sectors += all_new;
    }
    torn |= new_sectors > 0 && new_sectors < 4;
  }
  EXPECT_TRUE(torn) << "some seed keeps part of the write";
}

TEST_F(Twin, ACutStopsTheChosenEventBeforeReadersSeeIt) {
  files::File f;
  ASSERT_EQ(files::create(f, "A.DAT"), 0);
  twin.cut_at = twin.events() + 2;
  write(f, 0, "one");
  EXPECT_THROW(files::write_at(f, 3, "two", 3), files::PowerCut);
  EXPECT_EQ(now("A.DAT"), "one");
  twin.crash(FileTwin::Loss::kSomeUnsynced, 3);  // the cut write may still land
  const std::string s = now("A.DAT");
  EXPECT_TRUE(s == "" || s == "one" || s == std::string(3, '\0') + "two" || s == "onetwo") << s;
}

TEST_F(Twin, AWriteATruncationTookAwayDoesNotComeBackAfterACut) {
  for (FileTwin::Loss loss : {FileTwin::Loss::kSomeUnsynced, FileTwin::Loss::kTornSectors}) {
    for (std::uint32_t seed = 0; seed < 8; ++seed) {
      twin.restore({});
      files::File f;
      ASSERT_EQ(files::create(f, "T"), 0);
      write(f, 0, std::string(600, 'a'));
      ASSERT_EQ(files::sync(f), 0);
      write(f, 1000, "late");  // unsynced, then cut away
      ASSERT_EQ(files::truncate(f, 500), 0);
      twin.crash(loss, seed);
      EXPECT_EQ(now("T"), std::string(500, 'a')) << seed;
    }
  }
}

TEST_F(Twin, RenamesSurviveACutOnlyOnceTheFolderIsSynced) {
  twin.put("A.NEW", "new");
  twin.put("A", "old");
  ASSERT_EQ(files::rename("A.NEW", "A"), 0);
  twin.crash(FileTwin::Loss::kSyncedOnly, 1);
  EXPECT_EQ(now("A"), "old") << "the rename was undone";
  EXPECT_EQ(now("A.NEW"), "new");

  ASSERT_EQ(files::rename("A.NEW", "A"), 0);
  ASSERT_EQ(files::sync_folder("A"), 0);
  twin.crash(FileTwin::Loss::kSyncedOnly, 1);
  EXPECT_EQ(now("A"), "new");
  std::string gone;
  EXPECT_FALSE(twin.contents("A.NEW", gone));
  // A cut at the rename itself: it has not happened.
  twin.put("B.NEW", "b");
  twin.cut_at = twin.events() + 1;
  EXPECT_THROW(files::rename("B.NEW", "B"), files::PowerCut);
  EXPECT_EQ(now("B.NEW"), "b");
}

// The twin keeps its files in memory and maps none of them, so everything is
// read through its calls (and its faults); a refused map is no fault.
TEST_F(Twin, MapsNothing) {
  files::File f;
  ASSERT_EQ(files::create(f, "A.DAT"), 0);
  write(f, 0, "bytes");
  const std::uint8_t* view = reinterpret_cast<const std::uint8_t*>("x");
  EXPECT_NE(files::map_read(f, 5, view), 0);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(files::last_fault(), files::Fault::kNone);
  files::close(f);
}

TEST_F(Twin, FailedWritesGiveTheStatusAndTheirReason) {
  const struct {
    int err;
    files::Fault fault;
  } cases[] = {{ENOSPC, files::Fault::kDiskFull},
               {EFBIG, files::Fault::kTooLarge},
               {EIO, files::Fault::kIoError}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    twin.restore({});
    files::File f;
    ASSERT_EQ(files::create(f, "A.DAT"), 0);
    twin.fail_write = 2;
    twin.fail_errno = c.err;
    EXPECT_EQ(files::write_at(f, 0, "x", 1), 0);
    EXPECT_EQ(files::write_at(f, 1, "y", 1), files::kWriteFailed);
    EXPECT_EQ(files::last_fault(), c.fault);
    EXPECT_EQ(files::write_at(f, 1, "y", 1), 0) << "only the second write fails";
    twin.fail_write = twin.writes + 1;
    twin.fail_sticky = true;
    EXPECT_EQ(files::write_at(f, 2, "z", 1), files::kWriteFailed);
    EXPECT_EQ(files::write_at(f, 2, "z", 1), files::kWriteFailed) << "a full disk stays full";
    EXPECT_EQ(now("A.DAT"), "xy");
  }
}

// A durable write is on the disk when it returns, whichever way the file
// system takes it: whole blocks go through the direct open (one write and
// its sync, two events), any other length or a file system without direct
// writes is written and synced through the file's own descriptor. A sync
// that fails leaves the bytes off the disk and says so.
TEST_F(Twin, ADurableWriteIsOnTheDiskWhenItReturnsOrSaysItFailed) {
  const std::string block(files::kDurableBlock, 'b');
  const struct {
    const char* what;
    bool direct_refused;
    std::string bytes;
    bool sync_fails;
    bool direct;  // durable_direct after open_durable
  } cases[] = {
      {"whole blocks, direct", false, block + block, false, true},
      {"part of a block", false, "part", false, true},
      {"no direct writes on this file system", true, block, false, false},
      {"whole blocks whose sync fails", false, block, true, true},
      {"written and synced, the sync fails", true, block, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    twin.restore({{"A.LOG", std::string(3 * files::kDurableBlock, '0')}});
    twin.direct_refused = c.direct_refused;
    files::File f;
    ASSERT_EQ(files::open_rw(f, "A.LOG"), 0);
    files::open_durable(f);
    EXPECT_EQ(files::durable_direct(f), c.direct);
    write(f, 2 * static_cast<std::int64_t>(files::kDurableBlock), "unsynced");
    const int events = twin.events();
    if (c.sync_fails) twin.fail_sync = twin.syncs + 1;
    const int st = files::write_durable(f, 0, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(twin.events() - events, 2) << "one write and its sync";
    EXPECT_EQ(now("A.LOG").substr(0, c.bytes.size()), c.bytes) << "readers see it at once";
    files::close(f);
    twin.crash(FileTwin::Loss::kSyncedOnly, 1);
    if (c.sync_fails) {
      EXPECT_EQ(st, files::kWriteFailed);
      EXPECT_EQ(now("A.LOG").substr(0, c.bytes.size()), std::string(c.bytes.size(), '0'));
    } else {
      EXPECT_EQ(st, 0);
      EXPECT_EQ(now("A.LOG").substr(0, c.bytes.size()), c.bytes);
    }
  }
}

// The direct open takes whole sectors only, as the kernel's does: a write
// of any other length or place is refused, and nothing of it is written.
TEST_F(Twin, ADirectOpenRefusesWritesOfPartSectors) {
  files::File f;
  ASSERT_EQ(files::create(f, "A.LOG"), 0);
  const int direct = twin.reopen(f.fd, O_WRONLY | O_DIRECT | O_DSYNC);
  ASSERT_GE(direct, 0);
  alignas(512) static char sector[1024] = {'s'};
  EXPECT_EQ(twin.pwrite(direct, sector, 100, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(twin.pwrite(direct, sector, 512, 100), -1);
  EXPECT_EQ(twin.pwrite(direct, sector + 1, 512, 0), -1);
  EXPECT_EQ(now("A.LOG"), "");
  EXPECT_EQ(twin.pwrite(direct, sector, 512, 512), 512);
  twin.close(direct);
  files::close(f);
}

// A reservation changes neither the length nor a byte, counts as a write
// and fails as writes fail (a full disk, the size limit); a twin without it
// refuses it as a file system that cannot reserve, and the caller writes.
TEST_F(Twin, AReservationChangesNoByteAndFailsAsAWriteFails) {
  files::File f;
  ASSERT_EQ(files::create(f, "A.DAT"), 0);
  write(f, 0, "abc");
  bool reserved = false;
  const int writes = twin.writes;
  EXPECT_EQ(files::reserve(f, 3, 1 << 20, reserved), 0);
  EXPECT_TRUE(reserved);
  EXPECT_EQ(twin.writes, writes + 1);
  EXPECT_EQ(now("A.DAT"), "abc");
  std::int64_t size = 0;
  ASSERT_EQ(files::size(f, size), 0);
  EXPECT_EQ(size, 3);
  for (const auto& [err, fault] :
       {std::pair{ENOSPC, files::Fault::kDiskFull}, std::pair{EFBIG, files::Fault::kTooLarge}}) {
    twin.fail_write = twin.writes + 1;
    twin.fail_errno = err;
    EXPECT_EQ(files::reserve(f, 3, 4096, reserved), files::kWriteFailed);
    EXPECT_FALSE(reserved);
    EXPECT_EQ(files::last_fault(), fault);
  }
  twin.fail_write = 0;
  twin.reserves = false;
  EXPECT_EQ(files::reserve(f, 3, 4096, reserved), 0);
  EXPECT_FALSE(reserved);
  EXPECT_EQ(now("A.DAT"), "abc");
  files::close(f);
}

}  // namespace
