// The one routine that writes numbers as text and the one that reads them.
//
// Reals are doubles but are written as a machine of 11 to 12 significant
// digits would write them: the value is first rounded to 12 significant
// digits, then rounded half away from zero to the requested decimals. So 9.95
// with one decimal is 10.0 (although the nearest double lies below 9.95), and
// an interest of 802.945 rounds to 802.95. Rounding "to cents" anywhere in the
// program is format-then-read-back (round_to).
#pragma once

#include <string>
#include <string_view>

namespace num {

// Fixed-point text: exactly `decimals` digits after the point (no point for 0),
// a leading minus for negative values (not for a value that rounds to zero),
// right-aligned in `width` and never cut.
std::string format_real(double v, int width, int decimals);
// An integer right-aligned in `width`, never cut.
std::string format_int(long long v, int width);

// A real: optional sign, digits with at most one decimal point, optional
// exponent; the whole text must be such a number. "." reads as 0. An empty text
// succeeds and leaves v as it was. Returns false for anything else.
bool read_real(std::string_view s, double& v);
// A 16-bit integer: optional sign and digits, -32768..32767. Empty: as read_real.
bool read_int(std::string_view s, int& v);

// v rounded to `decimals` places by formatting and reading back.
double round_to(double v, int decimals);

}  // namespace num
