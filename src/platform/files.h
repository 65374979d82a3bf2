// Files with the status codes of the keyed-file layer. Every call returns a
// status: 0 for success, otherwise one of the codes below.
//
//   code  meaning                                   produced by
//   ----  ----------------------------------------  ------------------------------
//      1  cannot be opened (missing, unreachable,    open_rw (ENOENT, EACCES, bad
//         bad name or drive)                          name or drive, anything else)
//      4  the file is not open                      any call on a closed File
//    145  positioning failed                        read_at / write_at (bad offset)
//    153  read beyond the end (no byte present)     read_at
//    240  write failed (disk full, file too large,  write_at, sync, truncate
//         I/O error, read-only)
//    241  cannot be created (directory full,        create
//         invalid drive or path, write-protected)
//    243  too many open files                       open_rw, create (EMFILE, ENFILE)
//    255  close failed                              close
//
// Every failing call also leaves why it failed in last_fault(), so the
// listing screens and the tools can say "the disk is full" rather than a code.
//
// The data folder may be shared with other people, who can put any name in
// it. So no open follows a symbolic link (O_NOFOLLOW) or waits on a FIFO
// (O_NONBLOCK), and whatever is opened must be a regular file: a link, a
// folder, a FIFO or a device under one of the program's names is refused
// (1 on open, 241 on create; last_fault kNotAFile, odd_file() names it),
// so that no byte is ever written outside the folder. create() makes a new
// file (O_EXCL) after removing a regular file of that name, so it never
// writes through another name for the same file either.
//
// The calls reach the machine through one System: the operating system's own,
// or a twin the tests install (tests/support/file_twin.h) that keeps files in
// memory and injects faults. SIGXFSZ is ignored from program start, so a file-size
// limit is an ordinary failed write (EFBIG, kTooLarge).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace files {

constexpr int kCannotOpen = 1;
constexpr int kNotOpen = 4;
constexpr int kSeekFailed = 145;
constexpr int kReadPastEnd = 153;
constexpr int kWriteFailed = 240;
constexpr int kCannotCreate = 241;
constexpr int kTooManyFiles = 243;
constexpr int kCloseFailed = 255;

struct File {
  int fd = -1;
  std::string name;  // the program's name for it, drive included, as opened
  // A second open of the same file for durable writes (open_durable); -1
  // when there is none. close closes it too.
  int durable_fd = -1;
};

enum class Fault {
  kNone,
  kMissing,   // no such file or folder
  kDiskFull,  // ENOSPC, EDQUOT
  kTooLarge,  // EFBIG: the file-size limit
  kIoError,   // EIO and anything unexpected
  kReadOnly,  // EROFS, EACCES, EPERM, a file opened for reading only
  kInUse,     // a lock held elsewhere (lock calls that do not wait)
  kNotAFile,  // the name is a link, a folder, a FIFO or a device (odd_file())
};
// The reason of the last call that failed (NONE after a success is not
// promised: read it right after a failure).
Fault last_fault();

// What stood under a name that an open refused as kNotAFile: the name as
// the program gave it, and what it is. Kept until the next such refusal.
enum class Oddity { kNone, kLink, kFolder, kFifo, kOther };
struct OddFile {
  std::string name;
  Oddity what = Oddity::kNone;
};
const OddFile& odd_file();

int open_rw(File& f, const std::string& name);  // existing file, read and write
// An existing file for reading only (checkers that must never change a file);
// status as open_rw. Writes on it fail with 240.
int open_read(File& f, const std::string& name);
// A new empty file, read and write: a regular file of that name is removed
// first (other names of it keep their bytes), then the file is made with
// O_EXCL; anything else under the name is refused (kNotAFile).
int create(File& f, const std::string& name);
// Opens a file for reading and writing, creating it empty when it is missing
// (never emptying it); status as create.
int open_or_create(File& f, const std::string& name);
int close(File& f);
// Reads n bytes at offset; `got` tells how many were present (the rest of buf
// is zero-filled). 153 when not one byte lies there.
int read_at(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got);
int write_at(File& f, std::int64_t offset, const void* buf, std::size_t n);
int size(File& f, std::int64_t& bytes);
int sync(File& f);  // to stable storage
int truncate(File& f, std::int64_t bytes);
// Reserves the disk space of bytes [offset, offset + bytes) of an open file
// without changing its length or its bytes (fallocate, keeping the size), so
// that later writes there meet no full disk and no file-size limit. 0 with
// `reserved` true; 0 with `reserved` false when the system in force cannot
// reserve (the file system, or a twin without it): the caller writes as it
// would have; 240 when the space cannot be had (a full disk, the size
// limit), last_fault saying which.
int reserve(File& f, std::int64_t offset, std::int64_t bytes, bool& reserved);

