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
//    240  write failed (disk full, I/O error)       write_at, sync
//    241  cannot be created (directory full,        create
//         invalid drive or path, write-protected)
//    243  too many open files                       open_rw, create (EMFILE, ENFILE)
//    255  close failed                              close
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace files {

struct File {
  int fd = -1;
  std::string name;  // the program's name for it, drive included, as opened
};

int open_rw(File& f, const std::string& name);  // existing file, read and write
// An existing file for reading only (checkers that must never change a file);
// status as open_rw. Writes on it fail with 240.
int open_read(File& f, const std::string& name);
int create(File& f, const std::string& name);  // created or emptied, read and write
int close(File& f);
// Reads n bytes at offset; `got` tells how many were present (the rest of buf
// is zero-filled). 153 when not one byte lies there.
int read_at(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got);
int write_at(File& f, std::int64_t offset, const void* buf, std::size_t n);
int size(File& f, std::int64_t& bytes);
int sync(File& f);  // to stable storage

// Reads up to n bytes from the start of a file into buf (zero-filling the rest)
// and closes it again. Status as open_rw; `got` is the bytes present.
int read_whole(const std::string& name, void* buf, std::size_t n, std::size_t& got);
// Creates or replaces a file with exactly these bytes (status as create/write_at).
int write_whole(const std::string& name, const void* buf, std::size_t n);

// Opens a file of the installed data folder (installation.h) for reading
// only, by its bare name; status as open_rw (1 when there is no such folder
// or file).
int open_installed(File& f, const std::string& name);

bool exists(const std::string& name);
int remove(const std::string& name);                         // 0 or 1
int rename(const std::string& from, const std::string& to);  // 0 or 241

}  // namespace files
