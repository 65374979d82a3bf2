// The mask for the listing data tools, which run outside the program: its
// installation from the set's folder (from a mask file's bytes it is
// base::install_mask), and the labels of its fields, which name the columns of
// the exchange format.
#pragma once

#include <string>

namespace storage {

// Finds the mask as the program does, custom first: RCUSTOM.MSK, then
// REAL.MSK, in the set's folder (prefix) and then in the current folder, then
// the REAL.MSK installed with the program; installs the first that opens and
// holds bytes. `used` receives its name (INSTALLED_MASK for the last). False
// when there is none.
bool install_set_mask(const std::string& prefix, std::string& used);
inline constexpr const char* INSTALLED_MASK = "the installed REAL.MSK";

// The label of mask field k: the text of its line between the end of the
// field before it on that line (or the line's start) and its marker, with
// blanks and frame characters trimmed, as UTF-8.
std::string mask_label(int k);

}  // namespace storage
