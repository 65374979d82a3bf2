// Text helpers (see strings.h).
#include "base/strings.h"

#include <cstdint>

#include "base/letter_case.h"

namespace base {

std::string UPPER_CASE(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(capital_of(static_cast<std::uint8_t>(c)));
  return out;
}

void TRIM_TRAILING(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

}  // namespace base
