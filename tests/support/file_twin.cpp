// The in-memory file twin (see file_twin.h).
#include "support/file_twin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace files {
namespace {

// The unit in which a torn write is kept or lost, and the alignment a direct write must have.
constexpr std::int64_t kSector = 512;

// Lays n bytes into image at offset, growing it with zeros first. A 10-byte write at 512 into a
// 100-byte image makes it 522 bytes long, with zeros from 100 to 511.
void apply(std::vector<std::uint8_t>& image, std::int64_t offset, const std::uint8_t* bytes,
           std::size_t n) {
  if (n == 0) return;  // a write a later truncation took away whole
  const auto end = static_cast<std::size_t>(offset) + n;
  if (image.size() < end) image.resize(end, 0);
  std::memcpy(image.data() + offset, bytes, n);
}

}  // namespace

// Throws when the running operation number equals cut_at; 0 means no cut. Callers raise their
// counter first and place this call where the power goes: what they changed before it is there for
// crash() to find, what follows it never happens.
bool FileTwin::event() {
  int number = events();
  if (cut_at != 0 && number == cut_at) throw PowerCut{};
  return true;
}

// Rebuilds each file from its durable bytes plus the pending writes that loss and the seeded draws
// let through. Pending writes are replayed in the order they were made, so a later kept write
// covers an earlier one.
void FileTwin::crash(Loss loss, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (auto& [path, node] : nodes_) {
    std::vector<std::uint8_t> image = node->durable;
    for (const Write& w : node->pending) {
      if (loss == Loss::kSyncedOnly) break;
      if (loss == Loss::kSomeUnsynced) {
        if (rng() % 2) apply(image, w.offset, w.bytes.data(), w.bytes.size());
        continue;
      }
      // Torn: sector by sector, each kept or lost.
      std::int64_t at = w.offset;
      const std::int64_t end = w.offset + static_cast<std::int64_t>(w.bytes.size());
      while (at < end) {
        // The end of the sector that holds at, or of the write if that comes first. 1000 bytes at
        // offset 300 split into 300-512, 512-1024 and 1024-1300, each with its own draw.
        std::int64_t next = std::min(end, (at / kSector + 1) * kSector);
        if (rng() % 2)
          apply(image, at, w.bytes.data() + (at - w.offset), static_cast<std::size_t>(next - at));
        at = next;
      }
    }
    node->durable = image;
    node->now = image;
    node->pending.clear();
  }
  // Renames the folder was not synced after, latest first.
  std::size_t kept = loss == Loss::kSyncedOnly ? 0 : rng() % (renamed_.size() + 1);
  // With three renames unsynced, kept is 0 to 3 and the oldest ones survive. Undoing must run
  // backwards: after a to b and then b to c, the file has to return to b before it can return to
  // a.
  while (renamed_.size() > kept) {
    const Renamed& r = renamed_.back();
    if (r.replaced)
      nodes_[r.to] = r.replaced;
    else
      nodes_.erase(r.to);
    nodes_[r.from] = r.node;
    renamed_.pop_back();
  }
  renamed_.clear();
  // Descriptors do not outlive the crash, so files must be opened again. The counters run on; only
  // restore() sets them back.
  open_.clear();
  cut_at = 0;
  fail_write = 0;
  fail_sync = 0;
}

// Counts by the path the descriptor was opened with. Syncs that failed are included, but one cut
// by event() is not.
int FileTwin::file_syncs(const std::string& path) const {
  auto it = file_syncs_.find(path);
  return it == file_syncs_.end() ? 0 : it->second;
}

bool FileTwin::contents(const std::string& path, std::string& out) const {
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return false;
  out.assign(it->second->now.begin(), it->second->now.end());
  return true;
}

// Installs a new node whose bytes count as already synced, without raising a counter. Descriptors
// open on an older node of that name keep the older one.
void FileTwin::put(const std::string& path, const std::string& bytes) {
  auto node = std::make_shared<Node>();
  node->durable.assign(bytes.begin(), bytes.end());
  node->now = node->durable;
  nodes_[path] = node;
}

std::map<std::string, std::string> FileTwin::image() const {
  std::map<std::string, std::string> out;
  for (const auto& [path, node] : nodes_) out[path].assign(node->now.begin(), node->now.end());
  return out;
}

// Every file comes back fully synced, whatever was pending when image() was taken. Operation
// numbers start again from zero, but next_fd_ runs on, so a descriptor from before gives EBADF
// instead of reaching another file.
void FileTwin::restore(const std::map<std::string, std::string>& files) {
  nodes_.clear();
  open_.clear();
  renamed_.clear();
  for (const auto& [path, bytes] : files) put(path, bytes);
  writes = syncs = folder_ops = durable_writes = 0;
  file_syncs_.clear();
  fail_sync_path.clear();
  cut_at = fail_write = fail_errno = fail_sync = 0;
  fail_sticky = fail_sync_sticky = read_only = false;
  reserves = true;
  reservations = reserved_at = 0;
  busy_tries = 0;
}

