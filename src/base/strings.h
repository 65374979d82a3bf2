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
// Removes every blank of s.
void REMOVE_BLANKS(std::string& s);
// n copies of c, n taken in 0..80 (a screen row at most).
std::string CHAR_STRING(char c, int n);

// Upper-cases a key code: only the letters a to z change.
int upcase(int c);

// A value of the PC character set in double quotes, as UTF-8: how the tools'
// sentences show a listing's values and keys.
std::string quoted_text(std::string_view s);

}  // namespace base
