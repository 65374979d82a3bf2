// Files behind the status codes listed in files.h, over the System in force:
// the operating system's POSIX calls, or a test's twin.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/drives.h"
#include "platform/installation.h"

namespace files {
namespace {

// The operating system's own calls.
struct PosixSystem final : System {
  int open(const std::string& path, int flags, int mode) override {
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
  }
  int close(int fd) override { return ::close(fd); }
  // Through the process's own view of its descriptors: the same file,
  // whatever its name now stands for.
  int reopen(int fd, int flags) override {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::open(self, flags | O_CLOEXEC);
  }
  ssize_t pread(int fd, void* buf, std::size_t n, std::int64_t offset) override {
    return ::pread(fd, buf, n, offset);
  }
  ssize_t pwrite(int fd, const void* buf, std::size_t n, std::int64_t offset) override {
    return ::pwrite(fd, buf, n, offset);
  }
  int fdatasync(int fd) override { return ::fdatasync(fd); }
  int ftruncate(int fd, std::int64_t bytes) override { return ::ftruncate(fd, bytes); }
  int reserve(int fd, std::int64_t offset, std::int64_t bytes) override {
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, bytes);
  }
  int fsize(int fd, std::int64_t& bytes) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode)                              ? EISDIR
              : (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) ? ESPIPE
                                                               : ENODEV;
      return -1;
    }
    bytes = st.st_size;
    return 0;
  }
  int unlink(const std::string& path) override { return ::unlink(path.c_str()); }
  int rename(const std::string& from, const std::string& to) override {
    return std::rename(from.c_str(), to.c_str());
  }
  int stat(const std::string& path, bool& is_dir) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    is_dir = S_ISDIR(st.st_mode);
    return 0;
  }
  int access_write(const std::string& dir) override { return ::access(dir.c_str(), W_OK | X_OK); }
  int sync_dir(const std::string& dir) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    errno = err;
    return rc;
  }
  const void* map_read(int fd, std::int64_t bytes) override {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  void* map_shared(int fd, std::int64_t bytes) override {
    void* p =
        ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  void unmap(const void* view, std::int64_t bytes) override {
    ::munmap(const_cast<void*>(view), static_cast<std::size_t>(bytes));
  }
  int ofd_lock(int fd, std::int64_t start, std::int64_t len, LockKind kind) override {
    struct flock fl {};
    fl.l_type = kind == LockKind::kShared      ? F_RDLCK
                : kind == LockKind::kExclusive ? F_WRLCK
                                               : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    for (;;) {
      if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
      if (errno == EINTR) continue;
      if (errno == EACCES) errno = EAGAIN;
      return -1;
    }
  }
  int ofd_probe(int fd, std::int64_t start, std::int64_t len, LockKind kind,
                bool& held_elsewhere) override {
    struct flock fl {};
    fl.l_type = kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    for (;;) {
      if (::fcntl(fd, F_OFD_GETLK, &fl) == 0) {
        held_elsewhere = fl.l_type != F_UNLCK;
        return 0;
      }
      if (errno != EINTR) return -1;
    }
  }
  void nap(int ms) override {
    struct timespec ts {
      ms / 1000, (ms % 1000) * 1000000L
    };
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  std::int64_t clock_ms() override {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
};

PosixSystem posix;
System* current = &posix;
Fault fault = Fault::kNone;
OddFile odd;

// Every open: no link followed, no wait on a FIFO. O_NONBLOCK means nothing
// to the regular files that pass the type check.
constexpr int kGuarded = O_NOFOLLOW | O_NONBLOCK;

// A file-size limit is an ordinary failed write (EFBIG), not the end of the
// program: SIGXFSZ is ignored from the start, before any file is written.
struct IgnoreFileSizeSignal {
  IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }
} ignore_file_size_signal;

int failed(int status, int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      fault = Fault::kMissing;
      break;
    case ENOSPC:
    case EDQUOT:
      fault = Fault::kDiskFull;
      break;
    case EFBIG:
      fault = Fault::kTooLarge;
      break;
    case EROFS:
    case EACCES:
    case EPERM:
    case EBADF:
      fault = Fault::kReadOnly;
      break;
    case EAGAIN:
      fault = Fault::kInUse;
      break;
    case ELOOP:
    case EISDIR:
      fault = Fault::kNotAFile;
      break;
    default:
      fault = Fault::kIoError;
  }
  return status;
}

// A refused name: what stands there, from the errno of the open (ELOOP: a
// link) or of the type check (fsize).
int refused(int status, const std::string& name, int err) {
  odd.name = name;
  odd.what = err == ELOOP    ? Oddity::kLink
             : err == EISDIR ? Oddity::kFolder
             : err == ESPIPE ? Oddity::kFifo
                             : Oddity::kOther;
  fault = Fault::kNotAFile;
  return status;
}

int open_status(const std::string& name, int err) {
  if (err == ELOOP || err == EISDIR) return refused(kCannotOpen, name, err);
  return failed((err == EMFILE || err == ENFILE) ? kTooManyFiles : kCannotOpen, err);
}
int create_status(const std::string& name, int err) {
  if (err == ELOOP || err == EISDIR) return refused(kCannotCreate, name, err);
  return failed((err == EMFILE || err == ENFILE) ? kTooManyFiles : kCannotCreate, err);
}

// Opens path and makes sure a regular file is what was opened; `status` is
// the code of a refusal.
int open_checked(File& f, const std::string& name, const std::string& path, int flags, int mode,
                 int status, int guard = kGuarded) {
  f = File{};
  f.name = name;
  int fd = current->open(path, flags | guard, mode);
  if (fd < 0) return status == kCannotOpen ? open_status(name, errno) : create_status(name, errno);
  std::int64_t bytes = 0;
  if (current->fsize(fd, bytes) != 0) {
    int err = errno;
    current->close(fd);
    return refused(status, name, err);
  }
  f.fd = fd;
  return 0;
}

int open_path(File& f, const std::string& name, const std::string& path, int flags,
              int guard = kGuarded) {
  return open_checked(f, name, path, flags, 0, kCannotOpen, guard);
}

int open_existing(File& f, const std::string& name, int flags) {
  std::string path;
  if (!drives::resolve(name, path)) {
    f = File{};
    f.name = name;
    return failed(kCannotOpen, ENOENT);
  }
  return open_path(f, name, path, flags);
}

}  // namespace

