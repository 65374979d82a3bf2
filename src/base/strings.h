// Text helpers every layer above base uses on listing values and keys.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Letters turned into their capitals (a to z, and the accented and Greek
// letters whose capital the PC set has: base/letter_case.h); other
// characters unchanged.
std::string UPPER_CASE(std::string_view s);
// Removes the blanks at the end of s.
void TRIM_TRAILING(std::string& s);

}  // namespace base
