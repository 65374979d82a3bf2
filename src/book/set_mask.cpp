// The office folder's form (see set_mask.h).
#include "book/set_mask.h"

#include <string>
#include <utility>
#include <vector>

#include "base/screen_mask.h"
#include "platform/files.h"

namespace storage {

namespace {

// The first mask of the search order that opens and holds bytes: used
// receives its name, found its bytes.
bool find_set_mask(const std::string& prefix, std::string& used, std::string& found) {
  std::vector<std::string> names{prefix + "RCUSTOM.MSK", prefix + "REAL.MSK"};
  if (!prefix.empty()) names.insert(names.end(), {"RCUSTOM.MSK", "REAL.MSK"});
  names.push_back(kInstalledMask);
  for (const std::string& name : names) {
    files::File f;
    int st =
        name == kInstalledMask ? files::open_installed(f, "REAL.MSK") : files::open_read(f, name);
    if (st != 0) continue;
    std::string bytes(base::kMaskRecSize, '\0');
    std::size_t got = 0;
    files::read_at(f, 0, bytes.data(), bytes.size(), got);
    files::close(f);
    if (got > 0) {
      bytes.resize(got);
      used = name;
      found = std::move(bytes);
      return true;
    }
  }
  return false;
}

}  // namespace

bool install_set_mask(const std::string& prefix, std::string& used) {
  std::string bytes;
  return find_set_mask(prefix, used, bytes) &&
         base::install_mask(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool read_set_mask(const std::string& prefix, std::string& bytes) {
  std::string used;
  return find_set_mask(prefix, used, bytes);
}

}  // namespace storage