int FileTwin::open(const std::string& path, int flags, int) {
  auto it = nodes_.find(path);
  const bool writable = (flags & O_ACCMODE) != O_RDONLY;
  if (it == nodes_.end()) {
    if (!(flags & O_CREAT)) {
      errno = ENOENT;
      return -1;
    }
    // Files live in memory but their folder must exist on the real disk; a path without a slash
    // belongs to the current folder.
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    struct ::stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      errno = ENOENT;
      return -1;
    }
    if (read_only) {
      errno = EROFS;
      return -1;
    }
    it = nodes_.emplace(path, std::make_shared<Node>()).first;
  } else if ((flags & O_CREAT) && (flags & O_EXCL)) {
    errno = EEXIST;
    return -1;
  } else if (writable && read_only) {
    errno = EROFS;
    return -1;
  } else if (flags & O_TRUNC) {
    // Truncation on opening reaches the durable bytes at once, so a crash does not bring the old
    // contents back.
    it->second->now.clear();
    it->second->durable.clear();
    it->second->pending.clear();
  }
  if ((flags & O_DIRECT) && direct_refused) {
    errno = EINVAL;
    return -1;
  }
  int fd = next_fd_++;
  open_[fd] = Open{it->second, writable, path, (flags & O_DIRECT) != 0, (flags & O_DSYNC) != 0};
  return fd;
}

// Makes a second descriptor on the same node, found through fd and not by name, so it works after
// a rename too. The copied path keeps its syncs counted under the original name.
int FileTwin::reopen(int fd, int flags) {
  auto it = open_.find(fd);
  if (it == open_.end()) {
    errno = EBADF;
    return -1;
  }
  const bool writable = (flags & O_ACCMODE) != O_RDONLY;
  if (writable && read_only) {
    errno = EROFS;
    return -1;
  }
  if ((flags & O_DIRECT) && direct_refused) {
    errno = EINVAL;
    return -1;
  }
  Open again = it->second;
  again.writable = writable;
  again.direct = (flags & O_DIRECT) != 0;
  again.dsync = (flags & O_DSYNC) != 0;
  int again_fd = next_fd_++;
  open_[again_fd] = again;
  return again_fd;
}

