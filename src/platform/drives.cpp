// Drive letters to directories (see drives.h).
#include "platform/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cstdlib>
#include <map>

#include "platform/backend.h"

namespace drives {
namespace {

// Turns a name with an optional drive letter into a path, and reports the free bytes of a drive.
// Both go through drive_dir, so they agree on which letters are valid. The mappings and the fixed
// free figure are shared by the whole process.
std::map<char, std::string> overrides;
std::int64_t fixed_free = -1;  // set_free_space; negative: ask the file system
platform::StateReset reset_drives("drives", [] {
  overrides.clear();
  fixed_free = -1;
});

// An override wins over the environment, which wins over the default for B and C; on false, dir is
// left as it was.
bool drive_dir(char letter, std::string& dir) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (letter < 'A' || letter > 'Z') return false;
  if (auto it = overrides.find(letter); it != overrides.end()) {
    dir = it->second;
    return true;
  }
  std::string var = "KEYSTEAD_DRIVE_";
  var.push_back(letter);
  // An empty variable counts as unset, so B and C still fall back to the current directory.
  if (const char* env = std::getenv(var.c_str()); env && *env) {
    dir = env;
    return true;
  }
  if (letter == 'B' || letter == 'C') {
    dir = ".";
    return true;
  }
  return false;
}

bool bare_name(const std::string& s) {
  if (s.empty() || s == "." || s == "..") return false;
  // A second colon is refused too, so "C:D:X" fails.
  for (char c : s)
    if (c == '/' || c == '\0' || c == ':' || c == '\\') return false;
  return true;
}

}  // namespace

bool resolve(const std::string& name, std::string& path) {
  std::string dir = ".";
  std::string rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    if (!drive_dir(name[0], dir)) return false;
    rest = name.substr(2);
  }
  if (!bare_name(rest)) return false;
  // With C mapped to /data, "C:REAL.IN1" becomes "/data/REAL.IN1".
  path = (dir == ".") ? rest : dir + "/" + rest;
  return true;
}

bool free_space(const std::string& drive, std::int64_t& bytes) {
  std::string dir = ".";
  if (!drive.empty()) {
    if (drive.size() != 2 || drive[1] != ':' || !drive_dir(drive[0], dir)) return false;
  }
  // A drive is a folder: a letter mapped to anything else is an invalid drive.
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // Tested after the folder check, so an invalid drive still fails under a fixed figure.
  if (fixed_free >= 0) {
    bytes = fixed_free;
    return true;
  }
  struct statvfs st {};
  if (statvfs(dir.c_str(), &st) != 0) return false;
  // f_bavail counts blocks open to unprivileged users, in units of f_frsize.
  bytes = static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
  return true;
}

void set_free_space(std::int64_t bytes) { fixed_free = bytes; }

void map_drive(char letter, const std::string& dir) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (dir.empty())
    overrides.erase(letter);
  else
    overrides[letter] = dir;
}

}  // namespace drives
