// The office folder's form: the mask installed from the set's folder (from a
// mask file's bytes it is base::install_mask), for the folder book's
// install_form (listing_book.h).
#pragma once

#include <string>

namespace storage {

// Finds the mask as the program does, custom first: RCUSTOM.MSK, then
// REAL.MSK, in the set's folder (prefix) and then in the current folder, then
// the REAL.MSK installed with the program; installs the first that opens and
// holds bytes. `used` receives its name (kInstalledMask for the last). False
// when there is none.
bool install_set_mask(const std::string& prefix, std::string& used);
// The bytes of that mask, without installing it; false when there is none.
bool read_set_mask(const std::string& prefix, std::string& bytes);
inline constexpr const char* kInstalledMask = "the installed REAL.MSK";

}  // namespace storage