// Closing syncs nothing: pending writes stay with the node and a crash can still lose them.
int FileTwin::close(int fd) {
  if (open_.erase(fd) == 0) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

// Readers see unsynced writes as well. A read is short at the end of the file: 512 bytes asked at
// 768 of 1000 give 232, and at or past the end 0.
ssize_t FileTwin::pread(int fd, void* buf, std::size_t n, std::int64_t offset) {
  auto it = open_.find(fd);
  if (it == open_.end()) {
    errno = EBADF;
    return -1;
  }
  const auto& now = it->second.node->now;
  if (offset >= static_cast<std::int64_t>(now.size())) return 0;
  std::size_t got = std::min(n, now.size() - static_cast<std::size_t>(offset));
  std::memcpy(buf, now.data() + offset, got);
  return static_cast<ssize_t>(got);
}

ssize_t FileTwin::pwrite(int fd, const void* buf, std::size_t n, std::int64_t offset) {
  auto it = open_.find(fd);
  if (it == open_.end() || !it->second.writable) {
    errno = EBADF;
    return -1;
  }
  // Offset, length and buffer address must all be multiples of 512. A refusal here comes before
  // the counter, so it takes no write number.
  if (it->second.direct && (offset % kSector != 0 || n % kSector != 0 ||
                            reinterpret_cast<std::uintptr_t>(buf) % kSector != 0)) {
    errno = EINVAL;
    return -1;
  }
  ++writes;
  // With fail_write 3 only the third write fails; with fail_sticky every later one fails too. A
  // failed write leaves the bytes and the pending list untouched.
  const bool fails =
      fail_write != 0 && (writes == fail_write || (fail_sticky && writes > fail_write));
  if (fails) {
    errno = fail_errno;
    return -1;
  }
  Node& node = *it->second.node;
  const auto* p = static_cast<const std::uint8_t*>(buf);
  node.pending.push_back(Write{offset, std::vector<std::uint8_t>(p, p + n)});
  event();  // a cut write is pending, not yet seen by readers
  apply(node.now, offset, p, n);
  // The sync is an event of its own, so a cut can also fall between the write and its sync.
  if (it->second.dsync) {
    ++durable_writes;
    if (sync_open(it->second) != 0) return -1;
  }
  return static_cast<ssize_t>(n);
}

int FileTwin::fdatasync(int fd) {
  auto it = open_.find(fd);
  if (it == open_.end()) {
    errno = EBADF;
    return -1;
  }
  return sync_open(it->second);
}

int FileTwin::sync_open(const Open& open) {
  ++syncs;
  event();
  Node& node = *open.node;
  const int number = ++file_syncs_[open.path];
  const bool counted = fail_sync_path.empty() || fail_sync_path == open.path;
  // With fail_sync_path set, fail_sync 2 means the second sync of that file, however many others
  // ran; without it, the second sync of all.
  const int nth = fail_sync_path.empty() ? syncs : number;
  if (fail_sync != 0 && counted && (nth == fail_sync || (fail_sync_sticky && nth > fail_sync))) {
    // The writeback failed: the pages are marked clean without reaching the
    // disk, so no later sync writes them.
    node.pending.clear();
    // now still holds the lost bytes, so readers see data that a crash will take away.
    errno = EIO;
    return -1;
  }
  // The file's length reaches the disk with the sync even where a write
  // lost to a failed sync had extended it (the disk reads zeros there).
  if (node.durable.size() < node.now.size()) node.durable.resize(node.now.size(), 0);
  for (const Write& w : node.pending) apply(node.durable, w.offset, w.bytes.data(), w.bytes.size());
  node.pending.clear();
  return 0;
}

int FileTwin::reserve(int fd, std::int64_t offset, std::int64_t bytes) {
  (void)offset, (void)bytes;
  auto it = open_.find(fd);
  if (it == open_.end() || !it->second.writable) {
    errno = EBADF;
    return -1;
  }
  if (!reserves) {
    errno = EOPNOTSUPP;
    return -1;
  }
  // Neither the length nor any byte changes: what a reader sees and what the
  // disk holds stay as they are.
  reserved_at = ++writes;
  // A reservation takes a number from the same count as writes, so fail_write can hit it.
  if (fail_write != 0 && (writes == fail_write || (fail_sticky && writes > fail_write))) {
    errno = fail_errno;
    return -1;
  }
  event();
  ++reservations;
  return 0;
}

int FileTwin::ftruncate(int fd, std::int64_t bytes) {
  auto it = open_.find(fd);
  if (it == open_.end() || !it->second.writable) {
    errno = EBADF;
    return -1;
  }
  ++writes;
  event();
  Node& node = *it->second.node;
  const auto n = static_cast<std::size_t>(bytes);
  node.now.resize(n, 0);
  node.durable.resize(n, 0);
  // Pending writes are trimmed too, or a later sync would grow the file back. Cutting to 1000
  // leaves 232 bytes of a 512-byte write at 768 and none of one at 1024.
  for (Write& w : node.pending) {
    if (w.offset >= bytes)
      w.bytes.clear();
    else if (w.offset + static_cast<std::int64_t>(w.bytes.size()) > bytes)
      w.bytes.resize(static_cast<std::size_t>(bytes - w.offset));
  }
  return 0;
}

int FileTwin::fsize(int fd, std::int64_t& bytes) {
  auto it = open_.find(fd);
  if (it == open_.end()) {
    errno = EBADF;
    return -1;
  }
  bytes = static_cast<std::int64_t>(it->second.node->now.size());
  return 0;
}

// Removes only the name; open descriptors still reach the node.
int FileTwin::unlink(const std::string& path) {
  if (nodes_.erase(path) == 0) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

int FileTwin::rename(const std::string& from, const std::string& to) {
  auto it = nodes_.find(from);
  if (it == nodes_.end()) {
    errno = ENOENT;
    return -1;
  }
  ++folder_ops;
  event();
  auto node = it->second;
  nodes_.erase(it);
  auto there = nodes_.find(to);
  // The replaced node is remembered so that crash() can put it back until sync_dir() forgets the
  // rename.
  renamed_.push_back(Renamed{from, to, node, there != nodes_.end() ? there->second : nullptr});
  nodes_[to] = node;
  return 0;
}

int FileTwin::stat(const std::string& path, bool& is_dir) {
  if (nodes_.count(path)) {
    is_dir = false;
    return 0;
  }
  struct ::stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    is_dir = true;
    return 0;
  }
  errno = ENOENT;
  return -1;
}

int FileTwin::access_write(const std::string& dir) {
  if (read_only) {
    errno = EROFS;
    return -1;
  }
  return ::access(dir.c_str(), W_OK | X_OK);
}

int FileTwin::sync_dir(const std::string&) {
  ++folder_ops;
  event();
  renamed_.clear();  // one folder: the data folder
  return 0;
}

// Records no lock, so the twin's own descriptors never conflict. Refusals come from busy_tries,
// which unlocking does not use up, and from shared_elsewhere, which is looked up by start alone.
int FileTwin::ofd_lock(int fd, std::int64_t start, std::int64_t, LockKind kind) {
  if (!open_.count(fd)) {
    errno = EBADF;
    return -1;
  }
  if (busy_tries > 0 && kind != LockKind::kNone) {
    --busy_tries;
    errno = EAGAIN;
    return -1;
  }
  if (kind == LockKind::kExclusive && shared_elsewhere.count(start)) {
    errno = EAGAIN;
    return -1;
  }
  return 0;
}

int FileTwin::ofd_probe(int fd, std::int64_t start, std::int64_t, LockKind kind,
                        bool& held_elsewhere) {
  if (!open_.count(fd)) {
    errno = EBADF;
    return -1;
  }
  held_elsewhere = kind == LockKind::kExclusive && shared_elsewhere.count(start) > 0;
  return 0;
}

}  // namespace files
