// The installed data folder (see installation.h).
#include "platform/installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/backend.h"

#ifndef KEYSTEAD_DATA_FROM_BIN
#define KEYSTEAD_DATA_FROM_BIN "../share/keystead"
#endif

namespace installation {
namespace {

std::string override_dir;
platform::StateReset reset_installation("installation", [] { override_dir.clear(); });

// stat follows symbolic links, so a link that leads to a folder counts as one.
bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the running executable.
bool program_dir(std::string& dir) {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return false;
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string exe(buf, static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return false;
  dir = exe.substr(0, slash);
  return true;
}

}  // namespace

// The override comes first, then the environment variable, then the program's own place. A folder
// named by either of the first two that does not exist gives false rather than falling through to
// the next, and dir is left untouched on every false return.
bool data_dir(std::string& dir) {
  std::string found;
  if (!override_dir.empty()) {
    found = override_dir;
  } else if (const char* env = std::getenv("KEYSTEAD_DATA_DIR"); env != nullptr && *env) {
    found = env;
  } else {
    std::string bin;
    if (!program_dir(bin)) return false;
    // A program at /opt/bin/keystead gives /opt/bin/../share/keystead with the default setting;
    // the ".." is left for the system to resolve.
    found = bin + "/" + KEYSTEAD_DATA_FROM_BIN;
  }
  if (!is_dir(found)) return false;
  dir = found;
  return true;
}

void set_data_dir(const std::string& dir) { override_dir = dir; }

}  // namespace installation