Fault last_fault() { return fault; }
const OddFile& odd_file() { return odd; }

System& system() { return *current; }
void set_system(System* s) { current = s != nullptr ? s : &posix; }

int open_rw(File& f, const std::string& name) { return open_existing(f, name, O_RDWR); }

int open_read(File& f, const std::string& name) { return open_existing(f, name, O_RDONLY); }

int create(File& f, const std::string& name) {
  std::string path;
  f = File{};
  f.name = name;
  if (!drives::resolve(name, path)) return failed(kCannotCreate, ENOENT);
  // Whatever stands under the name is looked at first: a regular file goes
  // (a link to it elsewhere keeps its bytes), anything else is refused. A
  // name put there between the removal and the creation fails O_EXCL.
  int fd = current->open(path, O_RDONLY | kGuarded, 0);
  if (fd >= 0) {
    std::int64_t bytes = 0;
    bool regular = current->fsize(fd, bytes) == 0;
    int err = errno;
    current->close(fd);
    if (!regular) return refused(kCannotCreate, name, err);
    if (current->unlink(path) != 0 && errno != ENOENT) return create_status(name, errno);
  } else if (errno == ELOOP) {
    return refused(kCannotCreate, name, ELOOP);
  }
  return open_checked(f, name, path, O_RDWR | O_CREAT | O_EXCL, 0666, kCannotCreate);
}

int open_or_create(File& f, const std::string& name) {
  std::string path;
  f = File{};
  f.name = name;
  if (!drives::resolve(name, path)) return failed(kCannotCreate, ENOENT);
  return open_checked(f, name, path, O_RDWR | O_CREAT, 0666, kCannotCreate);
}

int close(File& f) {
  if (f.fd < 0) return kNotOpen;
  if (f.durable_fd >= 0) current->close(f.durable_fd);
  f.durable_fd = -1;
  int rc = current->close(f.fd);
  f.fd = -1;
  return rc == 0 ? 0 : failed(kCloseFailed, errno);
}

