// The office folder's form (see set_mask.h).
#include "book/set_mask.h"

#include <vector>

#include "base/screen_mask.h"
#include "platform/files.h"

namespace storage {

bool install_set_mask(const std::string& prefix, std::string& used) {
  std::vector<std::string> names{prefix + "RCUSTOM.MSK", prefix + "REAL.MSK"};
  if (!prefix.empty()) names.insert(names.end(), {"RCUSTOM.MSK", "REAL.MSK"});
  names.push_back(INSTALLED_MASK);
  for (const std::string& name : names) {
    files::File f;
    int st =
        name == INSTALLED_MASK ? files::open_installed(f, "REAL.MSK") : files::open_read(f, name);
    if (st != 0) continue;
    std::vector<std::uint8_t> bytes(base::MASK_REC_SIZE, 0);
    std::size_t got = 0;
    files::read_at(f, 0, bytes.data(), bytes.size(), got);
    files::close(f);
    if (got > 0 && base::install_mask(bytes.data(), got)) {
      used = name;
      return true;
    }
  }
  return false;
}

}  // namespace storage
