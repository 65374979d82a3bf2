// The file twin: a System (files.h) that keeps every file in memory and can
// fail or cut its calls, so tests prove what the files hold after a disk
// fills up, a write fails, or the power goes at any instant.
//
// Each file keeps two images: what the disk holds for certain (its content at
// the last sync) and what a reader sees now (that plus the writes since,
// kept in order). A cut throws PowerCut at a chosen write or sync, before it
// takes effect (a cut write is still pending, so a torn model may keep part
// of it); crash() then turns every file into what a disk could hold after
// the cut under one loss model:
//   kSyncedOnly     only synced content survives;
//   kSomeUnsynced   each write since the last sync survives or not, at random;
//   kTornSectors    each 512-byte sector of each such write survives or not.
// Truncations, creations and removals take effect at once and survive (as
// on a journaling file system's metadata). Renames survive once the folder
// is synced (sync_dir); a crash before that undoes all of them under
// kSyncedOnly and, under the other models, the later ones from a point
// chosen at random (the journal keeps them in order).
//
// A write through a descriptor opened with O_DSYNC (reopen, for durable
// writes) is a write and then a sync of its file: two events, and the sync
// may fail as fdatasync does. The sync carries every write pending in the
// file, not only its own bytes, as the kernel would not; the program syncs
// its other writes to such a file by themselves.
//
// A sync that fails (fail_sync) behaves as the kernel does after a writeback
// error: the writes it was to carry to the disk never reach it (the disk
// keeps its old content there), yet they still read back as written, and
// they are no longer pending: a later sync of the file succeeds and carries
// only what was written after the failure.
//
// Folders are the real ones (stat and write access are asked of the
// operating system); only regular files live in the twin. Locks are always
// granted (busy_tries and shared_elsewhere aside): one process uses a twin.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

namespace files {

struct PowerCut {};

class FileTwin final : public System {
 public:
  enum class Loss { kSyncedOnly, kSomeUnsynced, kTornSectors };

  // Events seen so far: writes (pwrite and ftruncate), syncs, and the
  // renames and folder syncs (sync_dir) in folder_ops.
  int writes = 0;
  int syncs = 0;
  int folder_ops = 0;
  int events() const { return writes + syncs + folder_ops; }
  // Of the writes, those through an open for durable writes (O_DSYNC).
  int durable_writes = 0;
  // When not 0: the event of this number (1 = the first event from now on,
  // every kind counted) throws PowerCut; a cut rename has not happened.
  int cut_at = 0;
  // When not 0: the write of this number fails with fail_errno (and every
  // write after it when fail_sticky, as a full disk does).
  int fail_write = 0;
  int fail_errno = 0;
  bool fail_sticky = false;
  // When not 0: the sync of this number fails with EIO (and every sync after
  // it when fail_sync_sticky, as a disk that has gone does).
  int fail_sync = 0;
  bool fail_sync_sticky = false;
  // When not empty: fail_sync counts only the syncs of the file of this path
  // (from the twin's start or restore, as file_syncs tells).
  std::string fail_sync_path;
  int file_syncs(const std::string& path) const;
  // Every open for writing fails (a read-only file system).
  bool read_only = false;
  // Opens for direct writes (O_DIRECT) are refused with EINVAL, as on a file
  // system that has none; otherwise the twin takes them and refuses direct
  // writes that are not of whole sectors, as the kernel does. A property of
  // the file system: restore keeps it.
  bool direct_refused = false;
  // reserve (fallocate keeping the size) is had (counted with the writes,
  // and failing as they fail: a full disk, a size limit) or, when false,
  // refused as a file system without it refuses it.
  bool reserves = true;
  // The reservations made so far, and the number of the write (writes)
  // that the last one asked for was counted as, made or not.
  int reservations = 0;
  int reserved_at = 0;

  void crash(Loss loss, std::uint32_t seed);
  // The current bytes of a file by path (empty when missing), for tests.
  bool contents(const std::string& path, std::string& out) const;
  void put(const std::string& path, const std::string& bytes);  // durable at once
  // Every file's current bytes by path, and a twin made to hold exactly
  // these (all durable, nothing open, the counts and faults cleared).
  std::map<std::string, std::string> image() const;
  void restore(const std::map<std::string, std::string>& files);

  int open(const std::string& path, int flags, int mode) override;
  int close(int fd) override;
  int reopen(int fd, int flags) override;
  ssize_t pread(int fd, void* buf, std::size_t n, std::int64_t offset) override;
  ssize_t pwrite(int fd, const void* buf, std::size_t n, std::int64_t offset) override;
  int fdatasync(int fd) override;
  int ftruncate(int fd, std::int64_t bytes) override;
  int reserve(int fd, std::int64_t offset, std::int64_t bytes) override;
  int fsize(int fd, std::int64_t& bytes) override;
  int unlink(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int stat(const std::string& path, bool& is_dir) override;
  int access_write(const std::string& dir) override;
  int sync_dir(const std::string& dir) override;
  int ofd_lock(int fd, std::int64_t start, std::int64_t len, LockKind kind) override;
  int ofd_probe(int fd, std::int64_t start, std::int64_t len, LockKind kind,
                bool& held_elsewhere) override;
  void nap(int ms) override { clock += ms; }
  std::int64_t clock_ms() override { return clock; }

  // Lock tries refused as if another desk held the lock, counted down; the
  // twin's clock moves only by the pauses between tries.
  int busy_tries = 0;
  // Bytes another desk holds shared: exclusive tries on them are refused
  // and a probe finds them held, as long as they are here.
  std::set<std::int64_t> shared_elsewhere;
  std::int64_t clock = 0;

 private:
  struct Write {
    std::int64_t offset;
    std::vector<std::uint8_t> bytes;
  };
  struct Node {
    std::vector<std::uint8_t> durable;
    std::vector<std::uint8_t> now;
    std::vector<Write> pending;
  };
  struct Open {
    std::shared_ptr<Node> node;
    bool writable;
    std::string path;
    bool direct = false;  // O_DIRECT: whole sectors only
    bool dsync = false;   // O_DSYNC: each write is synced before it returns
  };
  bool event();                     // counts one event; throws PowerCut at cut_at
  int sync_open(const Open& open);  // fdatasync of the open's file
  // A rename since the folder was last synced: what it moved, and what it
  // replaced under the new name (nullptr: nothing).
  struct Renamed {
    std::string from, to;
    std::shared_ptr<Node> node, replaced;
  };
  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::vector<Renamed> renamed_;
  std::map<std::string, int> file_syncs_;
  std::map<int, Open> open_;
  int next_fd_ = 1000;
};

}  // namespace files
