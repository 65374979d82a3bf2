// POSIX files behind the status codes listed in files.h.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/drives.h"
#include "platform/installation.h"

namespace files {
namespace {

int open_status(int err) { return (err == EMFILE || err == ENFILE) ? 243 : 1; }
int create_status(int err) { return (err == EMFILE || err == ENFILE) ? 243 : 241; }

int open_path(File& f, const std::string& name, const std::string& path, int flags) {
  f = File{};
  f.name = name;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return open_status(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 1;
  }
  f.fd = fd;
  return 0;
}

int open_existing(File& f, const std::string& name, int flags) {
  std::string path;
  if (!drives::resolve(name, path)) {
    f = File{};
    f.name = name;
    return 1;
  }
  return open_path(f, name, path, flags);
}

}  // namespace

int open_rw(File& f, const std::string& name) { return open_existing(f, name, O_RDWR); }

int open_read(File& f, const std::string& name) { return open_existing(f, name, O_RDONLY); }

int create(File& f, const std::string& name) {
  std::string path;
  f = File{};
  f.name = name;
  if (!drives::resolve(name, path)) return 241;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return create_status(errno);
  f.fd = fd;
  return 0;
}

int close(File& f) {
  if (f.fd < 0) return 4;
  int rc = ::close(f.fd);
  f.fd = -1;
  return rc == 0 ? 0 : 255;
}

int read_at(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (f.fd < 0) return 4;
  if (offset < 0) return 145;
  auto* p = static_cast<unsigned char*>(buf);
  while (got < n) {
    ssize_t r = ::pread(f.fd, p + got, n - got, offset + static_cast<std::int64_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return 145;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got < n) std::memset(p + got, 0, n - got);
  return (got == 0 && n > 0) ? 153 : 0;
}

int write_at(File& f, std::int64_t offset, const void* buf, std::size_t n) {
  if (f.fd < 0) return 4;
  if (offset < 0) return 145;
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(f.fd, p + done, n - done, offset + static_cast<std::int64_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return 240;
    }
    if (w == 0) return 240;
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

int size(File& f, std::int64_t& bytes) {
  bytes = 0;
  if (f.fd < 0) return 4;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return 145;
  bytes = st.st_size;
  return 0;
}

int sync(File& f) {
  if (f.fd < 0) return 4;
  return ::fdatasync(f.fd) == 0 ? 0 : 240;
}

int read_whole(const std::string& name, void* buf, std::size_t n, std::size_t& got) {
  File f;
  got = 0;
  int st = open_read(f, name);
  if (st != 0) return st;
  st = read_at(f, 0, buf, n, got);
  if (st == 153) st = 0;  // an empty file: got == 0 tells the caller
  int cst = close(f);
  return st != 0 ? st : cst;
}

int write_whole(const std::string& name, const void* buf, std::size_t n) {
  File f;
  int st = create(f, name);
  if (st != 0) return st;
  st = write_at(f, 0, buf, n);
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
  return open_path(f, name, dir + "/" + name, O_RDONLY);
}

bool exists(const std::string& name) {
  std::string path;
  struct stat st {};
  return drives::resolve(name, path) && ::stat(path.c_str(), &st) == 0;
}

int remove(const std::string& name) {
  std::string path;
  if (!drives::resolve(name, path)) return 1;
  return ::unlink(path.c_str()) == 0 ? 0 : 1;
}

int rename(const std::string& from, const std::string& to) {
  std::string a, b;
  if (!drives::resolve(from, a) || !drives::resolve(to, b)) return 241;
  return std::rename(a.c_str(), b.c_str()) == 0 ? 0 : 241;
}

}  // namespace files
