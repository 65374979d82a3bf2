// Text helpers (see strings.h).
#include "base/strings.h"

#include <cstdint>

#include "base/letter_case.h"
#include "platform/cp437.h"

namespace base {

// Works on text byte by byte in the PC character set, one byte to a character; only quoted_text
// leaves that set, its result being UTF-8.
std::string UPPER_CASE(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(capital_of(static_cast<std::uint8_t>(c)));
  return out;
}

void TRIM_TRAILING(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

void REMOVE_BLANKS(std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ' ') out.push_back(c);
  s = out;
}

std::string CHAR_STRING(char c, int n) {
  if (n < 0) n = 0;
  if (n > 80) n = 80;
  return std::string(static_cast<std::size_t>(n), c);
}

// Tests the range on the int itself, so key codes beyond a byte pass through unchanged; 'q' (113)
// gives 81.
int upcase(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

std::string quoted_text(std::string_view s) {
  std::string out = "\"";
  cp437::append_utf8(out, s);
  out.push_back('"');
  return out;
}

}  // namespace base