// Durable writes: bytes that are on stable storage when the call returns,
// as write_at followed by sync would leave them, at the cost of one call.
// After open_durable on a file open for writing, a write_durable of whole
// blocks (offset and length multiples of kDurableBlock) goes straight to
// the disk, past the system's cache, and returns once the disk holds it:
// no page is copied into the cache and written back from there. Any other
// write_durable, and every one where the system cannot write that way (a
// file system without direct writes, a twin that refuses them), is write_at
// followed by sync. The file's other calls see the bytes as written either
// way (the system's cache drops what it held of the blocks). 0 or the
// status of write_at / sync; after a failure any part of the bytes may or
// may not be on the disk.
constexpr std::size_t kDurableBlock = 4096;
// Memory on a block's boundary: a write_durable from a buffer of this kind
// goes to the disk without a copy (from any other, it is copied into memory
// of this kind first).
template <typename T>
struct BlockAllocator {
  using value_type = T;  // NOLINT(readability-identifier-naming): the standard's name
  BlockAllocator() = default;
  template <typename U>
  BlockAllocator(const BlockAllocator<U>&) {}  // NOLINT(google-explicit-constructor): rebinding
  T* allocate(std::size_t n) {
    const std::size_t bytes = (n * sizeof(T) + kDurableBlock - 1) / kDurableBlock * kDurableBlock;
    void* p = std::aligned_alloc(kDurableBlock, bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  template <typename U>
  bool operator==(const BlockAllocator<U>&) const {
    return true;
  }
};
using BlockBytes = std::vector<std::uint8_t, BlockAllocator<std::uint8_t>>;
void open_durable(File& f);
int write_durable(File& f, std::int64_t offset, const void* buf, std::size_t n);
// True when write_durable of whole blocks goes straight to the disk.
bool durable_direct(const File& f);

// A read-only view of the first `bytes` bytes (1 or more) of an open file,
// shared with the system's cache, so that every later write to the file, by
// this process or another, shows in it at once; nothing is ever written
// through it. 0 with `view` set; otherwise a status, `view` nullptr, and the
// file is to be read by read_at: the system in force cannot map (a twin), or
// the map failed. The caller reads no byte at or past the file's end (the
// kernel would end the process) and unmaps the view before it closes or
// cuts the file.
int map_read(File& f, std::int64_t bytes, const std::uint8_t*& view);
void unmap(const std::uint8_t* view, std::int64_t bytes);
// A view of the first `bytes` bytes of a file open for writing that can be
// written through as well as read, shared with the system's cache: a store
// into it is at once what every other reader of the file sees, as a
// write_at would be, without a call. Nothing syncs it; it is for a side file
// that speaks only to running processes. 0 with `view` set; otherwise a
// status and `view` nullptr, and the file is read and written by read_at
// and write_at: the system in force cannot map (a twin), or the map failed.
// The same rules as map_read's for the file's end; unmapped by unmap.
int map_shared(File& f, std::int64_t bytes, std::uint8_t*& view);

// True when the two names, drives included, name one file of the system:
// two drives may be mapped to one folder.
bool same_file_name(const std::string& a, const std::string& b);

// Advisory record locks on bytes [start, start + len) of an open file, owned
// by the open file (open-file-description locks): two opens in one process
// are two owners, and a lock goes when its file is closed or its process
// ends. 0 when the lock is held; 1 when another owner holds a conflicting
// lock (try_lock only; last_fault kInUse); 240 when locking fails.
enum class LockKind { kShared, kExclusive, kNone };
int try_lock(File& f, std::int64_t start, std::int64_t len, LockKind kind);
// Tries the lock until it is held (0), pausing between tries; keep_waiting is
// asked after each failed try with the milliseconds waited so far, and false
// gives up (1). 240 when locking fails.
int wait_lock(File& f, std::int64_t start, std::int64_t len, LockKind kind,
              const std::function<bool(int waited_ms)>& keep_waiting);
// Asks, without taking anything, whether another owner holds a lock that a
// lock of this kind would conflict with; works on a file opened for reading
// only. held_elsewhere receives the answer; 0, or 240 when asking fails.
int probe_lock(File& f, std::int64_t start, std::int64_t len, LockKind kind, bool& held_elsewhere);

// Reads up to n bytes from the start of a file into buf (zero-filling the rest)
// and closes it again. Status as open_rw; `got` is the bytes present.
int read_whole(const std::string& name, void* buf, std::size_t n, std::size_t& got);
// Creates or replaces a file (as create) with exactly these bytes, synced
// when durable (status as create/write_at/sync).
int write_whole(const std::string& name, const void* buf, std::size_t n, bool durable = false);

// Opens a file of the installed data folder (installation.h) for reading
// only, by its bare name; status as open_rw (1 when there is no such folder
// or file).
int open_installed(File& f, const std::string& name);

// True when something stands under the name: a file, a folder, a link (even
// one that leads nowhere).
bool exists(const std::string& name);
int remove(const std::string& name);                         // 0 or 1
int rename(const std::string& from, const std::string& to);  // 0 or 241
// Syncs the folder holding the named file, so that the renames, creations
// and removals made in it so far survive a power cut; 0 or 240.
int sync_folder(const std::string& name);
// True when a new file could be made in the folder of the drive of this name
// (the folder exists and is writable).
bool folder_writable(const std::string& name);

// The machine underneath: POSIX calls by path and descriptor, each returning
// what the POSIX call returns with errno set on failure.
struct System {
  virtual ~System() = default;
  virtual int open(const std::string& path, int flags, int mode) = 0;
  virtual int close(int fd) = 0;
  // A second descriptor of the file open at fd, with these flags (the
  // access mode among them): O_DIRECT | O_DSYNC for durable writes. -1
  // (errno) where the system has no such open: then write_durable writes
  // and syncs through fd.
  virtual int reopen(int fd, int flags) {
    (void)fd;
    (void)flags;
    errno = ENOTSUP;
    return -1;
  }
  virtual ssize_t pread(int fd, void* buf, std::size_t n, std::int64_t offset) = 0;
  virtual ssize_t pwrite(int fd, const void* buf, std::size_t n, std::int64_t offset) = 0;
  virtual int fdatasync(int fd) = 0;
  virtual int ftruncate(int fd, std::int64_t bytes) = 0;
  // fallocate with FALLOC_FL_KEEP_SIZE: the blocks of the bytes given are
  // allocated, the file's length and bytes stay. -1 with EOPNOTSUPP where
  // the system cannot; the default cannot.
  virtual int reserve(int fd, std::int64_t offset, std::int64_t bytes) {
    (void)fd, (void)offset, (void)bytes;
    errno = EOPNOTSUPP;
    return -1;
  }
  // The size of an open regular file; -1 when it is none, with errno EISDIR
  // for a folder, ESPIPE for a FIFO or socket, ENODEV for anything else.
  virtual int fsize(int fd, std::int64_t& bytes) = 0;
  virtual int unlink(const std::string& path) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // 0: a regular file or folder is there (is_dir tells which); -1 otherwise.
  virtual int stat(const std::string& path, bool& is_dir) = 0;
  virtual int access_write(const std::string& dir) = 0;
  // fsync of a folder: its entries to stable storage. A system whose
  // folders are the machine's own passes it on; the default does nothing.
  virtual int sync_dir(const std::string& dir) {
    (void)dir;
    return 0;
  }
  // fcntl F_OFD_SETLK: kind as LockKind; -1 with EAGAIN when held elsewhere.
  virtual int ofd_lock(int fd, std::int64_t start, std::int64_t len, LockKind kind) = 0;
  // fcntl F_OFD_GETLK: held_elsewhere when another owner's lock conflicts
  // with one of this kind. A system without locks between owners has none.
  virtual int ofd_probe(int fd, std::int64_t start, std::int64_t len, LockKind kind,
                        bool& held_elsewhere) {
    (void)fd, (void)start, (void)len, (void)kind;
    held_elsewhere = false;
    return 0;
  }
  // A pause between lock tries, and the clock that measures the wait.
  virtual void nap(int ms) = 0;
  virtual std::int64_t clock_ms() = 0;
  // mmap of the file's first bytes for reading, shared; nullptr (errno) when
  // it cannot be had. A system that keeps its files elsewhere (a twin) maps
  // nothing, and its files are read by pread alone.
  virtual const void* map_read(int fd, std::int64_t bytes) {
    (void)fd;
    (void)bytes;
    errno = ENOTSUP;
    return nullptr;
  }
  // mmap of the file's first bytes for reading and writing, shared; nullptr
  // (errno) when it cannot be had, as map_read.
  virtual void* map_shared(int fd, std::int64_t bytes) {
    (void)fd;
    (void)bytes;
    errno = ENOTSUP;
    return nullptr;
  }
  virtual void unmap(const void* view, std::int64_t bytes) {
    (void)view;
    (void)bytes;
  }
};
// The system in force: the operating system's unless a twin is installed.
System& system();
// Installs a twin (nullptr: the operating system again). Files opened before
// stay with the system that opened them only by their descriptors, so tests
// install a twin before any file is opened.
void set_system(System* s);

}  // namespace files