int read_at(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (f.fd < 0) return kNotOpen;
  if (offset < 0) return failed(kSeekFailed, EINVAL);
  auto* p = static_cast<unsigned char*>(buf);
  while (got < n) {
    ssize_t r = current->pread(f.fd, p + got, n - got, offset + static_cast<std::int64_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return failed(kSeekFailed, errno);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got < n) std::memset(p + got, 0, n - got);
  return (got == 0 && n > 0) ? kReadPastEnd : 0;
}

int write_at(File& f, std::int64_t offset, const void* buf, std::size_t n) {
  if (f.fd < 0) return kNotOpen;
  if (offset < 0) return failed(kSeekFailed, EINVAL);
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = current->pwrite(f.fd, p + done, n - done, offset + static_cast<std::int64_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return failed(kWriteFailed, errno);
    }
    if (w == 0) return failed(kWriteFailed, ENOSPC);
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

int size(File& f, std::int64_t& bytes) {
  bytes = 0;
  if (f.fd < 0) return kNotOpen;
  return current->fsize(f.fd, bytes) == 0 ? 0 : failed(kSeekFailed, errno);
}

int sync(File& f) {
  if (f.fd < 0) return kNotOpen;
  return current->fdatasync(f.fd) == 0 ? 0 : failed(kWriteFailed, errno);
}

void open_durable(File& f) {
  if (f.fd < 0 || f.durable_fd >= 0) return;
  f.durable_fd = current->reopen(f.fd, O_WRONLY | O_DIRECT | O_DSYNC);
}

bool durable_direct(const File& f) { return f.fd >= 0 && f.durable_fd >= 0; }

namespace {

// The memory a direct write is made from when the caller's is not on a
// block's boundary: the disk reads it in whole blocks. Kept for writes of up
// to kKeptBlockBytes (a commit's frame); a larger one has its own, given
// back after it.
constexpr std::size_t kKeptBlockBytes = 64 * 1024;
BlockBytes block_buffer;

// The direct write of whole blocks: 0, 1 when the system refused to write
// this file that way (the caller writes and syncs instead), or a status.
int write_direct(File& f, std::int64_t offset, const void* buf, std::size_t n) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(buf);
  BlockBytes own;
  if (reinterpret_cast<std::uintptr_t>(buf) % kDurableBlock != 0) {
    BlockBytes& copy = n <= kKeptBlockBytes ? block_buffer : own;
    copy.assign(p, p + n);
    p = copy.data();
  }
  std::size_t done = 0;
  while (done < n) {
    ssize_t w =
        current->pwrite(f.durable_fd, p + done, n - done, offset + static_cast<std::int64_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL && done == 0) {
        // This file system takes no direct writes after all.
        current->close(f.durable_fd);
        f.durable_fd = -1;
        return 1;
      }
      return failed(kWriteFailed, errno);
    }
    if (w == 0) return failed(kWriteFailed, ENOSPC);
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

}  // namespace

int write_durable(File& f, std::int64_t offset, const void* buf, std::size_t n) {
  if (f.fd < 0) return kNotOpen;
  if (offset < 0) return failed(kSeekFailed, EINVAL);
  if (f.durable_fd >= 0 && n > 0 && n % kDurableBlock == 0 &&
      offset % static_cast<std::int64_t>(kDurableBlock) == 0) {
    const int st = write_direct(f, offset, buf, n);
    if (st != 1) return st;
  }
  if (int st = write_at(f, offset, buf, n); st != 0) return st;
  return sync(f);
}

int truncate(File& f, std::int64_t bytes) {
  if (f.fd < 0) return kNotOpen;
  return current->ftruncate(f.fd, bytes) == 0 ? 0 : failed(kWriteFailed, errno);
}

int reserve(File& f, std::int64_t offset, std::int64_t bytes, bool& reserved) {
  reserved = false;
  if (f.fd < 0) return kNotOpen;
  if (offset < 0 || bytes <= 0) return failed(kSeekFailed, EINVAL);
  for (;;) {
    if (current->reserve(f.fd, offset, bytes) == 0) {
      reserved = true;
      return 0;
    }
    if (errno == EINTR) continue;
    // A file system or system that cannot reserve is no fault of the file.
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return 0;
    return failed(kWriteFailed, errno);
  }
}

int map_read(File& f, std::int64_t bytes, const std::uint8_t*& view) {
  view = nullptr;
  if (f.fd < 0) return kNotOpen;
  // A map that cannot be had is no fault of the file: last_fault is left
  // as it stands, and the caller reads as before.
  if (bytes < 1) return kSeekFailed;
  const void* p = current->map_read(f.fd, bytes);
  if (p == nullptr) return kSeekFailed;
  view = static_cast<const std::uint8_t*>(p);
  return 0;
}

bool same_file_name(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::string pa, pb;
  return drives::resolve(a, pa) && drives::resolve(b, pb) &&
         std::filesystem::path(pa).lexically_normal() ==
             std::filesystem::path(pb).lexically_normal();
}

int map_shared(File& f, std::int64_t bytes, std::uint8_t*& view) {
  view = nullptr;
  if (f.fd < 0) return kNotOpen;
  if (bytes < 1) return kSeekFailed;
  void* p = current->map_shared(f.fd, bytes);
  if (p == nullptr) return kSeekFailed;
  view = static_cast<std::uint8_t*>(p);
  return 0;
}

void unmap(const std::uint8_t* view, std::int64_t bytes) {
  if (view != nullptr) current->unmap(view, bytes);
}

int try_lock(File& f, std::int64_t start, std::int64_t len, LockKind kind) {
  if (f.fd < 0) return kNotOpen;
  if (current->ofd_lock(f.fd, start, len, kind) == 0) return 0;
  return errno == EAGAIN ? failed(kCannotOpen, EAGAIN) : failed(kWriteFailed, errno);
}

int probe_lock(File& f, std::int64_t start, std::int64_t len, LockKind kind, bool& held_elsewhere) {
  held_elsewhere = false;
  if (f.fd < 0) return kNotOpen;
  return current->ofd_probe(f.fd, start, len, kind, held_elsewhere) == 0
             ? 0
             : failed(kWriteFailed, errno);
}

int wait_lock(File& f, std::int64_t start, std::int64_t len, LockKind kind,
              const std::function<bool(int waited_ms)>& keep_waiting) {
  // Short pauses first, so that a lock held for one change is taken soon
  // after it is let go; longer ones while another desk holds it longer.
  const std::int64_t began = current->clock_ms();
  for (int tries = 0;; ++tries) {
    int st = try_lock(f, start, len, kind);
    if (st != 1) return st;
    if (!keep_waiting(static_cast<int>(current->clock_ms() - began))) return 1;
    current->nap(tries < 50 ? 1 : 10);
  }
}

int read_whole(const std::string& name, void* buf, std::size_t n, std::size_t& got) {
  File f;
  got = 0;
  int st = open_read(f, name);
  if (st != 0) return st;
  st = read_at(f, 0, buf, n, got);
  if (st == kReadPastEnd) st = 0;  // an empty file: got == 0 tells the caller
  int cst = close(f);
  return st != 0 ? st : cst;
}

int write_whole(const std::string& name, const void* buf, std::size_t n, bool durable) {
  File f;
  int st = create(f, name);
  if (st != 0) return st;
  st = write_at(f, 0, buf, n);
  if (st == 0 && durable) st = sync(f);
  int cst = close(f);
  return st != 0 ? st : cst;
}

int open_installed(File& f, const std::string& name) {
  std::string dir;
  // Only a bare name: the drive rule keeps it inside the folder.
  std::string bare;
  if (!installation::data_dir(dir) || name.find(':') != std::string::npos ||
      !drives::resolve(name, bare)) {
    f = File{};
    f.name = name;
    return 1;
  }
  // The installed folder is the administrator's, where links are common.
  return open_path(f, name, dir + "/" + name, O_RDONLY, O_NONBLOCK);
}

bool exists(const std::string& name) {
  std::string path;
  bool is_dir = false;
  if (!drives::resolve(name, path)) return false;
  if (current->stat(path, is_dir) == 0) return true;
  // A link that leads nowhere (or to what cannot be reached) is there too.
  int fd = current->open(path, O_RDONLY | kGuarded, 0);
  if (fd >= 0) {
    current->close(fd);
    return true;
  }
  return errno == ELOOP;
}

int remove(const std::string& name) {
  std::string path;
  if (!drives::resolve(name, path)) return 1;
  return current->unlink(path) == 0 ? 0 : failed(kCannotOpen, errno);
}

int rename(const std::string& from, const std::string& to) {
  std::string a, b;
  if (!drives::resolve(from, a) || !drives::resolve(to, b)) return kCannotCreate;
  if (current->rename(a, b) == 0) return 0;
  if (errno == EISDIR) return refused(kCannotCreate, to, EISDIR);  // a folder under the new name
  return failed(kCannotCreate, errno);
}

int sync_folder(const std::string& name) {
  std::string path;
  if (!drives::resolve(name, path)) return failed(kWriteFailed, ENOENT);
  std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".")
                          : slash == 0               ? std::string("/")
                                                     : path.substr(0, slash);
  return current->sync_dir(dir) == 0 ? 0 : failed(kWriteFailed, errno);
}

bool folder_writable(const std::string& name) {
  std::string path;
  if (!drives::resolve(name, path)) return false;
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  bool is_dir = false;
  if (current->stat(dir, is_dir) != 0 || !is_dir) return failed(0, ENOENT) != 0;
  return current->access_write(dir) == 0 || failed(0, errno) != 0;
}

}  // namespace files
